#pragma once

#include "platform/SecretStore.h"

#include <QHash>
#include <QPair>
#include <atomic>
#include <condition_variable>
#include <mutex>

// An in-memory keychain. Like the real one it is called off the GUI thread, so every call takes
// a lock. `failWrites` / `failReads` make it refuse like a locked keyring, `noService` answer like
// a desktop without a Secret Service. hold() makes every call wait, as for a keyring prompt the
// user has not answered, until release() or cancel(). Touch `items` only while no call runs
// (before the store is used, or once the account store has closed its keyring); the flags and
// counters at any time.
class FakeSecretStore : public SecretStore {
public:
    FakeSecretStore() = default;
    // noService: a desktop without a Secret Service from the first call on; failReads: a locked
    // keyring from the first call on.
    explicit FakeSecretStore(bool noService, bool failReads = false)
        : failReads(failReads), noService(noService)
    {}

    ReadResult read(const QString& service, const QString& account) override;
    Status write(const QString& service, const QString& account, const QString& secret) override;
    Status remove(const QString& service, const QString& account) override;
    void cancel() override;

    // Calls wait from now on until release(); cancel() ends the waiting ones.
    void hold();
    void release();
    // Calls waiting in hold() now.
    int waitingCalls() const;

    QHash<QPair<QString, QString>, QString> items;
    std::atomic_bool failWrites = false;
    std::atomic_bool failReads = false;
    std::atomic_bool noService = false;
    std::atomic_int readCount = 0;
    std::atomic_int writeCount = 0;

private:
    // Waits while held; false when cancel() ended the wait.
    bool passGate(std::unique_lock<std::mutex>& lock);

    mutable std::mutex m_mutex;
    std::condition_variable m_gate;
    bool m_held = false;
    int m_waiting = 0;
    // Bumped by cancel(): the calls waiting then end cancelled.
    quint64 m_cancellations = 0;
};
