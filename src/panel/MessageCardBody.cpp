#include "panel/MessageCardBody.h"

#include "foundation/AppState.h"
#include "foundation/L10n.h"
#include "foundation/RecordingError.h"
#include "panel/CardButton.h"
#include "ui/PlainTextLabel.h"
#include "ui/SymbolView.h"
#include "ui/TextLines.h"
#include "ui/UiStyle.h"

#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

using UiStyle::systemFont;
using UiStyle::white;

namespace {
constexpr int kSideMargin = 20;
// Kept clear above and below, where the card's corners round off.
constexpr int kEndMargin = 12;
constexpr int kSymbolGap = 8;
constexpr int kButtonGap = 12;
} // namespace

MessageCardBody::MessageCardBody(Kind kind, const AppState& state, std::function<bool()> canOpenSoundSettings,
                                 QWidget* parent)
    : QWidget(parent), m_kind(kind), m_state(state), m_canOpenSoundSettings(std::move(canOpenSoundSettings)),
      m_symbol(kind == Kind::error ? new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 24,
                                                    UiStyle::orange(), this)
                                   : new SymbolView(QStringLiteral("info.circle"), 24, white(0.7), this)),
      m_scroll(new QScrollArea(this)),
      // Error and notice texts come from outside.
      m_text(new PlainTextLabel(QString(), systemFont(12), white(kind == Kind::error ? 0.7 : 0.5), nullptr,
                                Qt::AlignHCenter | Qt::AlignTop)),
      m_soundSettings(new CardButton(QStringLiteral("soundSettingsButton"),
                                     loc(QStringLiteral("Open Sound Settings")),
                                     systemFont(12, QFont::Medium), white(0.7), white(0.15), this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_symbol->setObjectName(QStringLiteral("messageSymbol"));
    m_text->setObjectName(QStringLiteral("messageText"));
    // A screen reader says what kind of message the text is.
    m_text->setAccessibleDescription(
        loc(kind == Kind::error ? QStringLiteral("Error") : QStringLiteral("Notice")));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_scroll->setWidget(m_text);
    m_soundSettings->hide();
    connect(m_soundSettings, &QPushButton::clicked, this, &MessageCardBody::soundSettingsRequested);
}

void MessageCardBody::refresh()
{
    const auto message = m_kind == Kind::error ? m_state.lastError() : m_state.lastNotice();
    QString text = message.value_or(QString());
    // A missing microphone is mended outside the program: say how, and offer where.
    const bool noMicrophone =
        m_kind == Kind::error && message == RecordingError(RecordingError::Kind::noMicrophone).description();
    // No dead button where nothing would open: the text says where to look instead.
    const bool offerSettings = noMicrophone && (!m_canOpenSoundSettings || m_canOpenSoundSettings());
    if (offerSettings) {
        text +=
            QLatin1Char('\n') +
            loc(QStringLiteral("Connect a microphone, or choose one in the sound settings, then try again."));
    } else if (noMicrophone) {
        text += QLatin1Char('\n') +
                loc(QStringLiteral("Connect a microphone, or choose one in your desktop's sound settings or "
                                   "volume control (such as pavucontrol), then try again."));
    }
    if (m_message == text && m_soundSettings->isHidden() != offerSettings)
        return;
    m_message = text;
    // Put on lines by the body; read whole.
    m_text->setAccessibleName(text);
    m_soundSettings->setVisible(offerSettings);
    relayout();
    m_scroll->verticalScrollBar()->setValue(0);
}

QString MessageCardBody::text() const
{
    return m_message;
}

int MessageCardBody::setTextWidth(int width)
{
    const QString lines = TextLines::wrapped(m_message, m_text->font(), width).join(QLatin1Char('\n'));
    if (m_text->text() != lines)
        m_text->setText(lines);
    const int height = m_text->sizeHint().height();
    m_text->resize(width, height);
    return height;
}

void MessageCardBody::resizeEvent(QResizeEvent*)
{
    relayout();
}

void MessageCardBody::relayout()
{
    // Top to bottom: the symbol, the text and the button, each centred, the whole in the middle of
    // the body; when it is taller than the body, the text's area takes what is left and scrolls.
    const int width = this->width() - 2 * kSideMargin;
    if (width <= 0)
        return; // not laid out yet
    const QSize symbol = m_symbol->sizeHint();
    const bool button = !m_soundSettings->isHidden();
    const int below = button ? kButtonGap + m_soundSettings->height() : 0;
    const int around = symbol.height() + kSymbolGap + below;
    const int textHeight = setTextWidth(width);
    const int room = height() - 2 * kEndMargin;
    const int areaHeight = std::min(textHeight, std::max(0, room - around));
    // Taller than the room: beside the scroll bar.
    if (areaHeight < textHeight)
        setTextWidth(std::max(1, width - m_scroll->verticalScrollBar()->sizeHint().width()));

    const int top = kEndMargin + std::max(0, (room - around - areaHeight) / 2);
    m_symbol->setGeometry((this->width() - symbol.width()) / 2, top, symbol.width(), symbol.height());
    const int textTop = top + symbol.height() + kSymbolGap;
    m_scroll->setGeometry(kSideMargin, textTop, width, areaHeight);
    if (button) {
        const int buttonWidth = std::min(width, m_soundSettings->sizeHint().width() + 16);
        m_soundSettings->setGeometry((this->width() - buttonWidth) / 2, textTop + areaHeight + kButtonGap,
                                     buttonWidth, m_soundSettings->height());
    }
}
