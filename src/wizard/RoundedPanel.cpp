#include "wizard/RoundedPanel.h"

#include <QPainter>

RoundedPanel::RoundedPanel(qreal radius, const QColor& fill, const QColor& outline, QWidget* parent)
    : QWidget(parent), m_radius(radius), m_fill(fill), m_outline(outline)
{}

void RoundedPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The outline sits on the half pixel inside the bounds, so it is drawn sharp.
    p.setPen(QPen(m_outline, 1));
    p.setBrush(m_fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
}
