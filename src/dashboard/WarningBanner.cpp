/*
 * Shows at most one warning as a tinted banner. A static table gives each known code its texts,
 * symbol and tone; shownCode picks the code to show, and setWarnings fills the labels, icon and
 * tint from that row. paintEvent draws the background from that tint, so the tint is set before
 * update() asks for a repaint. The button only passes the shown code on through actionRequested.
 */
#include "dashboard/WarningBanner.h"

#include "dashboard/InkButtonStyle.h"
#include "foundation/L10n.h"
#include "foundation/Theme.h"
#include "ui/PlainTextLabel.h"
#include "ui/RoundedBox.h"
#include "ui/SymbolView.h"
#include "ui/UiStyle.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

using UiStyle::systemFont;

const QHash<QString, WarningBanner::Descriptor>& WarningBanner::descriptors()
{
    // Keyed by the exact warning code. The texts are source strings that setWarnings runs through
    // loc when it shows them, so a new warning needs only a row here.
    static const QHash<QString, Descriptor> table = {
        {QStringLiteral("client_update_available"),
         {QStringLiteral("新版本可用"), QStringLiteral("建议尽快下载安装以获得最新功能和修复。"),
          QStringLiteral("下载新版"), QStringLiteral("arrow.down.circle.fill"), Tone::amber}},
    };
    return table;
}

std::optional<QString> WarningBanner::shownCode(const QStringList& warnings)
{
    // Walks the list in the order given, so the first known code wins. An empty list, or one of
    // only unknown codes, gives none.
    for (const QString& code : warnings)
        if (descriptors().contains(code))
            return code;
    return std::nullopt;
}

WarningBanner::WarningBanner(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    auto* iconBox = new QVBoxLayout;
    iconBox->setContentsMargins(0, 2, 0, 0);
    m_icon = new SymbolView(QString(), 14, Theme::statusOrange(), this);
    m_icon->setFixedWidth(16);
    iconBox->addWidget(m_icon, 0, Qt::AlignHCenter);
    iconBox->addStretch();
    row->addLayout(iconBox);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    m_title = new PlainTextLabel(QString(), systemFont(12, QFont::DemiBold), Theme::textPrimary(), this);
    texts->addWidget(m_title);
    m_body = new PlainTextLabel(QString(), systemFont(11), Theme::textSecondary(), this);
    m_body->setWordWrap(true);
    texts->addWidget(m_body);
    row->addLayout(texts, 1);
    row->addSpacing(18); // at least 8 between the texts and the button, besides the row's spacing

    m_button = new QPushButton(this);
    m_button->setObjectName(QStringLiteral("bannerButton"));
    m_button->setFont(systemFont(11, QFont::DemiBold));
    InkButtonStyle::apply(m_button);
    // The label's own padding comes on top of the ink button's.
    m_button->setStyleSheet(m_button->styleSheet() + QStringLiteral("QPushButton { padding: 14px 24px; }"));
    row->addWidget(m_button, 0, Qt::AlignTop);
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (m_code)
            Q_EMIT actionRequested(*m_code);
    });
    // Starts hidden with no code, so a click does nothing until setWarnings finds a known code.
    setWarnings({});
}

void WarningBanner::setWarnings(const QStringList& warnings)
{
    m_code = shownCode(warnings);
    setVisible(m_code.has_value());
    if (!m_code)
        return;
    const Descriptor& d = descriptors().value(*m_code);
    // Any tone other than red falls to orange, which covers amber.
    m_tint = d.tone == Tone::red ? Theme::statusRed() : Theme::statusOrange();
    m_icon->setSymbol(d.icon);
    m_icon->setColor(m_tint);
    m_title->setText(loc(d.title));
    m_body->setText(loc(d.body));
    m_button->setText(loc(d.cta));
    update();
}

void WarningBanner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Fill and border are the tint at 8% and 25% opacity, with corners of radius 10.
    paintRoundedBox(p, rect(), 10, UiStyle::withAlpha(m_tint, 0.08), UiStyle::withAlpha(m_tint, 0.25));
}
