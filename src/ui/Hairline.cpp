/*
 * Fixes one axis at 1 px and lets the other stretch; the palette's Window colour, filled
 * automatically, is the line.
 */
#include "ui/Hairline.h"

#include <QPalette>

Hairline::Hairline(Qt::Orientation orientation, const QColor& color, QWidget* parent) : QWidget(parent)
{
    if (orientation == Qt::Horizontal)
        setFixedHeight(1);
    else
        setFixedWidth(1);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, color);
    setPalette(pal);
}
