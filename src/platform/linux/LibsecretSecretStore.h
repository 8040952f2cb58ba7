#pragma once

#include "platform/SecretStore.h"

#include <mutex>
#include <set>

typedef struct _GCancellable GCancellable;

// The keychain on the desktop's Secret Service (GNOME Keyring, KWallet, KeePassXC) through
// libsecret's blocking calls, made on the caller's thread. Items are matched by their "service"
// and "account" attributes alone, whatever schema stored them, so an item made with
// `secret-tool store service X account Y` is found. There is no fallback: when no Secret Service
// answers, nothing is read or stored.
class LibsecretSecretStore final : public SecretStore {
public:
    ReadResult read(const QString& service, const QString& account) override;
    Status write(const QString& service, const QString& account, const QString& secret) override;
    Status remove(const QString& service, const QString& account) override;
    void cancel() override;

private:
    // Each call runs with a cancellable of its own, registered here while it runs.
    class Call;
    std::mutex m_mutex;
    std::set<GCancellable*> m_running;
};
