#include "panel/WaveformBar.h"

#include "platform/Clock.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QVariantAnimation>

WaveformBar::WaveformBar(qreal height, bool isAnimating, double animationDelay, Clock& clock, QWidget* parent)
    : QWidget(parent), m_clock(clock), m_height(height), m_isAnimating(isAnimating),
      m_animationDelay(animationDelay), m_heightAnimation(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_heightAnimation->setDuration(150);
    m_heightAnimation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_heightAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_drawnHeight = v.toReal();
        update();
    });
}

WaveformBar::~WaveformBar() = default;

void WaveformBar::setTargetHeight(qreal height)
{
    if (qFuzzyCompare(height, m_height))
        return;
    m_height = height;
    setCurrentHeight(height);
}

void WaveformBar::setAnimating(bool animating)
{
    if (animating == m_isAnimating)
        return;
    m_isAnimating = animating;
    if (animating) {
        if (isVisible())
            startIdleAnimation();
    } else {
        stopIdleAnimation();
        setCurrentHeight(kIdleHeight);
    }
}

bool WaveformBar::isShimmering() const
{
    return m_animationTimer && m_animationTimer->isActive();
}

void WaveformBar::setCurrentHeight(qreal height)
{
    m_currentHeight = height;
    if (!isVisible()) {
        m_heightAnimation->stop();
        m_drawnHeight = height;
        return;
    }
    m_heightAnimation->stop();
    m_heightAnimation->setStartValue(m_drawnHeight);
    m_heightAnimation->setEndValue(height);
    m_heightAnimation->start();
}

void WaveformBar::showEvent(QShowEvent*)
{
    m_currentHeight = m_height;
    m_drawnHeight = m_height;
    if (m_isAnimating)
        startIdleAnimation();
}

void WaveformBar::hideEvent(QHideEvent*)
{
    stopIdleAnimation();
}

void WaveformBar::startIdleAnimation()
{
    // Each bar ticks at its own pace so the row drifts out of step.
    const auto interval = std::chrono::milliseconds(qRound((m_animationDelay + 0.2) * 1000));
    m_animationTimer = m_clock.repeating(interval, this, [this] { shimmerTick(); });
}

void WaveformBar::stopIdleAnimation()
{
    m_animationTimer.reset();
}

void WaveformBar::shimmerTick()
{
    // A loud bar shows its level; only a quiet one shimmers.
    if (m_height >= kShimmerMax)
        return;
    setCurrentHeight(kIdleHeight +
                     QRandomGenerator::global()->generateDouble() * (kShimmerMax - kIdleHeight));
}

void WaveformBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const qreal h = qMin<qreal>(m_drawnHeight, QWidget::height());
    const QRectF bar(0, (QWidget::height() - h) / 2.0, width(), h);
    QLinearGradient fill(bar.topLeft(), bar.bottomLeft());
    fill.setColorAt(0, QColor(255, 255, 255));
    fill.setColorAt(1, QColor(255, 255, 255, qRound(255 * 0.7)));
    p.fillRect(bar, fill);
}
