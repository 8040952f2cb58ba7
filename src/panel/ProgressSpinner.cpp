#include "panel/ProgressSpinner.h"

#include "panel/PanelStyle.h"

#include <QPainter>
#include <QVariantAnimation>

ProgressSpinner::ProgressSpinner(QWidget* parent) : QWidget(parent), m_turn(new QVariantAnimation(this))
{
    setFixedSize(16, 16);
    m_turn->setStartValue(0.0);
    m_turn->setEndValue(360.0);
    m_turn->setDuration(1000);
    m_turn->setLoopCount(-1);
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_angle = v.toReal();
        update();
    });
}

void ProgressSpinner::showEvent(QShowEvent*)
{
    m_turn->start();
}

void ProgressSpinner::hideEvent(QHideEvent*)
{
    m_turn->stop();
}

void ProgressSpinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn at 0.7 of the full 16 px, as the platform's small indicator scaled down.
    const qreal d = 16 * 0.7;
    const QRectF r((width() - d) / 2 + 1, (height() - d) / 2 + 1, d - 2, d - 2);
    p.setPen(QPen(PanelStyle::secondaryText(0.3), 2));
    p.drawEllipse(r);
    p.setPen(QPen(PanelStyle::secondaryText(), 2, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(r, int(-m_angle * 16), 90 * 16);
}
