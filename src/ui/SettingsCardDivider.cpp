#include "ui/SettingsCardDivider.h"

#include "foundation/Theme.h"

#include <QPainter>

SettingsCardDivider::SettingsCardDivider(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SettingsCardDivider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::border());
}
