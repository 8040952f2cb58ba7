#pragma once

#include <QColor>
#include <QWidget>

// The segmented level meter of the menu-bar window: barCount bars sharing the width, lit up to the
// level, with the bar that holds the peak level in its own colour.
class AudioLevelMeter : public QWidget {
    Q_OBJECT
public:
    enum class BarState { Inactive, Active, Peak };

    AudioLevelMeter(float level, float peakLevel, int barCount, const QColor& activeColor,
                    const QColor& inactiveColor, const QColor& peakColor, QWidget* parent = nullptr);

    void setLevels(float level, float peakLevel);
    float level() const { return m_level; }
    float peakLevel() const { return m_peakLevel; }

    // The state of bar index among barCount bars (single-precision arithmetic, as drawn).
    static BarState barState(int index, float level, float peakLevel, int barCount);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    float m_level;
    float m_peakLevel;
    int m_barCount;
    QColor m_activeColor;
    QColor m_inactiveColor;
    QColor m_peakColor;
};
