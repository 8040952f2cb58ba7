#pragma once

#include "platform/Clock.h"

#include <QList>
#include <QPointer>

// A clock that moves only when the test says so. advance() fires every timer that comes due,
// in time order, at its due time.
class ManualClock : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC));

    QDateTime now() const override;
    qint64 monotonicMs() const override { return m_monotonic; }
    std::unique_ptr<Timer> createTimer() override;

    void advance(std::chrono::milliseconds by);
    // Moves the wall clock only (as when the user changes the system time).
    void setWallTime(const QDateTime& wall);
    int activeTimerCount() const;
    // Coarse timers fire 5 % of their interval before they are due, as the system's may.
    void setCoarseTimersEarly(bool early) { m_coarseEarly = early; }
    // How many times a timer has fired: each is a wake-up of the real program.
    int firedCount() const { return m_fired; }

private:
    friend class ManualTimer;
    QDateTime m_wallStart;
    qint64 m_monotonic = 0;
    qint64 m_wallOffset = 0;
    bool m_coarseEarly = false;
    int m_fired = 0;
    QList<QPointer<class ManualTimer>> m_timers;
};

class ManualTimer : public Timer {
    Q_OBJECT
public:
    explicit ManualTimer(ManualClock* clock) : m_clock(clock) {}
    void start(std::chrono::milliseconds interval) override;
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }

    qint64 due() const { return m_due; }
    // When it fires: a coarse timer may fire early (ManualClock::setCoarseTimersEarly).
    qint64 firesAt() const;
    qint64 interval() const { return m_interval; }

private:
    friend class ManualClock;
    ManualClock* m_clock;
    bool m_active = false;
    qint64 m_due = 0;
    qint64 m_interval = 0;
};
