/*
 * Builds the report sheet's form from themed labels, a frameless description editor and a
 * frameless contact field, each inside a painted rounded frame, plus Cancel and Submit. Every user
 * action leaves as a signal. Everything shown is set in one go by setState. The description editor
 * shares its frame with a placeholder label stacked over it. The counter, the error line and the
 * Submit label stay empty until the first setState.
 */
#include "dashboard/ReportForm.h"

#include "dashboard/InkButtonStyle.h"
#include "dashboard/PlainTextEditor.h"
#include "foundation/L10n.h"
#include "foundation/Theme.h"
#include "ui/Hairline.h"
#include "ui/PlainTextLabel.h"
#include "ui/RoundedBox.h"
#include "ui/SymbolImage.h"
#include "ui/UiStyle.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

using UiStyle::systemFont;
using UiStyle::withAlpha;

namespace {

// The round close button of the header: a cross on a faint disc, 22 px.
class CloseButton : public QAbstractButton {
public:
    explicit CloseButton(QWidget* parent) : QAbstractButton(parent)
    {
        setFixedSize(22, 22);
        setCursor(Qt::PointingHandCursor);
        // Keeps the close button out of the Tab order, so Tab moves between the fields and the two
        // buttons.
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(Theme::border(), 0.5));
        // The disc fills the whole 22 px square in the border colour at half its opacity.
        p.drawEllipse(QRectF(rect()));
        const qreal side = 11 * 0.8;
        // The cross is centred: (22 − 8.8) / 2 = 6.6 px from each edge of the button.
        SymbolImage::paint(p, QRectF((width() - side) / 2, (height() - side) / 2, side, side),
                           QStringLiteral("xmark"), Theme::textTertiary());
    }
};

// The frame of an input: the page background in a rounded outline; the input inside draws no
// frame of its own.
class FieldFrame : public QWidget {
public:
    explicit FieldFrame(QWidget* parent) : QWidget(parent) {}

protected:
    // Painted behind a child that draws no background, so this outline and the page fill are all
    // the field shows.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        paintRoundedBox(p, rect(), 6, Theme::bg(), Theme::border());
    }
};

} // namespace

