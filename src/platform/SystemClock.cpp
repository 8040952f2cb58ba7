#include "platform/SystemClock.h"

#include <QSocketNotifier>
#include <QTimer>
#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>

namespace {

// Qt's timers, except an exact one: Qt's event loop waits for its timers in whole milliseconds,
// rounded up, so a timer fires up to a millisecond late. An exact timer is a timer of the kernel's
// (timerfd) that wakes the event loop through its descriptor at its time.
class SystemTimer final : public Timer {
public:
    SystemTimer() { connect(&m_timer, &QTimer::timeout, this, &Timer::timeout); }
    ~SystemTimer() override
    {
        m_notifier.reset();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    void start(std::chrono::milliseconds interval) override
    {
        stop();
        // A zero interval means the next turn of the event loop, which Qt's timer gives.
        if (accuracy() == Accuracy::exact && interval.count() > 0 && startExact(interval))
            return;
        m_timer.setTimerType(accuracy() == Accuracy::coarse ? Qt::CoarseTimer : Qt::PreciseTimer);
        m_timer.setSingleShot(isSingleShot());
        m_timer.start(interval);
    }
    void stop() override
    {
        m_timer.stop();
        if (m_exactActive) {
            m_exactActive = false;
            m_notifier->setEnabled(false);
            const itimerspec disarm{};
            ::timerfd_settime(m_fd, 0, &disarm, nullptr);
        }
    }
    bool isActive() const override { return m_timer.isActive() || m_exactActive; }

private:
    bool startExact(std::chrono::milliseconds interval)
    {
        if (m_fd < 0) {
            m_fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
            if (m_fd < 0)
                return false; // Qt's timer then
            m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
            connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { expired(); });
        }
        const timespec period{time_t(interval.count() / 1000), long(interval.count() % 1000) * 1000000};
        const itimerspec setting{isSingleShot() ? timespec{} : period, period};
        if (::timerfd_settime(m_fd, 0, &setting, nullptr) != 0)
            return false;
        m_notifier->setEnabled(true);
        m_exactActive = true;
        return true;
    }

    void expired()
    {
        std::uint64_t expirations = 0;
        // Nothing to read: stopped or started again since the descriptor became readable.
        if (::read(m_fd, &expirations, sizeof expirations) != sizeof expirations || !m_exactActive)
            return;
        if (isSingleShot()) {
            m_exactActive = false;
            m_notifier->setEnabled(false);
        }
        Q_EMIT timeout();
    }

    QTimer m_timer;
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_exactActive = false;
};

} // namespace

SystemClock::SystemClock()
{
    m_elapsed.start();
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

qint64 SystemClock::monotonicMs() const
{
    return m_elapsed.elapsed();
}

std::unique_ptr<Timer> SystemClock::createTimer()
{
    return std::make_unique<SystemTimer>();
}
