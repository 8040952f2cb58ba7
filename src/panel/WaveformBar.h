#pragma once

#include <QObject>

class Clock;

// One bar of WaveformView, which lays it out and draws it: its current height, centred on the
// row's middle line, with a gentle random shimmer between 4 and 8 while its level-driven height is
// low. Every change of the height eases over 150 ms. The bar owns no timer: the row's one tick
// steps the ease (step()) and the shimmer (shimmerIfDue()), and asks the bar when it next needs
// a tick (nextShimmerMs()), so nothing runs while the row stands still or is off screen.
class WaveformBar : public QObject {
    Q_OBJECT
public:
    WaveformBar(qreal height, bool isAnimating, double animationDelay, Clock& clock,
                QObject* parent = nullptr);
    ~WaveformBar() override;

    // The target height the row computed for this bar.
    qreal targetHeight() const { return m_height; }
    void setTargetHeight(qreal height);
    bool isAnimating() const { return m_isAnimating; }
    void setAnimating(bool animating);

    // The height the bar shows (the end value of any running ease).
    qreal currentHeight() const { return m_currentHeight; }
    // Whether the idle shimmer keeps its pace (animating and on screen).
    bool isShimmering() const { return m_shimmering; }
    // The moment of the next shimmer tick that would move the bar, or -1 when none would: not
    // shimmering, or held by a loud level (whose ticks do nothing). Ticks passed while the bar
    // was loud are skipped; the pace stays that of the bar's start.
    qint64 nextShimmerMs(qint64 nowMs);
    // Runs the shimmer tick when its moment has come.
    void shimmerIfDue(qint64 nowMs);
    // Whether the drawn height is still easing towards the current height.
    bool isMoving() const { return m_moving; }
    // Moves the drawn height along its ease to the clock's moment nowMs (monotonic).
    void step(qint64 nowMs);
    // The height the ease gives at the clock's moment nowMs (the current height once it is over).
    qreal heightAt(qint64 nowMs) const;
    // When the running ease ends.
    qint64 easeEndMs() const { return m_easeStartMs + kEaseMs; }
    // The height drawn now.
    qreal drawnHeight() const { return m_drawnHeight; }

    // The row came on screen (the bar starts at its target height and shimmers when animating)
    // or left it (every timer stops).
    void setOnScreen(bool onScreen);
    bool isOnScreen() const { return m_onScreen; }

    static constexpr int kEaseMs = 150;
    static constexpr qreal kIdleHeight = 4;
    static constexpr qreal kShimmerMax = 8;

Q_SIGNALS:
    // The drawn height began to ease, or the shimmer began: the row plans its tick again.
    void scheduleChanged();
    // The drawn height moved.
    void drawnChanged();

private:
    void setCurrentHeight(qreal height);
    void setDrawnHeight(qreal height);
    void startIdleAnimation();
    void stopIdleAnimation();
    void shimmerTick();
    // Moves the next shimmer moment past nowMs along the bar's pace.
    void catchUpShimmer(qint64 nowMs);

    Clock& m_clock;
    qreal m_height;
    bool m_isAnimating;
    double m_animationDelay;
    bool m_onScreen = false;
    qreal m_currentHeight = kIdleHeight;
    qreal m_drawnHeight = kIdleHeight;
    // The running ease: from the height drawn when it began, towards m_currentHeight.
    bool m_moving = false;
    qreal m_easeFrom = kIdleHeight;
    qint64 m_easeStartMs = 0;
    bool m_shimmering = false;
    qint64 m_shimmerIntervalMs;
    qint64 m_nextShimmerMs = 0;
};
