/*
 * Draws a bubble behind a row of a microphone symbol and a label. paintEvent fills only the
 * background, a rounded rectangle of brand colour at 8 % alpha, and the children paint over it.
 */
#include "wizard/FlowSpeechBubble.h"

#include "foundation/Theme.h"
#include "ui/PlainTextLabel.h"
#include "ui/SymbolView.h"
#include "ui/UiStyle.h"

#include <QHBoxLayout>
#include <QPainter>

FlowSpeechBubble::FlowSpeechBubble(const QString& text, QWidget* parent) : QWidget(parent), m_text(text)
{
    // Fixed: the bubble keeps the size its text asks for and is never stretched by the row.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(6);
    row->addWidget(new SymbolView(QStringLiteral("mic.fill"), 12, Theme::brand(), this));
    row->addWidget(
        new PlainTextLabel(text, UiStyle::systemFont(12, QFont::Medium), Theme::textPrimary(), this));
}

void FlowSpeechBubble::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(UiStyle::withAlpha(Theme::brand(), 0.08));
    p.drawRoundedRect(QRectF(rect()), 8, 8);
}
