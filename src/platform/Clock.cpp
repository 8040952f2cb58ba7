/*
 * Builds timers from createTimer() with their callbacks already connected and started; the caller
 * owns each returned timer, and destroying it cancels the call.
 */
#include "platform/Clock.h"

std::unique_ptr<Timer> Clock::singleShot(std::chrono::milliseconds delay, QObject* context,
                                         std::function<void()> fn, Timer::Accuracy accuracy)
{
    auto timer = createTimer();
    timer->setSingleShot(true);
    // Accuracy takes effect only from the next start(), so it must be set before the start below.
    timer->setAccuracy(accuracy);
    // Connecting with context as receiver means fn is not called once context is destroyed.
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
