#pragma once

#include "ui/UiStyle.h"

#include <QColor>
#include <QPainter>
#include <QRectF>

// A soft shadow under a rounded rectangle, painted as rings that fade out over `blur` pixels
// around the shape (moved by `offset`). Cheap enough for the few key caps the wizard shows.
inline void paintSoftShadow(QPainter& painter, const QRectF& shape, qreal radius, const QColor& color,
                            qreal blur, QPointF offset = {})
{
    if (blur <= 0 || color.alphaF() <= 0)
        return;
    painter.save();
    painter.setPen(Qt::NoPen);
    const int rings = qMax(1, qRound(blur));
    for (int i = rings; i >= 1; --i) {
        const qreal grow = blur * i / rings;
        const qreal fade = 1.0 - qreal(i) / (rings + 1);
        painter.setBrush(UiStyle::withAlpha(color, color.alphaF() * fade * fade * 2.0 / rings));
        painter.drawRoundedRect(shape.translated(offset).adjusted(-grow, -grow, grow, grow), radius + grow,
                                radius + grow);
    }
    painter.restore();
}
