#pragma once

#include <QList>
#include <QWidget>

class Clock;
class WaveformBar;

// The small level indicator of the collapsed panel: a row of bars whose heights follow the level,
// tallest in the middle, each with an idle shimmer while the level is low.
class WaveformView : public QWidget {
    Q_OBJECT
public:
    struct Metrics {
        int barCount = 5;
        qreal minHeight = 4;
        qreal maxHeight = 24;
        qreal barWidth = 3;
        qreal spacing = 3;
    };

    WaveformView(float audioLevel, bool isAnimating, const Metrics& metrics, Clock& clock,
                 QWidget* parent = nullptr);

    float audioLevel() const { return m_audioLevel; }
    void setAudioLevel(float level);
    bool isAnimating() const { return m_isAnimating; }
    void setAnimating(bool animating);

    const QList<WaveformBar*>& bars() const { return m_bars; }

    // The target height of bar index: minHeight when not animating; otherwise the level scaled
    // into minHeight...maxHeight, full in the middle and 60 % at either end.
    static qreal barHeight(int index, float audioLevel, bool isAnimating, const Metrics& metrics);

    QSize sizeHint() const override;

private:
    void updateBars();

    float m_audioLevel;
    bool m_isAnimating;
    Metrics m_metrics;
    QList<WaveformBar*> m_bars;
};