ReportForm::ReportForm(const QString& placeholder, QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 18, 20, 14);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(new PlainTextLabel(loc(QStringLiteral("报告问题")), systemFont(15, QFont::DemiBold),
                                         Theme::textPrimary(), this));
    titles->addWidget(new PlainTextLabel(loc(QStringLiteral("直接发到我的微信，附带账号信息方便定位")),
                                         systemFont(11), Theme::textSecondary(), this));
    header->addLayout(titles);
    header->addStretch();
    m_close = new CloseButton(this);
    m_close->setObjectName(QStringLiteral("closeButton"));
    header->addWidget(m_close);
    column->addLayout(header);
    column->addWidget(new Hairline(Qt::Horizontal, Theme::border(), this));

    // Body.
    auto* body = new QVBoxLayout;
    body->setContentsMargins(20, 20, 20, 20);
    body->setSpacing(14);

    auto* description = new QVBoxLayout;
    description->setSpacing(6);
    description->addWidget(new PlainTextLabel(loc(QStringLiteral("问题描述（必填）")),
                                              systemFont(11, QFont::Medium), Theme::textSecondary(), this));
    auto* editorFrame = new FieldFrame(this);
    // The height stays at 130 px; longer text scrolls inside the editor.
    editorFrame->setFixedHeight(130);
    // The editor fills the frame (it draws no background); the placeholder lies over it and lets
    // every click through.
    auto* editorStack = new QStackedLayout(editorFrame);
    // StackAll shows every widget of the stack at once, so the editor stays visible and usable
    // under the placeholder.
    editorStack->setStackingMode(QStackedLayout::StackAll);
    editorStack->setContentsMargins(0, 0, 0, 0);
    m_editor = new PlainTextEditor(QString(), QSize(8, 8), 12, editorFrame);
    m_editor->setObjectName(QStringLiteral("descriptionEditor"));
    editorStack->addWidget(m_editor);
    m_placeholder = new PlainTextLabel(placeholder, systemFont(12), Theme::textTertiary(), editorFrame,
                                       Qt::AlignLeft | Qt::AlignTop);
    m_placeholder->setObjectName(QStringLiteral("descriptionPlaceholder"));
    m_placeholder->setWordWrap(true);
    // Mouse events pass through the placeholder to the editor beneath it, so a click on the
    // example text puts the cursor in the description.
    m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    // These 8 px margins match the editor's 8 px insets, so the example starts where typed text
    // would.
    m_placeholder->setContentsMargins(8, 8, 8, 8);
    editorStack->addWidget(m_placeholder);
    editorStack->setCurrentWidget(m_placeholder); // on top
    description->addWidget(editorFrame);
    auto* counterRow = new QHBoxLayout;
    counterRow->addStretch();
    // Empty until setState gives it the count.
    m_counter = new PlainTextLabel(QString(), systemFont(10), Theme::textTertiary(), this);
    m_counter->setObjectName(QStringLiteral("counter"));
    counterRow->addWidget(m_counter);
    description->addLayout(counterRow);
    body->addLayout(description);

    auto* contact = new QVBoxLayout;
    contact->setSpacing(6);
    contact->addWidget(new PlainTextLabel(loc(QStringLiteral("联系方式（可选）")),
                                          systemFont(11, QFont::Medium), Theme::textSecondary(), this));
    auto* contactFrame = new FieldFrame(this);
    auto* contactLayout = new QVBoxLayout(contactFrame);
    contactLayout->setContentsMargins(8, 8, 8, 8);
    m_contact = new QLineEdit(contactFrame);
    m_contact->setObjectName(QStringLiteral("contactField"));
    m_contact->setFrame(false);
    m_contact->setFont(systemFont(12));
    m_contact->setPlaceholderText(loc(QStringLiteral("微信号 / 邮箱 — 留了我可以联系你回复")));
    m_contact->setTextMargins(0, 0, 0, 0);
    // The line edit's own frame, padding and background are removed, so only the FieldFrame around
    // it draws the field.
    m_contact->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
    contactLayout->addWidget(m_contact);
    contact->addWidget(contactFrame);
    body->addLayout(contact);

    m_error = new PlainTextLabel(QString(), systemFont(11), Theme::statusRed(), this);
    m_error->setObjectName(QStringLiteral("errorLine"));
    m_error->setWordWrap(true);
    // Hidden until setState brings an error; setting its text alone does not show it.
    m_error->hide();
    body->addWidget(m_error);
    body->addStretch();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_cancel = new QPushButton(loc(QStringLiteral("取消")), this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    // Return in the contact field sends nothing by itself: no button is the dialog's default.
    m_cancel->setAutoDefault(false);
    buttons->addWidget(m_cancel);
    m_submit = new QPushButton(this);
    m_submit->setObjectName(QStringLiteral("submitButton"));
    // Submit is not auto-default either, so Return never presses it.
    m_submit->setAutoDefault(false);
    m_submit->setFont(systemFont(12, QFont::DemiBold));
    InkButtonStyle::apply(m_submit);
    // The label's own padding comes on top of the ink button's.
    m_submit->setStyleSheet(m_submit->styleSheet() + QStringLiteral("QPushButton { padding: 12px 28px; }"));
    buttons->addWidget(m_submit);
    body->addLayout(buttons);
    column->addLayout(body, 1);

    // The editor reports each user change at once. QLineEdit::textEdited fires only for user
    // edits, not for setText.
    connect(m_editor, &PlainTextEditor::textEdited, this, &ReportForm::contentEdited);
    connect(m_editor, &PlainTextEditor::editingChanged, this, &ReportForm::descriptionEditingChanged);
    connect(m_contact, &QLineEdit::textEdited, this, &ReportForm::contactEdited);
    connect(m_close, &QAbstractButton::clicked, this, &ReportForm::closeRequested);
    // Close and Cancel both end in closeRequested; what closing means is left to the owner.
    connect(m_cancel, &QPushButton::clicked, this, &ReportForm::closeRequested);
    connect(m_submit, &QPushButton::clicked, this, &ReportForm::submitRequested);
}

void ReportForm::setState(const State& state)
{
    // Each call sets every part from the state, so no stale error or label lingers. The error line
    // shows exactly when state.error holds a value, even an empty one.
    m_placeholder->setVisible(state.showsPlaceholder);
    m_counter->setText(state.counter);
    m_error->setText(state.error.value_or(QString()));
    m_error->setVisible(state.error.has_value());
    // Cancel is disabled only while busy. Submit follows canSubmit alone, so the caller must
    // account for busy in it.
    m_cancel->setEnabled(!state.busy);
    m_submit->setEnabled(state.canSubmit);
    // While busy, the Submit label switches to its sending text.
    m_submit->setText(state.busy ? loc(QStringLiteral("提交中…")) : loc(QStringLiteral("提交")));
}

QString ReportForm::counterText() const
{
    return m_counter->text();
}

QString ReportForm::errorText() const
{
    // isVisibleTo answers for the form itself, so this works before the form is shown. A hidden
    // error line reads as empty even if it still holds text.
    return m_error->isVisibleTo(this) ? m_error->text() : QString();
}

bool ReportForm::showsPlaceholder() const
{
    // This reports the placeholder's own visibility as setState last set it, whether or not the
    // form is on screen.
    return m_placeholder->isVisibleTo(this);
}

QString ReportForm::placeholderText() const
{
    return m_placeholder->text();
}
