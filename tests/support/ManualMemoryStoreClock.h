#pragma once

#include "memory/MemoryStoreClock.h"

#include <atomic>

// A rule-store clock that moves only when the test says so. The store's worker re-checks it every
// few milliseconds of real time; settle() waits until it has looked at least twice more.
class ManualMemoryStoreClock : public MemoryStoreClock {
public:
    explicit ManualMemoryStoreClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC));

    QDateTime now() const override;
    qint64 monotonicMs() const override { return m_monotonic.load(); }
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   qint64 deadlineMs) override;

    void advance(qint64 ms) { m_monotonic += ms; }
    // Returns once a waiting worker has seen the current time (or after a second when none waits).
    void settle() const;

private:
    QDateTime m_start;
    std::atomic<qint64> m_monotonic{0};
    std::atomic<qint64> m_waits{0};
};
