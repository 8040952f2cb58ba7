/*
 * Paints one symbol in one colour across a fixed square widget whose side is the given pixel size,
 * and lets mouse events pass through to whatever lies beneath.
 */
#include "chat/ChatSymbolView.h"

#include "ui/SymbolImage.h"

#include <QPainter>

ChatSymbolView::ChatSymbolView(const QString& symbol, int pixelSize, const QColor& color, QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_size(pixelSize), m_color(color)
{
    setFixedSize(pixelSize, pixelSize);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ChatSymbolView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    SymbolImage::paint(p, QRectF(rect()), m_symbol, m_color);
}
