/*
 * Paints an 85 % black rounded rectangle over the whole widget and lets mouse events pass through
 * to what lies below.
 */
#include "panel/FloatingTintLayer.h"

#include "panel/PanelStyle.h"

#include <QPainter>
#include <QPainterPath>

FloatingTintLayer::FloatingTintLayer(qreal cornerRadius, QWidget* parent)
    : QWidget(parent), m_cornerRadius(cornerRadius)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void FloatingTintLayer::setCornerRadius(qreal radius)
{
    if (qFuzzyCompare(radius, m_cornerRadius))
        return;
    m_cornerRadius = radius;
    update();
}

void FloatingTintLayer::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The radius is capped at half the shorter side: a 60 px high layer given 40 draws with 30, so
    // its ends are semicircles.
    const qreal r = qMin(m_cornerRadius, qMin(width(), height()) / 2.0);
    shape.addRoundedRect(QRectF(rect()), r, r);
    p.fillPath(shape, PanelStyle::black(0.85));
}
