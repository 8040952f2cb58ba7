/*
 * Draws the wizard's step dots. The size hint fits the dots and their gaps exactly, and painting
 * centres that row in whatever size the widget is given, colouring each dot by isLit.
 */
#include "wizard/StepIndicator.h"

#include "foundation/Theme.h"

#include <QPainter>

StepIndicator::StepIndicator(int count, QWidget* parent) : QWidget(parent), m_count(count)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StepIndicator::setCurrent(int index)
{
    if (m_current == index)
        return;
    m_current = index;
    update();
}

QSize StepIndicator::sizeHint() const
{
    // With four steps the hint is 4*8 + 3*8 = 56 by 8. With zero steps it is 0 wide, because the
    // gap count is clamped at zero.
    return {m_count * dotSize + qMax(0, m_count - 1) * spacing, dotSize};
}

void StepIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const int left = (width() - sizeHint().width()) / 2;
    const int top = (height() - dotSize) / 2;
    for (int i = 0; i < m_count; ++i) {
        p.setBrush(isLit(i) ? Theme::brand() : Theme::border());
        p.drawEllipse(QRectF(left + i * (dotSize + spacing), top, dotSize, dotSize));
    }
}
