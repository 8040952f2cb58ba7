#pragma once

#include <QBrush>
#include <QList>
#include <QRegion>
#include <QWidget>
#include <memory>
#include <utility>

class Clock;
class Timer;
class WaveformBar;

// The small level indicator of the collapsed panel: a row of bars whose heights follow the level,
// tallest in the middle, each with an idle shimmer while the level is low. The row draws its bars
// itself (WaveformBar holds each one's heights and shimmer pace). One timer of the row drives
// everything that moves: the eases at kFrameMs while a bar is moving, and each bar's shimmer tick
// at its own pace while the bar is quiet; it is set for the next moment something is due and
// stops when nothing is (a loud steady level, the row hidden). A tick repaints only the bars whose
// height moved by a pixel.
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
    ~WaveformView() override;

    float audioLevel() const { return m_audioLevel; }
    void setAudioLevel(float level);
    bool isAnimating() const { return m_isAnimating; }
    void setAnimating(bool animating);

    const QList<WaveformBar*>& bars() const { return m_bars; }
    // Whether the row's timer runs.
    bool isTicking() const;

    // 30 frames a second: smooth for a 150 ms ease of a bar a few pixels tall.
    static constexpr int kFrameMs = 33;

    // The target height of bar index: minHeight when not animating; otherwise the level scaled
    // into minHeight...maxHeight, full in the middle and 60 % at either end.
    static qreal barHeight(int index, float audioLevel, bool isAnimating, const Metrics& metrics);

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    // Where bar index is drawn at its full height.
    QRect barSlot(int index) const;
    // The bar's rectangle at a drawn height within its slot.
    static QRectF barRect(const QRect& slot, qreal drawnHeight);
    // The pixel rows the bar fills: what a repaint would change.
    static std::pair<int, int> barRows(const QRect& slot, qreal drawnHeight);
    void barMoved(int index);
    void updateBars();
    // Sets the timer for the next moment a bar needs a step, or stops it.
    void schedule();
    // The next frame on the frame grid that moves a bar by a pixel row, or -1 when the running
    // eases end without one (they are ended at once).
    qint64 nextVisibleFrame();
    void tick();

    float m_audioLevel;
    bool m_isAnimating;
    Metrics m_metrics;
    QList<WaveformBar*> m_bars;
    // The rows each bar filled when last painted.
    QList<std::pair<int, int>> m_paintedRows;
    Clock& m_clock;
    std::unique_ptr<Timer> m_tick;
    // When the last ease frame was stepped: the next one falls kFrameMs later.
    qint64 m_lastFrameMs = 0;
    // When the running tick is due: a coarse tick may come a little early.
    qint64 m_tickDueMs = 0;
    // While a tick steps the bars: the slots they moved, drawn at once when it ends.
    bool m_ticking = false;
    QRegion m_tickDirty;
    // White at the top to 70 % white at the bottom, relative to each bar: built once.
    QBrush m_fill;
};
