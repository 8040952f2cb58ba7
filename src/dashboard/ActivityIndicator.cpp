/*
 * Draws an indeterminate spinner: a faint full ring, with a quarter arc over it that a looping
 * 0–360 animation turns once a second. Each animation value is stored and triggers a repaint. The
 * animation runs only between a show event and the next hide event.
 */
#include "dashboard/ActivityIndicator.h"

#include "foundation/Theme.h"
#include "ui/UiStyle.h"

#include <QPainter>
#include <QVariantAnimation>

ActivityIndicator::ActivityIndicator(int size, QWidget* parent)
    : QWidget(parent), m_turn(new QVariantAnimation(this))
{
    setFixedSize(size, size);
    m_turn->setStartValue(0.0);
    m_turn->setEndValue(360.0);
    m_turn->setDuration(1000);
    m_turn->setLoopCount(-1);
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_angle = value.toReal();
        update();
    });
}

bool ActivityIndicator::isAnimating() const
{
    return m_turn->state() == QAbstractAnimation::Running;
}

void ActivityIndicator::showEvent(QShowEvent*)
{
    m_turn->start();
}

void ActivityIndicator::hideEvent(QHideEvent*)
{
    m_turn->stop();
}

void ActivityIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is an eighth of the width but at least 1.5; a 16 px indicator gets a 2 px pen. The
    // ring is inset by the pen width so the stroke stays inside.
    const qreal pen = qMax(1.5, width() / 8.0);
    const QRectF ring = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    p.setPen(QPen(UiStyle::withAlpha(Theme::textTertiary(), 0.35), pen));
    p.drawEllipse(ring);
    p.setPen(QPen(Theme::textSecondary(), pen, Qt::SolidLine, Qt::RoundCap));
    // Qt arc angles are in sixteenths of a degree. The negated start turns the arc clockwise as
    // the angle grows, and the span is 90 degrees.
    p.drawArc(ring, int(-m_angle * 16), 90 * 16);
}
