#pragma once

#include <QObject>
#include <memory>

class Clock;
class Timer;

// One bar of WaveformView, which lays it out and draws it: its current height, centred on the
// row's middle line, with a gentle random shimmer between 4 and 8 while its level-driven height is
// low. Every change of the height eases over 150 ms; the row steps the ease on its frame tick
// (step()) and repaints the bar only where that changes a pixel. Its timers run only while the
// row is on screen.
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
    // Whether the idle shimmer timer runs.
    bool isShimmering() const;
    // Whether the drawn height is still easing towards the current height.
    bool isMoving() const { return m_moving; }
    // Moves the drawn height along its ease to the clock's moment nowMs (monotonic).
    void step(qint64 nowMs);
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
    // The drawn height began to ease: the row starts its frame tick.
    void startedMoving();
    // The drawn height moved.
    void drawnChanged();

private:
    void setCurrentHeight(qreal height);
    void setDrawnHeight(qreal height);
    void startIdleAnimation();
    void stopIdleAnimation();
    void shimmerTick();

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
    std::unique_ptr<Timer> m_animationTimer;
};
