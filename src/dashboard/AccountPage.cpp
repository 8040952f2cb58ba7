/*
 * Builds the account page as one column: a profile card whose phone label it keeps, a row that
 * opens the web account centre, a feedback card and a log-out button. refresh fills the phone
 * label from the auth store and shows the feedback section only while a user record is loaded. It
 * runs once at construction and again on every userChanged. The report sheet follows
 * DashboardState's showReportSheet flag: presentReportSheet builds a new sheet when the flag rises
 * and removes it when the flag falls. The sheet's close request only lowers the flag.
 */
#include "dashboard/AccountPage.h"

#include "dashboard/DashboardState.h"
#include "dashboard/InkButtonStyle.h"
#include "dashboard/ProfileCard.h"
#include "dashboard/ReportSheet.h"
#include "dashboard/SectionLabel.h"
#include "foundation/L10n.h"
#include "foundation/Theme.h"
#include "service/AuthStore.h"
#include "service/WebHandoff.h"
#include "ui/PlainTextLabel.h"
#include "ui/RoundedBox.h"
#include "ui/SettingsCard.h"
#include "ui/SymbolView.h"
#include "ui/UiStyle.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

using UiStyle::systemFont;
using UiStyle::withAlpha;

namespace {

// A button without chrome of its own: a row of a text and a symbol in one colour, with an
// optional rounded fill and outline behind it.
class LabelButton : public QAbstractButton {
public:
    // Both colours default to transparent, so a Look of {} draws nothing behind the content and
    // paintEvent returns before making a painter.
    struct Look {
        QColor fill = Qt::transparent;
        QColor outline = Qt::transparent;
        qreal radius = 0;
    };
    // The caller attaches the content layout after construction, and sizeHint reads that layout.
    LabelButton(QWidget* parent, Look look) : QAbstractButton(parent), m_look(look)
    {
        setCursor(Qt::PointingHandCursor);
        // A fixed size policy keeps the button at its layout's hint instead of stretching across
        // its row or column.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // Labels inside derive their text role from this: their own text colour, not the button
        // text's.
        setBackgroundRole(QPalette::Window);
    }
    // With no layout attached yet the hint is an invalid QSize; after that it follows the labels
    // and symbols placed in the layout.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    // The minimum equals the hint, so a layout never squeezes the contents.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (m_look.fill.alpha() == 0 && m_look.outline.alpha() == 0)
            return;
        QPainter p(this);
        // Fill and outline cover the whole widget rectangle with the look's corner radius; the
        // child labels are drawn over them.
        paintRoundedBox(p, rect(), m_look.radius, m_look.fill, m_look.outline);
    }

private:
    Look m_look;
};

} // namespace

