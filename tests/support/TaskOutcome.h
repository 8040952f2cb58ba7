#pragma once

#include "platform/DescribedError.h"

#include <QCoroTask>
#include <QString>
#include <QTest>
#include <exception>
#include <memory>
#include <optional>
#include <typeinfo>

// Runs a coroutine from a test to its end: start() begins it and returns where its outcome will
// be; the test spins the event loop (finish(), or its own clock) until `done`.

// What a task ended with. The task runs on; the test spins the event loop until it is done.
template <typename T> struct Outcome {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
};
template <> struct Outcome<void> {
    bool done = false;
    bool value = false;
    std::exception_ptr error;
};

template <typename T> QCoro::Task<void> captureOutcome(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            out->value = true;
        } else {
            out->value = co_await std::move(task);
        }
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

template <typename T> std::shared_ptr<Outcome<T>> start(QCoro::Task<T>&& task)
{
    auto out = std::make_shared<Outcome<T>>();
    captureOutcome<T>(std::move(task), out);
    return out;
}

// Spins the event loop until the task is done (at most 10 s of real time, for a broken test).
template <typename T> bool finish(const std::shared_ptr<Outcome<T>>& out)
{
    return QTest::qWaitFor([&] { return out->done; }, 10000);
}

template <typename E, typename T> std::optional<E> errorAs(const std::shared_ptr<Outcome<T>>& out)
{
    if (!out->error)
        return std::nullopt;
    try {
        std::rethrow_exception(out->error);
    } catch (const E& e) {
        return e;
    } catch (...) {
        return std::nullopt;
    }
}

template <typename T> QString errorText(const std::shared_ptr<Outcome<T>>& out)
{
    if (!out->error)
        return QStringLiteral("<no error>");
    try {
        std::rethrow_exception(out->error);
    } catch (const DescribedError& e) {
        return QStringLiteral("%1: %2").arg(QString::fromLatin1(typeid(e).name()), e.description());
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}
