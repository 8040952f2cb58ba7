/*
 * Runs every keychain call under one mutex and through passGate, so a test can hold calls, release
 * them or cancel the waiting ones; then the flags are checked before the in-memory items.
 */
#include "FakeSecretStore.h"

bool FakeSecretStore::passGate(std::unique_lock<std::mutex>& lock)
{
    // The count seen on entry: a later cancel() changes it and ends this wait, while a cancel
    // before entry leaves the call to wait as usual.
    const quint64 cancellations = m_cancellations;
    ++m_waiting;
    m_gate.notify_all();
    // The wait gives up the mutex while blocked, so hold, release and cancel can run; when not
    // held it returns at once.
    m_gate.wait(lock, [&] { return !m_held || m_cancellations != cancellations; });
    --m_waiting;
    // When release() and cancel() both came, the cancel wins.
    return m_cancellations == cancellations;
}

SecretStore::ReadResult FakeSecretStore::read(const QString& service, const QString& account)
{
    std::unique_lock lock(m_mutex);
    // Counted before the gate, so held and cancelled reads count too.
    ++readCount;
    if (!passGate(lock))
        return {Status::cancelled, std::nullopt};
    // noService is checked first, so a store with both flags answers noService.
    if (noService)
        return {Status::noService, std::nullopt};
    if (failReads)
        return {Status::failed, std::nullopt};
    const auto it = items.constFind({service, account});
    if (it == items.constEnd())
        return {Status::ok, std::nullopt};
    return {Status::ok, *it};
}

SecretStore::Status FakeSecretStore::write(const QString& service, const QString& account,
                                           const QString& secret)
{
    std::unique_lock lock(m_mutex);
    ++writeCount;
    if (!passGate(lock))
        return Status::cancelled;
    if (noService)
        return Status::noService;
    if (failWrites)
        return Status::failed;
    items.insert({service, account}, secret);
    return Status::ok;
}

SecretStore::Status FakeSecretStore::remove(const QString& service, const QString& account)
{
    std::unique_lock lock(m_mutex);
    if (!passGate(lock))
        return Status::cancelled;
    if (noService)
        return Status::noService;
    items.remove({service, account});
    return Status::ok;
}

void FakeSecretStore::cancel()
{
    std::lock_guard lock(m_mutex);
    // Only calls waiting now end cancelled; hold stays in force for later calls.
    ++m_cancellations;
    m_gate.notify_all();
}

void FakeSecretStore::hold()
{
    std::lock_guard lock(m_mutex);
    m_held = true;
}

void FakeSecretStore::release()
{
    std::lock_guard lock(m_mutex);
    m_held = false;
    m_gate.notify_all();
}

int FakeSecretStore::waitingCalls() const
{
    std::lock_guard lock(m_mutex);
    return m_waiting;
}
