#pragma once

#include "ui/PlainTextLabel.h"

#include <QDateTime>
#include <chrono>
#include <memory>
#include <optional>

class Clock;
class Timer;

// The elapsed time of the running recording as "m:ss", refreshed every second, on the whole seconds
// since the start, so that the labels of one recording tick together. Minutes are not carried into
// hours (4,500 s shows as 75:00). Without a start time it shows 0:00 and does not tick.
class RecordingTimer : public PlainTextLabel {
    Q_OBJECT
public:
    RecordingTimer(std::optional<QDateTime> startTime, const QFont& font, const QColor& color, Clock& clock,
                   QWidget* parent = nullptr);
    ~RecordingTimer() override;

    void setStartTime(std::optional<QDateTime> startTime);

    // The label's text at a moment: 0:00 when there is no start time or the moment lies before it.
    static QString textAt(const std::optional<QDateTime>& startTime, const QDateTime& now);
    // How long from now until that text changes; none without a start time.
    static std::optional<std::chrono::milliseconds> untilNextChange(const std::optional<QDateTime>& startTime,
                                                                    const QDateTime& now);

private:
    void refresh();
    void refreshAt(const QDateTime& now);
    void tick();

    Clock& m_clock;
    std::optional<QDateTime> m_startTime;
    std::unique_ptr<Timer> m_tick;
    // When the running tick is due: a coarse tick may come a little early.
    QDateTime m_tickDue;
};
