#include "platform/Clock.h"

#include <QElapsedTimer>
#include <QTimer>

namespace {

class SystemTimer final : public Timer {
public:
    SystemTimer() { connect(&m_timer, &QTimer::timeout, this, &Timer::timeout); }
    void start(std::chrono::milliseconds interval) override
    {
        m_timer.setTimerType(accuracy() == Accuracy::coarse ? Qt::CoarseTimer : Qt::PreciseTimer);
        m_timer.setSingleShot(isSingleShot());
        m_timer.start(interval);
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

} // namespace

std::unique_ptr<Timer> Clock::singleShot(std::chrono::milliseconds delay, QObject* context,
                                         std::function<void()> fn, Timer::Accuracy accuracy)
{
    auto timer = createTimer();
    timer->setSingleShot(true);
    timer->setAccuracy(accuracy);
    QObject::connect(timer.get(), &Timer::timeout, context, std::move(fn));
    timer->start(delay);
    return timer;
}

std::unique_ptr<Timer> Clock::repeating(std::chrono::milliseconds interval, QObject* context,
                                        std::function<void()> fn, Timer::Accuracy accuracy)
{
    auto timer = createTimer();
    timer->setAccuracy(accuracy);
    QObject::connect(timer.get(), &Timer::timeout, context, std::move(fn));
    timer->start(interval);
    return timer;
}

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
