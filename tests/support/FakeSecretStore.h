#pragma once

#include "platform/SecretStore.h"

#include <QHash>
#include <QPair>

// An in-memory keychain. `failWrites` / `failReads` make it refuse like a locked keyring.
class FakeSecretStore : public SecretStore {
public:
    std::optional<QString> read(const QString& service, const QString& account) override;
    bool write(const QString& service, const QString& account, const QString& secret) override;
    bool remove(const QString& service, const QString& account) override;

    QHash<QPair<QString, QString>, QString> items;
    bool failWrites = false;
    bool failReads = false;
    int readCount = 0;
    int writeCount = 0;
};
