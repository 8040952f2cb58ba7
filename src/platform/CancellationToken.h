#pragma once

#include "platform/CancellationError.h"

#include <QCoroTask>
#include <QObject>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class Clock;

class CancellationState : public QObject {
    Q_OBJECT
public:
    std::atomic_bool cancelled{false};
Q_SIGNALS:
    void cancelRequested();
};

// Shared by a stored task and whoever may cancel it; copies refer to the same state.
// A default-constructed token can be cancelled like any other; none() is one nobody cancels.
class CancellationToken {
public:
    CancellationToken();

    void cancel() const;
    bool isCancelled() const;
    void throwIfCancelled() const;

    // Calls fn once when the token is cancelled (at once when it already is), on context's thread.
    // The returned connection can be disconnected to forget fn.
    QMetaObject::Connection onCancel(QObject* context, std::function<void()> fn) const;

    // The object that emits cancelRequested(); for awaiting cancellation in a coroutine.
    CancellationState* state() const { return m_state.get(); }

    static CancellationToken none() { return {}; }
    // A new token that is cancelled when this one or `other` is (at once when one already is).
    // Cancelling the new token cancels neither of them.
    CancellationToken linkedWith(const CancellationToken& other) const;

    bool operator==(const CancellationToken& other) const { return m_state == other.m_state; }

private:
    std::shared_ptr<CancellationState> m_state;
};

// Waits for delay on clock; throws CancellationError when token is cancelled before or meanwhile.
QCoro::Task<void> cancellableSleep(Clock& clock, std::chrono::milliseconds delay,
                                   CancellationToken token = CancellationToken::none());
