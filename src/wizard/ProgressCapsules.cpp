/*
 * Paints count rounded capsules in a row, the current one wide and the rest narrow, coloured brand
 * where isLit holds and border elsewhere. setCurrent records the previous index and runs a 250 ms
 * animation whose 0-to-1 progress blends each capsule's width and colour from the previous state
 * to the current one.
 */
#include "wizard/ProgressCapsules.h"

#include "foundation/Theme.h"

#include <QPainter>
#include <QVariantAnimation>

namespace {
// Each channel is blended linearly: t = 0 gives from, t = 1 gives to, and 0.5 gives the midpoint.
// Alpha is not carried over.
QColor mix(const QColor& from, const QColor& to, qreal t)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                            float(from.greenF() + (to.greenF() - from.greenF()) * t),
                            float(from.blueF() + (to.blueF() - from.blueF()) * t));
}
} // namespace

ProgressCapsules::ProgressCapsules(int count, int current, QWidget* parent)
    : QWidget(parent), m_count(count), m_current(current), m_previous(current),
      m_animation(new QVariantAnimation(this))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_animation->setDuration(250);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_progress = value.toReal();
        update();
    });
}

void ProgressCapsules::setCurrent(int index)
{
    // Setting the same index neither restarts the animation nor repaints.
    if (m_current == index)
        return;
    m_previous = m_current;
    m_current = index;
    m_animation->stop();
    // A hidden widget jumps straight to the end state, because an animation there would never be
    // seen.
    if (isVisible()) {
        m_progress = 0;
        m_animation->start();
    } else {
        m_progress = 1;
    }
    update();
}

qreal ProgressCapsules::capsuleWidth(int index) const
{
    return index == m_current ? wideWidth : narrowWidth;
}

QSize ProgressCapsules::sizeHint() const
{
    // Room for one wide capsule, whichever it is.
    return {wideWidth + (m_count - 1) * narrowWidth + (m_count - 1) * spacing, capsuleHeight};
}

void ProgressCapsules::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const auto widthAt = [this](int index, int current) -> qreal {
        return index == current ? wideWidth : narrowWidth;
    };
    qreal total = 0;
    QList<qreal> widths;
    for (int i = 0; i < m_count; ++i) {
        // At progress 0.5 the old current capsule is halfway between wide and narrow, and the new
        // one is the same. Their widths shrink and grow at the same rate, so the total stays
        // constant.
        const qreal w =
            widthAt(i, m_previous) + (widthAt(i, m_current) - widthAt(i, m_previous)) * m_progress;
        widths << w;
        total += w;
    }
    total += (m_count - 1) * spacing;
    qreal x = (width() - total) / 2;
    const qreal top = (height() - capsuleHeight) / 2.0;
    for (int i = 0; i < m_count; ++i) {
        // The start colour applies the lit rule for the previous index, so capsules at or below it
        // begin in brand colour.
        const QColor from = i <= m_previous ? Theme::brand() : Theme::border();
        const QColor to = isLit(i) ? Theme::brand() : Theme::border();
        p.setBrush(mix(from, to, m_progress));
        p.drawRoundedRect(QRectF(x, top, widths[i], capsuleHeight), capsuleHeight / 2.0, capsuleHeight / 2.0);
        x += widths[i] + spacing;
    }
}
