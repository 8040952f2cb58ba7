#pragma once

#include <QBrush>
#include <QColor>
#include <QRectF>

class QPainter;

// A rounded box over the whole of `bounds` (whole pixels, as a widget's rect()): `fill` inside a
// 1 px `outline`. The outline runs half a pixel inside the bounds, so it covers whole pixels and is
// drawn sharp, and nothing is drawn outside them. The painter's state is kept.
void paintRoundedBox(QPainter& painter, const QRectF& bounds, qreal radius, const QBrush& fill,
                     const QColor& outline);
