/*
 * Draws a dot whose opacity and scale move between a resting and a pulsing look. A timer that runs
 * only while the dot is shown samples phaseAt from elapsed time, and paintEvent blends the two
 * looks by that phase.
 */
#include "panel/PulsingDot.h"

#include "ui/UiStyle.h"

#include <QPainter>
#include <QTimer>
#include <QtMath>

PulsingDot::Look PulsingDot::panelLook()
{
    // Only the colour is set; the struct's defaults supply the rest.
    Look look;
    look.color = UiStyle::red();
    return look;
}

PulsingDot::PulsingDot(const Look& look, QWidget* parent)
    : QWidget(parent), m_look(look), m_frames(new QTimer(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_frames->setInterval(kFrameMs);
    connect(m_frames, &QTimer::timeout, this, &PulsingDot::frame);
}

qreal PulsingDot::phaseAt(qint64 msSinceStart, int halfPeriodMs)
{
    if (halfPeriodMs <= 0)
        return 0;
    // Towards the pulsing look and back in one period, each half eased in and out (sine).
    const qreal u = qreal(msSinceStart % (2 * halfPeriodMs)) / (2 * halfPeriodMs);
    // u is the position within the full period. With 500 ms halves, 250 ms gives u 0.25 and phase
    // 0.5, 500 ms gives phase 1, and 1000 ms returns to 0.
    return (1 - qCos(2 * M_PI * u)) / 2;
}

void PulsingDot::frame()
{
    m_phase = phaseAt(m_since.elapsed(), m_look.halfPeriodMs);
    // Drawn now, in the timer's wake-up, rather than through a posted update request that wakes
    // the event loop once more.
    repaint();
}

QSize PulsingDot::sizeHint() const
{
    // The side fits the larger scale and never shrinks below the diameter: 10 px at scale 1.2
    // gives 12.
    const int side = qCeil(m_look.diameter * qMax(1.0, qMax(m_look.restingScale, m_look.pulsingScale)));
    return {side, side};
}

void PulsingDot::showEvent(QShowEvent*)
{
    m_isPulsing = true;
    m_since.start();
    m_phase = 0;
    m_frames->start();
}

void PulsingDot::hideEvent(QHideEvent*)
{
    m_isPulsing = false;
    m_frames->stop();
    // The phase is reset so a later paint draws the resting look.
    m_phase = 0;
}

void PulsingDot::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal opacity = m_look.restingOpacity + (m_look.pulsingOpacity - m_look.restingOpacity) * m_phase;
    const qreal scale = m_look.restingScale + (m_look.pulsingScale - m_look.restingScale) * m_phase;
    const qreal d = m_look.diameter * scale;
    p.setPen(Qt::NoPen);
    p.setBrush(UiStyle::withAlpha(m_look.color, m_look.color.alphaF() * opacity));
    p.drawEllipse(QRectF(width() / 2.0 - d / 2, height() / 2.0 - d / 2, d, d));
}
