/*
 * Holds one bar's three heights: the target the row sets, the current height it eases to, and the
 * drawn height the row paints. While the bar is on screen, each change starts a 150 ms ease that
 * the row's tick advances through step. Off screen, heights jump at once and neither ease nor
 * shimmer runs. The shimmer keeps its own pace and, while the target is below 8, picks a random
 * current height on each due tick. scheduleChanged asks the row to plan its tick again.
 */
#include "panel/WaveformBar.h"

#include "platform/Clock.h"

#include <QRandomGenerator>
#include <QtMath>

WaveformBar::WaveformBar(qreal height, bool isAnimating, double animationDelay, Clock& clock, QObject* parent)
    : QObject(parent), m_clock(clock), m_height(height), m_isAnimating(isAnimating),
      m_animationDelay(animationDelay),
      // Each bar ticks at its own pace so the row drifts out of step.
      m_shimmerIntervalMs(qRound((animationDelay + 0.2) * 1000))
{}

WaveformBar::~WaveformBar() = default;

void WaveformBar::setTargetHeight(qreal height)
{
    // An equal target does nothing, so a repeated level does not restart the ease.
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
        if (m_onScreen)
            startIdleAnimation();
    } else {
        stopIdleAnimation();
        setCurrentHeight(kIdleHeight);
    }
}

void WaveformBar::setOnScreen(bool onScreen)
{
    if (onScreen == m_onScreen)
        return;
    m_onScreen = onScreen;
    if (onScreen) {
        // Coming on screen, the bar jumps straight to its target with no ease, dropping any
        // shimmer height.
        m_currentHeight = m_height;
        m_moving = false;
        setDrawnHeight(m_height);
        if (m_isAnimating)
            startIdleAnimation();
    } else {
        stopIdleAnimation();
        m_moving = false;
        setDrawnHeight(m_currentHeight);
    }
}

void WaveformBar::setCurrentHeight(qreal height)
{
    m_currentHeight = height;
    if (!m_onScreen) {
        m_moving = false;
        setDrawnHeight(height);
        return;
    }
    // A new ease starts from the height drawn now, so a change mid-ease continues without a jump.
    m_easeFrom = m_drawnHeight;
    m_easeStartMs = m_clock.monotonicMs();
    // Only the start of an ease signals; a change during a running ease reuses the tick already
    // planned.
    if (!m_moving) {
        m_moving = true;
        Q_EMIT scheduleChanged();
    }
}

qreal WaveformBar::heightAt(qint64 nowMs) const
{
    if (!m_moving)
        return m_drawnHeight;
    const qreal t = qBound(0.0, qreal(nowMs - m_easeStartMs) / kEaseMs, 1.0);
    // Ease in-out (quadratic).
    const qreal e = t < 0.5 ? 2 * t * t : 1 - (2 - 2 * t) * (2 - 2 * t) / 2;
    return m_easeFrom + (m_currentHeight - m_easeFrom) * e;
}

void WaveformBar::step(qint64 nowMs)
{
    if (!m_moving)
        return;
    const qreal height = heightAt(nowMs);
    // t is clamped to 1 at the end, so the last step lands exactly on the current height.
    if (nowMs >= easeEndMs())
        m_moving = false;
    setDrawnHeight(height);
}

void WaveformBar::setDrawnHeight(qreal height)
{
    if (height == m_drawnHeight)
        return;
    m_drawnHeight = height;
    Q_EMIT drawnChanged();
}

void WaveformBar::startIdleAnimation()
{
    m_shimmering = true;
    m_nextShimmerMs = m_clock.monotonicMs() + m_shimmerIntervalMs;
    Q_EMIT scheduleChanged();
}

void WaveformBar::stopIdleAnimation()
{
    m_shimmering = false;
}

void WaveformBar::catchUpShimmer(qint64 nowMs)
{
    // Moves past nowMs on the original pace. With interval 500, due at 1000 and now 2300: (1300 /
    // 500 + 1) * 500 = 1500, so the next tick is at 2500.
    if (m_nextShimmerMs <= nowMs && m_shimmerIntervalMs > 0)
        m_nextShimmerMs += ((nowMs - m_nextShimmerMs) / m_shimmerIntervalMs + 1) * m_shimmerIntervalMs;
}

qint64 WaveformBar::nextShimmerMs(qint64 nowMs)
{
    // -1 tells the row it need not wake for this bar.
    if (!m_shimmering || m_height >= kShimmerMax)
        return -1;
    // Ticks missed while loud did nothing; the first one due is the next of the pace.
    if (m_nextShimmerMs < nowMs)
        catchUpShimmer(nowMs);
    return m_nextShimmerMs;
}

void WaveformBar::shimmerIfDue(qint64 nowMs)
{
    if (!m_shimmering || nowMs < m_nextShimmerMs)
        return;
    catchUpShimmer(nowMs);
    shimmerTick();
}

void WaveformBar::shimmerTick()
{
    // A loud bar shows its level; only a quiet one shimmers.
    if (m_height >= kShimmerMax)
        return;
    // generateDouble lies in [0, 1), so the new height lies in [4, 8).
    setCurrentHeight(kIdleHeight +
                     QRandomGenerator::global()->generateDouble() * (kShimmerMax - kIdleHeight));
}
