/*
 * Fills a rounded rectangle with a vertical translucent gradient from a lighter grey at the top to
 * a darker one at the bottom. Mouse events pass through it, and a changed corner radius schedules
 * a repaint.
 */
#include "panel/FloatingGlassBackgroundView.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

FloatingGlassBackgroundView::FloatingGlassBackgroundView(qreal cornerRadius, QWidget* parent)
    : QWidget(parent), m_cornerRadius(cornerRadius)
{
    // Clicks reach the widgets laid over the backdrop or the window beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void FloatingGlassBackgroundView::setCornerRadius(qreal radius)
{
    // qFuzzyCompare against a radius of exactly 0 only matches a new radius of exactly 0.
    if (qFuzzyCompare(radius, m_cornerRadius))
        return;
    m_cornerRadius = radius;
    update();
}

void FloatingGlassBackgroundView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The radius is capped at half the shorter side. A 380 × 320 panel with a radius of 400 is
    // drawn with 160.
    const qreal radius = qMin(m_cornerRadius, qMin(width(), height()) / 2.0);
    shape.addRoundedRect(QRectF(rect()), radius, radius);
    // A dark, HUD-like glass: slightly lighter at the top, like light caught on its upper edge.
    QLinearGradient glass(0, 0, 0, height());
    // Both stops have the same alpha of 150, so only the colour changes from top to bottom.
    glass.setColorAt(0, QColor(72, 72, 78, 150));
    glass.setColorAt(1, QColor(40, 40, 46, 150));
    p.fillPath(shape, glass);
}
