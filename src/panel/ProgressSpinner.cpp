/*
 * Draws a turning arc on a faint ring. A timer started in showEvent and stopped in hideEvent
 * recomputes the angle from elapsed time and repaints.
 */
#include "panel/ProgressSpinner.h"

#include "ui/UiStyle.h"

#include <QPainter>
#include <QTimer>

ProgressSpinner::ProgressSpinner(QWidget* parent) : QWidget(parent), m_frames(new QTimer(this))
{
    setFixedSize(16, 16);
    m_frames->setInterval(kFrameMs);
    connect(m_frames, &QTimer::timeout, this, [this] {
        // One turn a second.
        m_angle = 360.0 * qreal(m_since.elapsed() % 1000) / 1000.0;
        update();
    });
}

void ProgressSpinner::showEvent(QShowEvent*)
{
    m_since.start();
    m_angle = 0;
    m_frames->start();
}

void ProgressSpinner::hideEvent(QHideEvent*)
{
    m_frames->stop();
}

void ProgressSpinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn at 0.7 of the full 16 px, as the platform's small indicator scaled down.
    const qreal d = 16 * 0.7;
    const QRectF r((width() - d) / 2 + 1, (height() - d) / 2 + 1, d - 2, d - 2);
    p.setPen(QPen(UiStyle::secondaryText(0.3), 2));
    p.drawEllipse(r);
    p.setPen(QPen(UiStyle::secondaryText(), 2, Qt::SolidLine, Qt::RoundCap));
    // Qt angles are in sixteenths of a degree and positive means counter-clockwise, so the negated
    // angle turns the quarter arc clockwise.
    p.drawArc(r, int(-m_angle * 16), 90 * 16);
}
