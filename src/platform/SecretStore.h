#pragma once

#include <QString>
#include <optional>

// The keychain: generic-password items found by service and account. Calls may block on the
// desktop's secret service; callers keep what they need in memory.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The stored secret, or nullopt when there is none or the keychain could not be read.
    virtual std::optional<QString> read(const QString& service, const QString& account) = 0;
    // Stores or replaces the secret; false when the keychain refused it.
    virtual bool write(const QString& service, const QString& account, const QString& secret) = 0;
    // Deletes the item; true when it is gone afterwards (also when there was none).
    virtual bool remove(const QString& service, const QString& account) = 0;
};
