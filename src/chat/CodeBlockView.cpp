#include "chat/CodeBlockView.h"

#include "chat/ChatButton.h"
#include "chat/ChatReplyTextView.h"
#include "chat/ChatStyle.h"
#include "foundation/L10n.h"
#include "platform/Clipboard.h"
#include "platform/Clock.h"
#include "ui/PlainTextLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

CodeBlockView::CodeBlockView(const QString& code, const std::optional<QString>& language,
                             Clipboard& clipboard, Clock& clock, QWidget* parent)
    : QWidget(parent), m_clipboard(clipboard), m_clock(clock)
{
    setAttribute(Qt::WA_Hover);
    // A block that grows while its reply streams paints only what it gained and its bottom edge
    // (see resizeEvent), not its whole panel again.
    setAttribute(Qt::WA_StaticContents);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(10, 6, 10, 4);
    header->setSpacing(6);
    QFont languageFont = ChatStyle::font(10, QFont::DemiBold, true);
    languageFont.setCapitalization(QFont::AllUppercase);
    m_languageLabel = new PlainTextLabel(QString(), languageFont, ChatStyle::white(0.45), this);
    m_languageLabel->hide();
    header->addWidget(m_languageLabel);
    header->addStretch(1);
    m_copyButton = new ChatButton(QStringLiteral("doc.on.doc"), 11, ChatStyle::white(0.55),
                                  loc(QStringLiteral("复制")), ChatStyle::font(10), this);
    connect(m_copyButton, &ChatButton::clicked, this, &CodeBlockView::copy);
    header->addWidget(m_copyButton);
    stack->addLayout(header);

    // Selectable, in a monospaced font, not wrapped: it scrolls sideways.
    m_codeView =
        new ChatReplyTextView(ChatStyle::font(12, QFont::Normal, true), ChatStyle::white(0.92), 0, this);
    m_codeView->setCodeLayout(true);
    m_codeView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_codeView->installEventFilter(this);
    auto* codeRow = new QHBoxLayout;
    codeRow->setContentsMargins(10, 0, 10, 8);
    codeRow->addWidget(m_codeView);
    stack->addLayout(codeRow);

    setCode(code, language);
    // Also a block with no code yet is as tall as one line.
    updateCodeHeight();
    updateButton();
}

CodeBlockView::~CodeBlockView() = default;

void CodeBlockView::setCode(const QString& code, const std::optional<QString>& language)
{
    setLanguage(language);
    if (code == m_code)
        return;
    if (m_code.isEmpty()) {
        // A new block: its code is added to the empty document as streamed code is.
        appendCode(code);
        return;
    }
    m_codeView->setContent(code);
    m_code = code;
    m_lines = int(code.count(QLatin1Char('\n'))) + 1;
    updateCodeHeight();
}

void CodeBlockView::appendCode(const QString& code)
{
    if (code.isEmpty())
        return;
    m_codeView->appendText(code);
    m_lines += int(code.count(QLatin1Char('\n')));
    m_code += code;
    updateCodeHeight();
}

void CodeBlockView::setLanguage(const std::optional<QString>& language)
{
    if (language == m_language)
        return;
    m_language = language;
    const QString label = languageLabel();
    m_languageLabel->setText(label);
    m_languageLabel->setVisible(!label.isEmpty());
}

QString CodeBlockView::languageLabel() const
{
    // Lower-cased, drawn in capitals by the font.
    return m_language ? m_language->toLower() : QString();
}

void CodeBlockView::updateCodeHeight()
{
    const int height = m_lines * m_codeView->fontMetrics().lineSpacing() + 4;
    if (m_codeView->minimumHeight() != height || m_codeView->maximumHeight() != height)
        m_codeView->setFixedHeight(height);
}

void CodeBlockView::copy()
{
    m_clipboard.clear();
    m_clipboard.setText(m_code);
    setCopied(true);
    // Each click ends its own confirmation 1.6 s later; a second click does not make it longer.
    m_resets.push_back(m_clock.singleShot(copiedDuration, this, [this] { setCopied(false); }));
}

void CodeBlockView::setCopied(bool copied)
{
    if (m_copied == copied)
        return;
    m_copied = copied;
    updateButton();
}

