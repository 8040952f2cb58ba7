/*
 * Fixed at 1 px high and free to stretch across, filled with its colour on each repaint; the
 * constructor without a colour uses the theme's border colour.
 */
#include "ui/SettingsCardDivider.h"

#include "foundation/Theme.h"

#include <QPainter>

SettingsCardDivider::SettingsCardDivider(QWidget* parent) : SettingsCardDivider(Theme::border(), parent) {}

SettingsCardDivider::SettingsCardDivider(const QColor& color, QWidget* parent)
    : QWidget(parent), m_color(color)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SettingsCardDivider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), m_color);
}
