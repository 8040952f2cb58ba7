/*
 * Supplies the clock used outside tests: UTC wall time, steady-clock milliseconds, and
 * condition-variable waits against deadlines on that same steady scale.
 */
#include "memory/MemoryStoreClock.h"

#include <chrono>

namespace {

class SystemMemoryStoreClock final : public MemoryStoreClock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    qint64 monotonicMs() const override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   qint64 deadlineMs) override
    {
        using namespace std::chrono;
        // deadlineMs counts from the steady clock's epoch like monotonicMs(), so a deadline of
        // monotonicMs() + 200 wakes about 200 ms later unless notified.
        cv.wait_until(lock, steady_clock::time_point(milliseconds(deadlineMs)));
    }
};

} // namespace

MemoryStoreClock& MemoryStoreClock::system()
{
    static SystemMemoryStoreClock clock;
    return clock;
}
