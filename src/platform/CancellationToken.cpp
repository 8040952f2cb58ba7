#include "platform/CancellationToken.h"

#include "platform/Clock.h"

#include <QTimer>

CancellationToken::CancellationToken() : d(std::make_shared<CancellationState>()) {}

void CancellationToken::cancel() const
{
    if (!d->cancelled.exchange(true))
        Q_EMIT d->cancelRequested();
}

bool CancellationToken::isCancelled() const
{
    return d->cancelled.load();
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
    return QObject::connect(d.get(), &CancellationState::cancelRequested, context, std::move(fn),
                            Qt::SingleShotConnection);
}

namespace {
// Resumes the sleeping coroutine at once (not through a queued call) when the timer fires or the
// token is cancelled, whichever comes first.
struct SleepAwaiter {
    Timer* timer;
    CancellationState* state;
    QMetaObject::Connection timeout;
    QMetaObject::Connection cancelled;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        auto resume = [this, handle] {
            QObject::disconnect(timeout);
            QObject::disconnect(cancelled);
            handle.resume();
        };
        timeout = QObject::connect(timer, &Timer::timeout, timer, resume);
        cancelled = QObject::connect(state, &CancellationState::cancelRequested, timer, resume);
    }
    void await_resume() const noexcept {}
};
} // namespace

QCoro::Task<void> cancellableSleep(Clock& clock, std::chrono::milliseconds delay, CancellationToken token)
{
    token.throwIfCancelled();
    auto timer = clock.createTimer();
    timer->setSingleShot(true);
    timer->start(delay);
    co_await SleepAwaiter{timer.get(), token.state(), {}, {}};
    // We may be inside the timer's own signal: let it go once that has returned.
    timer->stop();
    timer.release()->deleteLater();
    token.throwIfCancelled();
}
