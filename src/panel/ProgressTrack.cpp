/*
 * Draws a rounded track with an accent fill for a fraction. setFraction clamps the target and
 * eases the drawn fraction to it over 200 ms, and each animation value triggers a repaint.
 */
#include "panel/ProgressTrack.h"

#include "ui/UiStyle.h"

#include <QPainter>
#include <QVariantAnimation>

ProgressTrack::ProgressTrack(QWidget* parent) : QWidget(parent), m_animation(new QVariantAnimation(this))
{
    setFixedHeight(4);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_animation->setDuration(200);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_drawn = v.toReal();
        update();
    });
}

void ProgressTrack::setFraction(qreal f)
{
    f = qBound(0.0, f, 1.0);
    // The +1 keeps qFuzzyCompare usable near zero, where it cannot compare against 0.
    if (qFuzzyCompare(f + 1, m_target + 1))
        return;
    m_target = f;
    m_animation->stop();
    // While hidden there is nothing to ease, so the fraction is set at once and the next showing
    // paints its final value.
    if (!isVisible()) {
        m_drawn = f;
        update();
        return;
    }
    m_animation->setStartValue(m_drawn);
    m_animation->setEndValue(f);
    m_animation->start();
}

void ProgressTrack::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(UiStyle::secondaryText(0.2));
    p.drawRoundedRect(QRectF(rect()), 2, 2);
    if (m_drawn > 0) {
        p.setBrush(UiStyle::accent());
        p.drawRoundedRect(QRectF(0, 0, width() * m_drawn, height()), 2, 2);
    }
}
