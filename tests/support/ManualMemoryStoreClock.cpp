/*
 * Simulated time for a store worker on another thread, held in atomics. waitUntil() never sleeps
 * until the deadline: it waits at most 2 ms of real time and counts each call, so settle() can
 * tell when the worker has looked again.
 */
#include "ManualMemoryStoreClock.h"

#include <chrono>
#include <thread>

ManualMemoryStoreClock::ManualMemoryStoreClock(QDateTime start) : m_start(std::move(start)) {}

QDateTime ManualMemoryStoreClock::now() const
{
    return m_start.addMSecs(m_monotonic.load());
}

void ManualMemoryStoreClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                                       qint64 deadlineMs)
{
    ++m_waits;
    // A deadline that has already passed returns at once, so the worker proceeds.
    if (m_monotonic.load() < deadlineMs)
        cv.wait_for(lock, std::chrono::milliseconds(2));
}

void ManualMemoryStoreClock::settle() const
{
    const qint64 start = m_waits.load();
    // At most 500 naps of 2 ms, which is about a second.
    for (int i = 0; i < 500 && m_waits.load() < start + 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2)); // between looks at the condition
}
