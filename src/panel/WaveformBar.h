#pragma once

#include <QWidget>
#include <memory>

class Clock;
class Timer;
class QVariantAnimation;

// One bar of WaveformView: drawn at its current height, centred on the row's middle line, with a
// gentle random shimmer between 4 and 8 while its level-driven height is low.
class WaveformBar : public QWidget {
    Q_OBJECT
public:
    WaveformBar(qreal height, bool isAnimating, double animationDelay, Clock& clock,
                QWidget* parent = nullptr);
    ~WaveformBar() override;

    // The target height the row computed for this bar.
    qreal targetHeight() const { return m_height; }
    void setTargetHeight(qreal height);
    bool isAnimating() const { return m_isAnimating; }
    void setAnimating(bool animating);

    // The height the bar shows (the end value of any running height animation).
    qreal currentHeight() const { return m_currentHeight; }
    // Whether the idle shimmer timer runs.
    bool isShimmering() const;

    static constexpr qreal kIdleHeight = 4;
    static constexpr qreal kShimmerMax = 8;

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    void setCurrentHeight(qreal height);
    void startIdleAnimation();
    void stopIdleAnimation();
    void shimmerTick();

    Clock& m_clock;
    qreal m_height;
    bool m_isAnimating;
    double m_animationDelay;
    qreal m_currentHeight = kIdleHeight;
    qreal m_drawnHeight = kIdleHeight;
    std::unique_ptr<Timer> m_animationTimer;
    QVariantAnimation* m_heightAnimation;
};
