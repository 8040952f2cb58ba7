/*
 * Moves the key cap between rest and pressed through one value, m_pressAmount, running from 0 to
 * 1. setPressed() animates that value over 250 ms from wherever it stands now, so a reversal in
 * mid-flight continues smoothly. paintEvent derives the scale, shadow, border, fill and text
 * colour from it. The widget is the cap plus glow room on every side.
 */
#include "wizard/HotkeyIndicator.h"

#include "foundation/Theme.h"
#include "ui/UiStyle.h"
#include "wizard/SoftShadow.h"

#include <QPainter>
#include <QVariantAnimation>

namespace {
// Linear blend per channel, alpha included: t = 0.5 gives the colour halfway between.
QColor mix(const QColor& from, const QColor& to, qreal t)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                            float(from.greenF() + (to.greenF() - from.greenF()) * t),
                            float(from.blueF() + (to.blueF() - from.blueF()) * t),
                            float(from.alphaF() + (to.alphaF() - from.alphaF()) * t));
}
constexpr qreal kRadius = 12;
} // namespace

HotkeyIndicator::HotkeyIndicator(const QString& label, bool isPressed, QWidget* parent)
    : QWidget(parent), m_label(label), m_pressed(isPressed), m_pressAmount(isPressed ? 1 : 0),
      m_animation(new QVariantAnimation(this))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A springy settle, slightly past the mark and back.
    m_animation->setDuration(250);
    // OutBack overshoots, so m_pressAmount briefly goes past 1 or below 0. That is why the colours
    // clamp it while the scale uses it raw.
    m_animation->setEasingCurve(QEasingCurve::OutBack);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_pressAmount = value.toReal();
        update();
    });
}

int HotkeyIndicator::fontPixelSize(const QString& label)
{
    return label.size() < 4 ? 18 : 14;
}

QSize HotkeyIndicator::capSize(const QString& label)
{
    const int n = int(label.size());
    // Six characters give 6 × 11 + 30 = 96 px. Four give 74, raised to 76. Fewer than four always
    // give 76.
    return {n < 4 ? 76 : qMax(n * 11 + 30, 76), 68};
}

QSize HotkeyIndicator::sizeHint() const
{
    // A 76 × 68 cap becomes a 100 × 92 widget.
    return capSize(m_label) + QSize(2 * glow, 2 * glow);
}

void HotkeyIndicator::setLabel(const QString& label)
{
    if (m_label == label)
        return;
    m_label = label;
    // The width depends on the label, so the layout must ask again.
    updateGeometry();
    update();
}

void HotkeyIndicator::setPressed(bool pressed)
{
    if (m_pressed == pressed)
        return;
    m_pressed = pressed;
    m_animation->stop();
    // A hidden cap snaps to its end state, as there is nothing on screen to animate.
    if (isVisible()) {
        m_animation->setStartValue(m_pressAmount);
        m_animation->setEndValue(pressed ? 1.0 : 0.0);
        m_animation->start();
    } else {
        m_pressAmount = pressed ? 1 : 0;
    }
    update();
}

void HotkeyIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal t = m_pressAmount;
    const QSizeF size = capSize(m_label);
    const QPointF centre = QRectF(rect()).center();
    p.translate(centre);
    // Fully pressed, the cap is 96 % of its size. Translating first makes it shrink around the
    // widget's centre.
    const qreal scale = 1.0 - 0.04 * t;
    p.scale(scale, scale);
    const QRectF cap(-size.width() / 2, -size.height() / 2, size.width(), size.height());

    // At rest the shadow's alpha is 0, so no glow shows.
    paintSoftShadow(p, cap, kRadius, UiStyle::withAlpha(Theme::brand(), 0.4 * qBound(0.0, t, 1.0)), glow);

    const qreal clamped = qBound(0.0, t, 1.0);
    p.setPen(QPen(mix(Theme::border(), Theme::brand(), clamped), 1.5));
    p.setBrush(mix(Theme::cardBg(), Theme::brand(), clamped));
    // Inset by half the 1.5 px pen, so the stroke stays inside the cap.
    p.drawRoundedRect(cap.adjusted(0.75, 0.75, -0.75, -0.75), kRadius, kRadius);

    p.setPen(mix(Theme::textPrimary(), Qt::white, clamped));
    p.setFont(UiStyle::systemFont(fontPixelSize(m_label), QFont::DemiBold));
    p.drawText(cap, Qt::AlignCenter | Qt::TextSingleLine, m_label);
}
