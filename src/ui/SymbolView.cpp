/*
 * Shows one symbol: the setters store a new symbol, colour or rotation and schedule a repaint, and
 * paintEvent turns the painter about the widget's centre before SymbolImage draws into a centred
 * square.
 */
#include "ui/SymbolView.h"

#include "ui/SymbolImage.h"

#include <QPainter>

SymbolView::SymbolView(const QString& symbol, int pointSize, const QColor& color, QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_pointSize(pointSize), m_color(color)
{
    // Mouse events go to whatever lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolView::setSymbol(const QString& symbol)
{
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    update();
}

void SymbolView::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void SymbolView::setRotation(qreal degrees)
{
    m_rotation = degrees;
    update();
}

QSize SymbolView::sizeHint() const
{
    // A symbol of a font size is about as tall as the font's cap-to-descender box.
    const int side = qRound(m_pointSize * 1.15);
    // Example: pointSize 20 gives qRound(23.0), a 23 by 23 square.
    return {side, side};
}

void SymbolView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    // The shorter side keeps the symbol square in a non-square widget.
    const qreal side = qMin(r.width(), r.height());
    // Translating first makes the rotation turn about the centre.
    p.translate(r.center());
    p.rotate(m_rotation);
    SymbolImage::paint(p, QRectF(-side / 2, -side / 2, side, side), m_symbol, m_color);
}
