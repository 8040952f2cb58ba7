/*
 * Paints the glass into a cached pixmap at device resolution and copies the exposed pieces on each
 * repaint; the setters only mark that pixmap stale and schedule a repaint.
 */
#include "ui/FloatingGlassBackgroundView.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

FloatingGlassBackgroundView::FloatingGlassBackgroundView(qreal cornerRadius, QWidget* parent)
    : QWidget(parent), m_cornerRadius(cornerRadius)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void FloatingGlassBackgroundView::setCornerRadius(qreal radius)
{
    if (qFuzzyCompare(radius, m_cornerRadius))
        return;
    m_cornerRadius = radius;
    m_drawnValid = false;
    update();
}

void FloatingGlassBackgroundView::setTint(const QColor& tint)
{
    if (tint == m_tint)
        return;
    m_tint = tint;
    m_drawnValid = false;
    update();
}

void FloatingGlassBackgroundView::paintEvent(QPaintEvent* event)
{
    const qreal dpr = devicePixelRatioF();
    // Rebuilt after a setter marks it stale, or when the size or screen scale changes: a 200 × 100
    // view at ratio 2 needs a 400 × 200 pixmap.
    if (!m_drawnValid || m_drawn.size() != size() * dpr || m_drawn.devicePixelRatio() != dpr) {
        m_drawn = QPixmap(size() * dpr);
        m_drawn.setDevicePixelRatio(dpr);
        m_drawn.fill(Qt::transparent);
        QPainter p(&m_drawn);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // Capped at half the shorter side: a radius of 20 on a view 30 px tall becomes 15.
        const qreal radius = qMin(m_cornerRadius, qMin(width(), height()) / 2.0);
        shape.addRoundedRect(QRectF(rect()), radius, radius);
        // A dark, HUD-like glass: slightly lighter at the top, like light caught on its upper edge.
        QLinearGradient glass(0, 0, 0, height());
        glass.setColorAt(0, QColor(72, 72, 78, 150));
        glass.setColorAt(1, QColor(40, 40, 46, 150));
        p.fillPath(shape, glass);
        if (m_tint.alpha() > 0)
            p.fillPath(shape, m_tint);
        m_drawnValid = true;
    }
    QPainter p(this);
    // Only exposed rectangles are copied, their source scaled into pixmap pixels: at ratio 2 the
    // rect (10, 20, 30 × 5) reads (20, 40, 60 × 10).
    for (const QRect& r : event->region())
        p.drawPixmap(r, m_drawn, QRectF(QPointF(r.topLeft()) * dpr, QSizeF(r.size()) * dpr));
}
