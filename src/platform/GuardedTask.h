#pragma once

#include "platform/CancellationError.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QLoggingCategory>
#include <QPointer>
#include <concepts>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

// The program's coroutine idiom. Work that an object starts and nobody waits for is one of the
// object's member coroutines, started with detach(); each of its waits goes through
// whileAlive(this, …):
//
//     void ReportSheet::submit() { detach(send(body()), lcDashboard, "Sending the report"); }
//
//     QCoro::Task<void> ReportSheet::send(QJsonObject body)
//     {
//         const QString ticket = co_await whileAlive(this, m_client.report(body));
//         showSent(ticket); // the sheet is still there
//     }
//
// QCoro resumes a coroutine inside the signal that ended its wait, when the object may be gone:
// whileAlive() then throws CancellationError instead of returning, so the rest of the coroutine
// does not run and touches nothing of the object, and detach() ends the task without a word.
// Anything else the task throws is logged with its description; nothing is swallowed silently.
// Three things to keep in mind: a handler of CancellationError (or of its bases) around such a wait
// also sees the object's going, so it must not touch the object; while the object's own
// destructor runs it still counts as alive, so work its destructor cancels checks its token; and
// the result goes into a local, never straight into a member (`m_ticket = co_await whileAlive(…)`):
// GCC evaluates the member on the left before the wait's result, that is it touches the object
// before whileAlive() has had a chance to end the task.
//
// Where the coroutine goes on after a failure of what it waits for, it awaits that through
// settled(), which never throws: the failure comes with the outcome, and whileAlive() still ends
// the coroutine by the owner's going alone, so no handler of CancellationError is needed:
//
//     const Settled<QString> sent = co_await whileAlive(this, settled(m_client.report(body)));
//     if (!sent.failure)
//         showSent(*sent.value);
//     else if (!isCancellation(sent.failure))
//         showFailure(describeError(sent.failure)); // the sheet is still there either way
//
// A coroutine whose work can be superseded while its owner lives (a newer run of the same work
// has begun) gives whileAlive() a predicate as well, asked after each wait while the owner lives:
// once it no longer holds, the coroutine ends as if the owner had gone.
//
//     const auto current = [this, run = m_run] { return m_run == run; };
//     const QString text = co_await whileAlive(this, current, m_service.transcribe(path));

// A logging category as Q_DECLARE_LOGGING_CATEGORY declares it (lcChat, lcMemory, ...).
using LoggingCategory = const QLoggingCategory& (*)();

// Writes "<what> failed: <description>" to category. A CancellationError is how a task is
// stopped, not a fault: it is not logged. `what` is a literal.
void logFailure(LoggingCategory category, const char* what, const std::exception_ptr& error);

// True when error is a CancellationError (or one of its kind): a task stopped, not a failure.
bool isCancellation(const std::exception_ptr& error);

// Runs task to its end without anybody waiting for it; what it throws goes to logFailure().
void detach(QCoro::Task<void> task, LoggingCategory category, const char* what);

namespace GuardedTaskDetail {

// Throws CancellationError when the task's owner is gone (or its work superseded), else the
// failure when there is one.
void endIfGone(bool gone, const std::exception_ptr& failure);

template <typename T, typename Awaitable, typename IsCurrent>
QCoro::Task<T> awaitFor(QPointer<QObject> owner, IsCurrent isCurrent, Awaitable awaitable)
{
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
        try {
            co_await std::move(awaitable);
        } catch (...) {
            failure = std::current_exception();
        }
        endIfGone(!owner || !isCurrent(), failure);
    } else {
        std::optional<T> result;
        try {
            result.emplace(co_await std::move(awaitable));
        } catch (...) {
            failure = std::current_exception();
        }
        endIfGone(!owner || !isCurrent(), failure);
        co_return std::move(*result);
    }
}

// The predicate of a whileAlive() that asks only for the owner.
inline bool always()
{
    return true;
}

} // namespace GuardedTaskDetail

// Awaits task on behalf of owner and gives its result while owner lives. Once owner is gone when
// the task ends, throws CancellationError in place of the result (or of what the task threw).
template <typename T> QCoro::Task<T> whileAlive(QPointer<QObject> owner, QCoro::Task<T> task)
{
    return GuardedTaskDetail::awaitFor<T>(std::move(owner), GuardedTaskDetail::always, std::move(task));
}

// The same for a future (work on another thread).
template <typename T> QCoro::Task<T> whileAlive(QPointer<QObject> owner, QFuture<T> future)
{
    return GuardedTaskDetail::awaitFor<T>(std::move(owner), GuardedTaskDetail::always, std::move(future));
}

// The same while isCurrent() holds too: once it no longer does when the task ends, throws
// CancellationError as for the owner's going. isCurrent is called only while owner lives, so it
// may use the owner.
template <typename T, std::predicate IsCurrent>
QCoro::Task<T> whileAlive(QPointer<QObject> owner, IsCurrent isCurrent, QCoro::Task<T> task)
{
    return GuardedTaskDetail::awaitFor<T>(std::move(owner), std::move(isCurrent), std::move(task));
}

// How a task ended: failure holds what it threw, if anything; for a task with a result, value
// holds the result when there is no failure.
template <typename T> struct Settled {
    std::exception_ptr failure;
    std::optional<T> value;
};

template <> struct Settled<void> {
    std::exception_ptr failure;
};

// Awaits task and gives how it ended, never throwing: awaited through whileAlive(), a failure of
// the task is told apart from the owner's going.
template <typename T> QCoro::Task<Settled<T>> settled(QCoro::Task<T> task)
{
    Settled<T> outcome;
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            outcome.value.emplace(co_await std::move(task));
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return std::move(outcome);
}
