#include "chat/ChatComposer.h"

#include "chat/CaretBlinkTimeout.h"
#include "chat/ChatButton.h"
#include "chat/ChatMessageList.h"
#include "chat/ChatStyle.h"
#include "foundation/L10n.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

namespace {
constexpr int kOuterH = 14;
constexpr int kOuterV = 12;
} // namespace

ChatComposer::ChatComposer(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    // The input stays clear of the field's outline, which it would otherwise paint over.
    row->setContentsMargins(kOuterH + 14, kOuterV + 1, kOuterH + 14, kOuterV + 1);
    row->setSpacing(8);

    m_input = new QLineEdit(this);
    m_input->setFrame(false);
    m_input->setPlaceholderText(loc(placeholder));
    m_input->setFont(ChatStyle::font(14));
    m_input->setTextMargins(0, 9, 0, 9);
    m_input->setAccessibleName(loc(placeholder));
    QPalette pal = m_input->palette();
    // The input paints the field's colour itself, opaque: its caret blinks twice a second, and an
    // input that lets the window show through has every widget down to the window paint again
    // under the caret on each blink.
    pal.setColor(QPalette::Base, fieldColor());
    pal.setColor(QPalette::Text, Qt::white);
    pal.setColor(QPalette::Disabled, QPalette::Text, ChatStyle::white(0.45));
    pal.setColor(QPalette::PlaceholderText, ChatStyle::white(0.35));
    pal.setColor(QPalette::Highlight, ChatStyle::white(0.28));
    pal.setColor(QPalette::HighlightedText, Qt::white);
    m_input->setPalette(pal);
    m_input->setAutoFillBackground(true);
    new CaretBlinkTimeout(m_input);
    row->addWidget(m_input, 1);

    m_translate =
        new ChatButton(QStringLiteral("globe"), 16, ChatStyle::white(0.7), QString(), QFont(), this);
    m_translate->setFrameSize(QSize(22, 22));
    m_translate->setToolTip(loc(QStringLiteral("翻译（中↔英）")));
    row->addWidget(m_translate);
    m_send = new ChatButton(QStringLiteral("arrow.up.circle.fill"), 22, ChatStyle::white(), QString(),
                            QFont(), this);
    m_send->setFrameSize(QSize(22, 22));
    m_send->setToolTip(loc(QStringLiteral("发送（Enter）")));
    row->addWidget(m_send);
    setCanSend(false);
    setCanTranslate(false);
}

QColor ChatComposer::fieldColor()
{
    // The field's white at 9 % over the list's background, as one opaque colour.
    const QColor under = ChatMessageList::backgroundColor;
    const QColor over = ChatStyle::white(0.09);
    const qreal a = over.alphaF();
    return QColor::fromRgbF(float(over.redF() * a + under.redF() * (1 - a)),
                            float(over.greenF() * a + under.greenF() * (1 - a)),
                            float(over.blueF() * a + under.blueF() * (1 - a)));
}

void ChatComposer::setCanSend(bool canSend)
{
    m_send->setEnabled(canSend);
    m_send->setColor(canSend ? ChatStyle::white() : ChatStyle::white(0.25));
    m_send->setScale(canSend ? 1.0 : 0.95);
}

void ChatComposer::setCanTranslate(bool canTranslate)
{
    m_translate->setEnabled(canTranslate);
    m_translate->setColor(ChatStyle::white(canTranslate ? 0.7 : 0.25));
}

void ChatComposer::setTranslating(bool translating)
{
    m_translate->setBusy(translating);
}

void ChatComposer::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF field =
        QRectF(rect()).adjusted(kOuterH + 0.5, kOuterV + 0.5, -kOuterH - 0.5, -kOuterV - 0.5);
    p.setPen(QPen(ChatStyle::white(0.08), 1));
    p.setBrush(ChatStyle::white(0.09));
    p.drawRoundedRect(field, 14, 14);
}