void CodeBlockView::updateButton()
{
    m_copyButton->setSymbol(m_copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"));
    m_copyButton->setLabel(m_copied ? loc(QStringLiteral("已复制")) : loc(QStringLiteral("复制")));
    m_copyButton->setColor(ChatStyle::white(m_copied ? 0.85 : 0.55));
    m_copyButton->setOpacity(m_hover || m_copied ? 1.0 : 0.6);
}

void CodeBlockView::enterEvent(QEnterEvent* e)
{
    QWidget::enterEvent(e);
    m_hover = true;
    updateButton();
}

void CodeBlockView::leaveEvent(QEvent* e)
{
    QWidget::leaveEvent(e);
    m_hover = false;
    updateButton();
}

bool CodeBlockView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint delta = wheel->angleDelta();
        // Sideways (or with Shift) scrolls the code; up and down scroll the conversation.
        if (qAbs(delta.x()) > qAbs(delta.y()) || (wheel->modifiers() & Qt::ShiftModifier)) {
            const int step = delta.x() != 0 ? delta.x() : delta.y();
            m_codeView->setScrollX(m_codeView->scrollX() - step / 2);
            return true;
        }
        event->ignore();
        return true;
    }
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        event->ignore();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void CodeBlockView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    const QSize old = e->oldSize();
    if (!old.isValid() || old.width() != width() || old.height() > height()) {
        update();
        return;
    }
    // Only taller: what was the bottom edge with its rounded corners is inside the panel now.
    const int edge = old.height() - int(std::ceil(panelRadius)) - 2;
    update(QRect(0, edge, width(), height() - edge));
}

void CodeBlockView::setBackdrop(const QColor& color)
{
    if (color == m_backdrop)
        return;
    m_backdrop = color;
    setAttribute(Qt::WA_OpaquePaintEvent, color.isValid() && color.alpha() == 255);
    update();
}

int CodeBlockView::panelEndRows() const
{
    // The rounded corners, their outline's half pixel and a row to spare.
    return int(std::ceil(panelRadius)) + 2;
}

const QImage& CodeBlockView::panelStrip() const
{
    static QImage strip;
    static QColor stripBackdrop;
    if (strip.width() != width() || stripBackdrop != m_backdrop) {
        // The format of the window's backing store: blending over the backdrop gives the same
        // pixels here as there.
        strip = QImage(width(), 2 * panelEndRows() + 1, QImage::Format_ARGB32_Premultiplied);
        strip.fill(m_backdrop);
        stripBackdrop = m_backdrop;
        QPainter p(&strip);
        ChatStyle::paintRoundedPanel(p, strip.rect(), panelRadius, ChatStyle::black(0.32),
                                     ChatStyle::white(0.06), QRegion(strip.rect()));
    }
    return strip;
}

void CodeBlockView::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    const int ends = panelEndRows();
    const int h = height();
    const bool opaque = testAttribute(Qt::WA_OpaquePaintEvent);
    if (!opaque || h < 2 * ends + 1 || devicePixelRatioF() != 1) {
        // Nothing is painted under an opaque block: its backdrop first.
        if (opaque)
            for (const QRect& r : e->region())
                p.fillRect(r, m_backdrop);
        ChatStyle::paintRoundedPanel(p, rect(), panelRadius, ChatStyle::black(0.32), ChatStyle::white(0.06),
                                     e->region());
        return;
    }
    const QImage& strip = panelStrip();
    // Rows of the box from the strip's rows: the ends from the ends, every row between from its
    // middle row.
    auto stripRow = [&](int y) { return y < ends ? y : y >= h - ends ? y - (h - ends) + ends + 1 : ends; };
    p.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& r : e->region()) {
        int y = r.top();
        while (y <= r.bottom()) {
            // A run of rows that lie one under the other in the strip too.
            int rows = 1;
            if (y < ends)
                rows = qMin(ends - y, r.bottom() + 1 - y);
            else if (y >= h - ends)
                rows = r.bottom() + 1 - y;
            p.drawImage(QPoint(r.left(), y), strip, QRect(r.left(), stripRow(y), r.width(), rows));
            y += rows;
        }
    }
}