AccountPage::AccountPage(const DashboardContext& context, DashboardState& state, QWidget* parent)
    : QWidget(parent), m_context(context), m_state(state)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // There are no outer margins, and sections are 24 px apart.
    column->setSpacing(24);

    // The profile card.
    auto* profile = new ProfileCard(this);
    // The page keeps only the card's phone label; refresh writes into it.
    m_phone = profile->phoneLabel();
    column->addWidget(profile);

    // Manage on the web.
    auto* web = new SettingsCard(this);
    auto* webRow = new QWidget(web);
    auto* webLayout = new QHBoxLayout(webRow);
    webLayout->setContentsMargins(0, 0, 0, 0);
    webLayout->addWidget(new PlainTextLabel(loc(QStringLiteral("在网页管理")), systemFont(12),
                                            Theme::textSecondary(), webRow));
    webLayout->addStretch();
    // An empty Look gives a bare text-and-arrow link with no fill or outline.
    auto* webButton = new LabelButton(webRow, {});
    webButton->setObjectName(QStringLiteral("webAccountButton"));
    auto* webButtonLayout = new QHBoxLayout(webButton);
    webButtonLayout->setContentsMargins(0, 0, 0, 0);
    webButtonLayout->setSpacing(4);
    webButtonLayout->addWidget(new PlainTextLabel(
        loc(QStringLiteral("打开账号中心")), systemFont(12, QFont::Medium), Theme::brandDark(), webButton));
    webButtonLayout->addWidget(
        new SymbolView(QStringLiteral("arrow.up.right"), 10, Theme::brandDark(), webButton));
    webLayout->addWidget(webButton);
    web->addWidget(webRow);
    m_webAccount = webButton;
    column->addWidget(web);
    // The lambda reaches the handoff through the page's copy of the context, whose members are all
    // references.
    connect(webButton, &QAbstractButton::clicked, this,
            [this] { m_context.webHandoff.open(QStringLiteral("/account/")); });

    // Feedback, while an account record is loaded.
    m_feedbackLabel = new SectionLabel(loc(QStringLiteral("反馈")), this);
    column->addWidget(m_feedbackLabel);
    auto* feedback = new SettingsCard(this);
    auto* feedbackRow = new QWidget(feedback);
    auto* feedbackLayout = new QHBoxLayout(feedbackRow);
    feedbackLayout->setContentsMargins(12, 12, 12, 12);
    feedbackLayout->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(new PlainTextLabel(loc(QStringLiteral("遇到问题？")), systemFont(12, QFont::DemiBold),
                                        Theme::textPrimary(), feedbackRow));
    auto* explanation = new PlainTextLabel(loc(QStringLiteral("直接报告给团队，会附带账号信息方便定位")),
                                           systemFont(11), Theme::textSecondary(), feedbackRow);
    explanation->setWordWrap(true);
    texts->addWidget(explanation);
    // With stretch factor 1 the texts take the spare width, and the report button stays at its
    // hint.
    feedbackLayout->addLayout(texts, 1);
    m_report = new QPushButton(loc(QStringLiteral("报告")), feedbackRow);
    m_report->setObjectName(QStringLiteral("reportButton"));
    m_report->setFont(systemFont(12, QFont::DemiBold));
    InkButtonStyle::apply(m_report);
    // The label's own padding comes on top of the ink button's.
    m_report->setStyleSheet(m_report->styleSheet() + QStringLiteral("QPushButton { padding: 14px 26px; }"));
    // AlignTop keeps the button level with the heading when the explanation wraps onto more lines.
    feedbackLayout->addWidget(m_report, 0, Qt::AlignTop);
    feedback->addWidget(feedbackRow);
    m_feedbackCard = feedback;
    column->addWidget(feedback);
    // The button only raises the shared flag; presentReportSheet reacts to showReportSheetChanged,
    // so the flag alone decides whether the sheet is up.
    connect(m_report, &QPushButton::clicked, this, [this] { m_state.setShowReportSheet(true); });

    // Account actions.
    column->addWidget(new SectionLabel(loc(QStringLiteral("账号操作")), this));
    auto* logOut = new LabelButton(
        this, {withAlpha(Theme::statusRed(), 0.08), withAlpha(Theme::statusRed(), 0.25), /*radius=*/7});
    logOut->setObjectName(QStringLiteral("logOutButton"));
    auto* logOutLayout = new QHBoxLayout(logOut);
    logOutLayout->setContentsMargins(12, 8, 12, 8);
    logOutLayout->setSpacing(6);
    logOutLayout->addWidget(
        new SymbolView(QStringLiteral("rectangle.portrait.and.arrow.right"), 11, Theme::statusRed(), logOut));
    logOutLayout->addWidget(new PlainTextLabel(loc(QStringLiteral("退出登录")), systemFont(12, QFont::Medium),
                                               Theme::statusRed(), logOut));
    m_logOut = logOut;
    column->addWidget(logOut, 0, Qt::AlignLeft);
    // The page does not sign out itself: the signal is forwarded for its owner to act on.
    connect(logOut, &QAbstractButton::clicked, this, &AccountPage::signOutRequested);

    // refresh runs once before the connection, so the page starts out matching the current user.
    refresh();
    connect(&m_context.authStore, &AuthStore::userChanged, this, &AccountPage::refresh);
    connect(&m_state, &DashboardState::showReportSheetChanged, this, &AccountPage::presentReportSheet);
    // The flag may already be up when a page is built again while the sheet was shown. No change
    // signal would come then, so the sheet is presented here.
    if (m_state.showReportSheet())
        presentReportSheet(true);
}

AccountPage::~AccountPage() = default;

ReportSheet* AccountPage::reportSheet() const
{
    return m_sheet;
}

QString AccountPage::phoneText() const
{
    return m_phone->text();
}

bool AccountPage::showsFeedback() const
{
    // isVisibleTo(this) reads the card's own visibility relative to the page, so the answer holds
    // even while the page itself is hidden.
    return m_feedbackCard->isVisibleTo(this);
}

void AccountPage::refresh()
{
    const auto& user = m_context.authStore.user();
    // A dash stands in when no user record is loaded.
    m_phone->setText(user ? user->phone : QStringLiteral("-"));
    m_feedbackLabel->setVisible(user.has_value());
    m_feedbackCard->setVisible(user.has_value());
}

void AccountPage::presentReportSheet(bool shown)
{
    if (!shown) {
        if (m_sheet) {
            m_sheet->hide();
            // deleteLater rather than delete: this can run inside the sheet's own closeRequested
            // emission, through the flag, so the sheet has to outlive that call. m_sheet is
            // cleared at once, so reportSheet() returns null right away.
            m_sheet->deleteLater();
            m_sheet = nullptr;
        }
        return;
    }
    // A second raise while a sheet exists keeps that sheet and its contents. m_sheet is a
    // QPointer, so a sheet destroyed elsewhere reads as null here and a new one is built.
    if (m_sheet)
        return;
    // Every presentation starts with a new sheet: empty fields, no error, the form.
    m_sheet = new ReportSheet(m_context.settings, m_context.api, this);
    // The close request goes through the flag, so the flag and the sheet never disagree.
    connect(m_sheet, &ReportSheet::closeRequested, this, [this] { m_state.setShowReportSheet(false); });
    m_sheet->open();
}
