#pragma once

#include <QList>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>

class Clock;
class Timer;

// The microphone test's meter: a row of bars, 4 px apart, showing the last samples of a level,
// oldest on the left and faintest, newest on the right. While the meter is shown it samples the
// level 30 times a second; silence leaves a row of 6 px dots, a level of about 0.56 or more fills
// the height.
class MicWaveform : public QWidget {
    Q_OBJECT
public:
    MicWaveform(int barCount, Clock& clock, std::function<float()> level, QWidget* parent = nullptr);
    ~MicWaveform() override;

    static constexpr int spacing = 4;
    static constexpr std::chrono::milliseconds tickInterval{33};

    const QList<float>& history() const { return m_history; }
    // One sample: drops the oldest, appends the level now.
    void tick();

    // The geometry of the bars in a meter of width × height.
    static qreal barWidth(qreal width, int barCount);
    static qreal barHeight(qreal height, float sample);
    static qreal barOpacity(int index, int barCount);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_barCount;
    Clock& m_clock;
    std::function<float()> m_level;
    QList<float> m_history;
    std::unique_ptr<Timer> m_timer;
};
