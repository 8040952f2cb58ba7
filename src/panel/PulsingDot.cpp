#include "panel/PulsingDot.h"

#include "panel/PanelStyle.h"

#include <QPainter>
#include <QVariantAnimation>
#include <QtMath>

PulsingDot::Look PulsingDot::panelLook()
{
    Look look;
    look.color = PanelStyle::red();
    return look;
}

PulsingDot::PulsingDot(const Look& look, QWidget* parent)
    : QWidget(parent), m_look(look), m_animation(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Ease in-out towards the pulsing look and back, forever.
    m_animation->setDuration(2 * look.halfPeriodMs);
    m_animation->setStartValue(0.0);
    m_animation->setKeyValueAt(0.5, 1.0);
    m_animation->setEndValue(0.0);
    m_animation->setEasingCurve(QEasingCurve::InOutSine);
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_phase = v.toReal();
        update();
    });
}

QSize PulsingDot::sizeHint() const
{
    const int side = qCeil(m_look.diameter * qMax(1.0, qMax(m_look.restingScale, m_look.pulsingScale)));
    return {side, side};
}

void PulsingDot::showEvent(QShowEvent*)
{
    m_isPulsing = true;
    m_animation->start();
}

void PulsingDot::hideEvent(QHideEvent*)
{
    m_isPulsing = false;
    m_animation->stop();
    m_phase = 0;
}

void PulsingDot::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal opacity = m_look.restingOpacity + (m_look.pulsingOpacity - m_look.restingOpacity) * m_phase;
    const qreal scale = m_look.restingScale + (m_look.pulsingScale - m_look.restingScale) * m_phase;
    const qreal d = m_look.diameter * scale;
    QColor c = m_look.color;
    c.setAlphaF(float(c.alphaF() * opacity));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRectF(width() / 2.0 - d / 2, height() / 2.0 - d / 2, d, d));
}
