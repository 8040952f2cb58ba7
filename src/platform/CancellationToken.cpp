#include "platform/CancellationToken.h"

#include "platform/Clock.h"

#include <QTimer>

CancellationToken::CancellationToken() : m_state(std::make_shared<CancellationState>()) {}

void CancellationToken::cancel() const
{
    if (!m_state->cancelled.exchange(true))
        Q_EMIT m_state->cancelRequested();
}

bool CancellationToken::isCancelled() const
{
    return m_state->cancelled.load();
}

void CancellationToken::throwIfCancelled() const
{
    if (isCancelled())
        throw CancellationError();
}

QMetaObject::Connection CancellationToken::onCancel(QObject* context, std::function<void()> fn) const
{
    if (isCancelled()) {
        fn();
        return {};
    }
    return QObject::connect(m_state.get(), &CancellationState::cancelRequested, context, std::move(fn),
                            Qt::SingleShotConnection);
}

CancellationToken CancellationToken::linkedWith(const CancellationToken& other) const
{
    CancellationToken linked;
    if (isCancelled() || other.isCancelled()) {
        linked.cancel();
        return linked;
    }
    // The linked state is the connections' context: they go when the last copy of it does.
    CancellationState* state = linked.m_state.get();
    const auto forward = [state] {
        if (!state->cancelled.exchange(true))
            Q_EMIT state->cancelRequested();
    };
    QObject::connect(m_state.get(), &CancellationState::cancelRequested, state, forward);
    QObject::connect(other.m_state.get(), &CancellationState::cancelRequested, state, forward);
    return linked;
}

namespace {
// Resumes the sleeping coroutine at once (not through a queued call) when the timer fires, the
// token is cancelled or the clock's sleeps are, whichever comes first; tells whether it fired.
struct SleepAwaiter {
    SleepAwaiter(Timer* timer, CancellationState* state, CancellationState* clockState)
        : timer(timer), state(state), clockState(clockState)
    {}
    Timer* timer;
    CancellationState* state;
    CancellationState* clockState;
    QMetaObject::Connection timeout;
    QMetaObject::Connection cancelled;
    QMetaObject::Connection clockCancelled;
    bool fired = false;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        auto resume = [this, handle](bool byTimer) {
            QObject::disconnect(timeout);
            QObject::disconnect(cancelled);
            QObject::disconnect(clockCancelled);
            fired = byTimer;
            handle.resume();
        };
        timeout = QObject::connect(timer, &Timer::timeout, timer, [resume] { resume(true); });
        cancelled =
            QObject::connect(state, &CancellationState::cancelRequested, timer, [resume] { resume(false); });
        clockCancelled = QObject::connect(clockState, &CancellationState::cancelRequested, timer,
                                          [resume] { resume(false); });
    }
    bool await_resume() const noexcept { return fired; }
};
} // namespace

QCoro::Task<void> cancellableSleep(Clock& clock, std::chrono::milliseconds delay, CancellationToken token)
{
    return cancellableSleep(clock, delay, std::move(token), Timer::Accuracy::precise);
}

QCoro::Task<void> cancellableSleep(Clock& clock, std::chrono::milliseconds delay, CancellationToken token,
                                   Timer::Accuracy accuracy)
{
    token.throwIfCancelled();
    clock.sleepsCancelled().throwIfCancelled();
    auto timer = clock.createTimer();
    timer->setSingleShot(true);
    timer->setAccuracy(accuracy);
    timer->start(delay);
    const bool fired = co_await SleepAwaiter(timer.get(), token.state(), clock.sleepsCancelled().state());
    timer->stop();
    if (fired)
        timer.release()
            ->deleteLater(); // we are inside the timer's own signal: let it go once that has returned
    else
        timer.reset(); // at quit nothing may be left for an event loop that no longer runs
    token.throwIfCancelled();
    clock.sleepsCancelled().throwIfCancelled();
}
