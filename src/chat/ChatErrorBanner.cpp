/*
 * Puts the symbol and a selectable text of at most two lines in a row whose margins stand 14 px
 * inside the band. The band is painted inset by kOuterPadding on each side.
 */
#include "chat/ChatErrorBanner.h"

#include "chat/ChatStyle.h"
#include "chat/ChatSymbolView.h"
#include "chat/ElidedTextView.h"

#include <QHBoxLayout>
#include <QPainter>

namespace {
// The band itself: orange at 14 %, square corners.
constexpr int kOuterPadding = 14;
} // namespace

ChatErrorBanner::ChatErrorBanner(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kOuterPadding + 14, 8, kOuterPadding + 14, 8);
    row->setSpacing(8);
    row->addWidget(
        new ChatSymbolView(QStringLiteral("exclamationmark.triangle.fill"), 11, ChatStyle::orange(0.85)), 0,
        Qt::AlignVCenter);
    m_text = new ElidedTextView(ChatStyle::font(12), ChatStyle::white(0.85), 2, this);
    m_text->setSelectable(true);
    row->addWidget(m_text, 1);
}

void ChatErrorBanner::setText(const QString& text)
{
    m_text->setText(text);
}

void ChatErrorBanner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Only the band is filled: the kOuterPadding strips on the left and right stay unpainted,
    // showing what lies behind the widget.
    p.fillRect(rect().adjusted(kOuterPadding, 0, -kOuterPadding, 0), ChatStyle::orange(0.14));
}
