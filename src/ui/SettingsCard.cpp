#include "ui/SettingsCard.h"

#include "foundation/Theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

SettingsCard::SettingsCard(QWidget* parent) : QWidget(parent), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(padding, padding, padding, padding);
    m_layout->setSpacing(spacing);
}

void SettingsCard::addWidget(QWidget* widget)
{
    m_layout->addWidget(widget);
}

void SettingsCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 1 px outline sits on the half pixel inside the bounds, so it is drawn sharp.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(Theme::border(), 1));
    p.setBrush(Theme::cardBg());
    p.drawRoundedRect(r, cornerRadius, cornerRadius);
}
