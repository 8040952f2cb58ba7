#pragma once

#include "platform/CancellationToken.h"

#include <QDateTime>
#include <QObject>
#include <chrono>
#include <functional>
#include <memory>

// A timer made by a Clock. It fires timeout() on the thread that created it; a single-shot timer
// fires once per start(). Destroying it cancels it.
class Timer : public QObject {
    Q_OBJECT
public:
    // precise: fires as close to its time as the event loop allows (it waits in whole
    // milliseconds, so up to one late). coarse: may fire up to 5 % of its interval early or late,
    // so that the system can wake the program once for several timers; for timers that only draw
    // or poll, where a few milliseconds either way show nothing. exact: never early and late by
    // well under a millisecond, on a timer of the system's own (a file descriptor and a few system
    // calls per start); for the few waits that the user waits out, such as the pause before a
    // paste.
    enum class Accuracy { precise, coarse, exact };

    using QObject::QObject;
    virtual void start(std::chrono::milliseconds interval) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    void setSingleShot(bool singleShot) { m_singleShot = singleShot; }
    bool isSingleShot() const { return m_singleShot; }
    // Takes effect from the next start().
    void setAccuracy(Accuracy accuracy) { m_accuracy = accuracy; }
    Accuracy accuracy() const { return m_accuracy; }

Q_SIGNALS:
    void timeout();

private:
    bool m_singleShot = false;
    Accuracy m_accuracy = Accuracy::precise;
};

// Wall time, monotonic time and timers, injected so tests can run the program's delays without
// waiting for them.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // Milliseconds since an arbitrary start; never goes back.
    virtual qint64 monotonicMs() const = 0;
    virtual std::unique_ptr<Timer> createTimer() = 0;

    // A single-shot timer that calls fn after delay, unless the returned timer is destroyed or
    // context is gone first.
    std::unique_ptr<Timer> singleShot(std::chrono::milliseconds delay, QObject* context,
                                      std::function<void()> fn,
                                      Timer::Accuracy accuracy = Timer::Accuracy::precise);
    // A repeating timer that calls fn every interval.
    std::unique_ptr<Timer> repeating(std::chrono::milliseconds interval, QObject* context,
                                     std::function<void()> fn,
                                     Timer::Accuracy accuracy = Timer::Accuracy::precise);

    // Ends every cancellableSleep() on this clock with CancellationError, now and from now on.
    // The quit path calls it so that no task stays asleep past the end of the program (a suspended
    // coroutine is never freed) while everything it refers to is still alive.
    void cancelSleeps() const { m_sleepsCancelled.cancel(); }
    // Cancelled by cancelSleeps().
    const CancellationToken& sleepsCancelled() const { return m_sleepsCancelled; }

private:
    CancellationToken m_sleepsCancelled;
};

// cancellableSleep() on a timer of the given accuracy.
QCoro::Task<void> cancellableSleep(Clock& clock, std::chrono::milliseconds delay, CancellationToken token,
                                   Timer::Accuracy accuracy);
