/*
 * Draws one key cap, or two joined by a plus sign, centred in the widget and scaled and faded by a
 * pulse value that a looping animation drives while the widget is shown. capSize measures one cap
 * from its label, contentSize adds the plus and the second cap for a combo, and sizeHint and
 * sideInset pad that for the full swell and the shadow. The show and hide handlers start and stop
 * the loop.
 */
#include "wizard/PulsingKeyCap.h"

#include "foundation/Theme.h"
#include "ui/UiStyle.h"
#include "wizard/SoftShadow.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QPainter>
#include <QVariantAnimation>

namespace {
constexpr qreal kCapRadius = 8;
constexpr qreal kPadding = 10;
constexpr qreal kMinWidth = 40;
constexpr qreal kHeight = 36;
constexpr qreal kGap = 8;
constexpr qreal kShadowBlur = 8;
constexpr qreal kShadowOffset = 2;

QFont capFont()
{
    return UiStyle::systemFont(14, QFont::DemiBold, /*monospaced=*/true);
}
QFont plusFont()
{
    return UiStyle::systemFont(16, QFont::Medium);
}
const QString& plus()
{
    static const QString text = QStringLiteral("+");
    return text;
}
} // namespace

PulsingKeyCap::PulsingKeyCap(const KeyVisual& visual, QWidget* parent)
    : QWidget(parent), m_visual(visual), m_animation(new QVariantAnimation(this))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // One loop is a swell and a settle; each half eases in and out.
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(2 * halfPeriodMs);
    // A loop count of -1 repeats the 1800 ms run until hideEvent calls stop().
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const qreal t = value.toReal();
        // Folds the loop into a phase that rises and falls: t = 0.25 and t = 0.75 both give 0.5,
        // and t = 0.5 gives the peak 1. The easing then smooths each half.
        const qreal phase = t < 0.5 ? t * 2 : 2 - t * 2;
        m_pulse = QEasingCurve(QEasingCurve::InOutSine).valueForProgress(phase);
        update();
    });
}

bool PulsingKeyCap::isPulsing() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

QSizeF PulsingKeyCap::capSize(const QString& label)
{
    const qreal text = QFontMetricsF(capFont()).horizontalAdvance(label);
    // The label's width counts as at least 40 px, then 10 px of padding goes on each side: a 30 px
    // label gives a 60 × 36 cap, and a 70 px label a 90 × 36 one.
    return {qMax(kMinWidth, text) + 2 * kPadding, kHeight};
}

QSizeF PulsingKeyCap::contentSize() const
{
    QSizeF size = capSize(m_visual.first);
    if (m_visual.kind == KeyVisual::Kind::combo) {
        const QSizeF second = capSize(m_visual.second);
        size.rwidth() += kGap + QFontMetricsF(plusFont()).horizontalAdvance(plus()) + kGap + second.width();
    }
    return size;
}

QSize PulsingKeyCap::sizeHint() const
{
    // Room for the swell and the shadow.
    const QSizeF content = contentSize() * pulseScale;
    // For a 60 × 36 cap: 60 × 1.06 + 16 = 79.6 and 36 × 1.06 + 20 = 58.16, which toSize rounds to
    // 80 × 58. The height holds the blur on both sides plus the downward offset twice.
    return QSizeF(content.width() + 2 * kShadowBlur, content.height() + 2 * (kShadowBlur + kShadowOffset))
        .toSize();
}

int PulsingKeyCap::sideInset() const
{
    // Half the difference between the hint and the caps at rest: 10 px for the 80 px hint of a 60
    // px cap, and never negative.
    return qMax(0, int((sizeHint().width() - contentSize().width()) / 2));
}

void PulsingKeyCap::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only a cap on screen pulses: an animation left running on a hidden widget keeps ticking.
    m_animation->start();
}

void PulsingKeyCap::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_animation->stop();
    // Reset so that the next showing starts from the resting size and opacity, not from wherever
    // the loop stopped.
    m_pulse = 0;
}

void PulsingKeyCap::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QSizeF content = contentSize();
    // Scaling about the centre makes the swell grow evenly on every side, into the room that
    // sizeHint leaves.
    p.translate(QRectF(rect()).center());
    const qreal scale = 1.0 + (pulseScale - 1.0) * m_pulse;
    p.scale(scale, scale);
    p.setOpacity(restingOpacity + (1.0 - restingOpacity) * m_pulse);
    qreal x = -content.width() / 2;
    const auto drawCap = [&](const QString& label) {
        const QSizeF size = capSize(label);
        const QRectF cap(x, -size.height() / 2, size.width(), size.height());
        paintSoftShadow(p, cap, kCapRadius, UiStyle::withAlpha(Theme::brand(), 0.25), kShadowBlur,
                        QPointF(0, kShadowOffset));
        p.setPen(QPen(UiStyle::withAlpha(Theme::brand(), 0.4), 1.5));
        p.setBrush(Theme::cardBg());
        // Inset by half the 1.5 px pen, so the outline stays inside the cap's rectangle.
        p.drawRoundedRect(cap.adjusted(0.75, 0.75, -0.75, -0.75), kCapRadius, kCapRadius);
        p.setPen(Theme::textPrimary());
        p.setFont(capFont());
        p.drawText(cap, Qt::AlignCenter | Qt::TextSingleLine, label);
        x += size.width();
    };
    drawCap(m_visual.first);
    if (m_visual.kind == KeyVisual::Kind::combo) {
        x += kGap;
        const qreal plusWidth = QFontMetricsF(plusFont()).horizontalAdvance(plus());
        p.setPen(Theme::textSecondary());
        p.setFont(plusFont());
        p.drawText(QRectF(x, -content.height() / 2, plusWidth, content.height()), Qt::AlignCenter, plus());
        x += plusWidth + kGap;
        drawCap(m_visual.second);
    }
}
