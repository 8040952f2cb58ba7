#pragma once

#include <QDateTime>
#include <condition_variable>
#include <mutex>

// Time as the rule store sees it: the wall time that stamps new rules, and the monotonic time
// and waiting of its debounced writes. Calls come from any thread. Tests substitute a clock they
// move by hand.
class MemoryStoreClock {
public:
    virtual ~MemoryStoreClock() = default;
    virtual QDateTime now() const = 0;
    virtual qint64 monotonicMs() const = 0;
    // Blocks on cv (lock held by the caller) until notified or, at the latest, until
    // monotonicMs() reaches deadlineMs. May return early; callers re-check their condition.
    virtual void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                           qint64 deadlineMs) = 0;

    static MemoryStoreClock& system();
};
