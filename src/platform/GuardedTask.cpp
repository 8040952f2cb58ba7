/*
 * Logs task failures to a category while passing over cancellations, runs unawaited tasks to their
 * end in a wrapper coroutine, and decides how a guarded wait ends.
 */
#include "platform/GuardedTask.h"

bool isCancellation(const std::exception_ptr& error)
{
    if (!error)
        return false;
    try {
        // Rethrowing is the only way to test the stored exception's type; any other type answers
        // false.
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

namespace {

QCoro::Task<void> runToEnd(QCoro::Task<void> task, LoggingCategory category, const char* what)
{
    try {
        co_await std::move(task);
    } catch (...) {
        logFailure(category, what, std::current_exception());
    }
}

} // namespace

void logFailure(LoggingCategory category, const char* what, const std::exception_ptr& error)
{
    if (isCancellation(error))
        return;
    const QString description = describeError(error);
    if (description.isEmpty())
        qCWarning(category, "%s failed", what);
    else
        qCWarning(category, "%s failed: %s", what, qPrintable(description));
}

void detach(QCoro::Task<void> task, LoggingCategory category, const char* what)
{
    runToEnd(std::move(task), category, what);
}

void GuardedTaskDetail::endIfGone(bool gone, const std::exception_ptr& failure)
{
    // The owner's going is checked first, so it ends the wait as a cancellation even when the task
    // also failed.
    if (gone)
        throw CancellationError();
    if (failure)
        std::rethrow_exception(failure);
}
