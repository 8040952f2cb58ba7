/*
 * Fills and outlines the path inset by half a pixel: for bounds (0, 0, 100 × 40) the 1 px pen on
 * (0.5, 0.5, 99 × 39) covers exactly pixel columns 0 and 99.
 */
#include "ui/RoundedBox.h"

#include <QPainter>
#include <QPainterPath>

void paintRoundedBox(QPainter& painter, const QRectF& bounds, qreal radius, const QBrush& fill,
                     const QColor& outline)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(shape, fill);
    painter.setPen(QPen(outline, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    painter.restore();
}
