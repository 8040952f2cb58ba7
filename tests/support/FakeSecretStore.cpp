#include "FakeSecretStore.h"

std::optional<QString> FakeSecretStore::read(const QString& service, const QString& account)
{
    ++readCount;
    if (failReads)
        return std::nullopt;
    const auto it = items.constFind({service, account});
    if (it == items.constEnd())
        return std::nullopt;
    return *it;
}

bool FakeSecretStore::write(const QString& service, const QString& account, const QString& secret)
{
    ++writeCount;
    if (failWrites)
        return false;
    items.insert({service, account}, secret);
    return true;
}

bool FakeSecretStore::remove(const QString& service, const QString& account)
{
    items.remove({service, account});
    return true;
}
