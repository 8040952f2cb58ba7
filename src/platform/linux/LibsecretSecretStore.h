#pragma once

#include "platform/SecretStore.h"

// The keychain on the desktop's Secret Service (GNOME Keyring, KWallet, KeePassXC) through
// libsecret. Items are matched by their "service" and "account" attributes alone, whatever
// schema stored them, so an item made with `secret-tool store service X account Y` is found.
// There is no fallback: when no Secret Service answers, nothing is read or stored.
class LibsecretSecretStore final : public SecretStore {
public:
    std::optional<QString> read(const QString& service, const QString& account) override;
    bool write(const QString& service, const QString& account, const QString& secret) override;
    bool remove(const QString& service, const QString& account) override;
};
