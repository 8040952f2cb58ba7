#pragma once

#include <QList>
#include <QWidget>
#include <memory>

class Clock;
class Timer;
class QVariantAnimation;

// The scrolling level history of the expanded panel: every 0.05 s the oldest value drops out on
// the left and a new one, taken from the current level with a little jitter, enters on the right.
// Each step repaints the row of bars only, not the room beside it.
class LiveWaveformView : public QWidget {
    Q_OBJECT
public:
    // initialValues fixes the history's length.
    LiveWaveformView(float audioLevel, bool isActive, const QList<qreal>& initialValues, qreal barWidth,
                     qreal spacing, qreal maxHeight, Clock& clock, QWidget* parent = nullptr);
    ~LiveWaveformView() override;

    float audioLevel() const { return m_audioLevel; }
    void setAudioLevel(float level) { m_audioLevel = level; }
    bool isActive() const { return m_isActive; }
    void setActive(bool active);

    const QList<qreal>& waveformValues() const { return m_values; }
    // Back to the initial history, as a view built afresh starts.
    void resetHistory();
    bool isUpdating() const;

    // Opacity of bar index among count bars: 1 in the middle, 0.6 at the far left.
    static qreal barOpacity(int index, int count);
    // The history after one step: the first value dropped, the jittered level appended.
    static QList<qreal> advanced(const QList<qreal>& values, float audioLevel, qreal jitter);

    static constexpr qreal kMinValue = 0.1;
    static constexpr qreal kMaxValue = 1.0;

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    void startWaveformUpdate();
    void stopWaveformUpdate();
    void updateWaveform();
    QRect barsRect() const;
    void updateBars();

    Clock& m_clock;
    float m_audioLevel;
    bool m_isActive;
    QList<qreal> m_initial;
    QList<qreal> m_values;
    QList<qreal> m_drawn;
    qreal m_barWidth;
    qreal m_spacing;
    qreal m_maxHeight;
    std::unique_ptr<Timer> m_timer;
    QVariantAnimation* m_resetAnimation;
};
