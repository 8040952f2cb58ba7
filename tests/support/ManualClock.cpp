/*
 * Keeps a simulated monotonic time and a separate wall-clock offset, and fires the ManualTimers it
 * created by scanning them in advance(). Timers read the clock's monotonic time directly, so a
 * start() called from inside a timeout handler schedules relative to the moment being fired.
 */
#include "ManualClock.h"

ManualClock::ManualClock(QDateTime start) : m_wallStart(std::move(start)) {}

QDateTime ManualClock::now() const
{
    return m_wallStart.addMSecs(m_monotonic + m_wallOffset);
}

std::unique_ptr<Timer> ManualClock::createTimer()
{
    auto timer = std::make_unique<ManualTimer>(this);
    // Destroyed timers become null in the list through QPointer, and advance() drops them.
    m_timers.append(timer.get());
    return timer;
}

void ManualTimer::start(std::chrono::milliseconds interval)
{
    // Negative intervals clamp to 0.
    m_interval = std::max<qint64>(0, interval.count());
    m_due = m_clock->m_monotonic + m_interval;
    m_active = true;
}

qint64 ManualTimer::firesAt() const
{
    if (accuracy() != Accuracy::coarse || !m_clock->m_coarseEarly)
        return m_due;
    // An interval of 1000 fires 50 ms early.
    return m_due - m_interval / 20;
}

void ManualClock::advance(std::chrono::milliseconds by)
{
    const qint64 target = m_monotonic + by.count();
    // The list is rescanned after each firing because a handler may start, stop or destroy timers.
    // Ties go to the earlier timer in the list.
    for (;;) {
        m_timers.removeAll(nullptr);
        ManualTimer* next = nullptr;
        for (const auto& t : m_timers)
            if (t && t->m_active && t->firesAt() <= target && (!next || t->firesAt() < next->firesAt()))
                next = t;
        if (!next)
            break;
        // The max stops time going backwards when an early coarse timer is already overdue.
        m_monotonic = std::max(m_monotonic, next->firesAt());
        ++m_fired;
        // A repeating timer with a zero interval would fire forever at the same instant, so it
        // stops instead.
        if (next->isSingleShot() || next->m_interval == 0)
            next->m_active = false;
        else
            next->m_due += next->m_interval;
        Q_EMIT next->timeout();
    }
    m_monotonic = target;
}

void ManualClock::setWallTime(const QDateTime& wall)
{
    // With a 09:00 start and 60000 ms elapsed, setting 10:00 gives an offset of 3600000 − 60000.
    m_wallOffset = m_wallStart.msecsTo(wall) - m_monotonic;
}

int ManualClock::activeTimerCount() const
{
    int n = 0;
    for (const auto& t : m_timers)
        if (t && t->isActive())
            ++n;
    return n;
}
