#include "service/AuthStore.h"

#include "foundation/L10n.h"
#include "platform/Installed.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "service/JsonInteger.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QUuid>

namespace {

const QString kCachedUserKey = QStringLiteral("kova_cached_user");
const QString kInstallIdKey = QStringLiteral("kova_install_id");

} // namespace

QString AuthStoreError::description() const
{
    return loc(
        QStringLiteral("The sign-in could not be saved in the keyring. Unlock the keyring and try again."));
}

QJsonObject AuthStore::CachedUser::toJson() const
{
    QJsonObject o{{QStringLiteral("id"), id}, {QStringLiteral("phone"), phone}};
    if (totalChars)
        o.insert(QStringLiteral("totalChars"), *totalChars);
    if (latestClientVersion)
        o.insert(QStringLiteral("latestClientVersion"), *latestClientVersion);
    if (minClientVersion)
        o.insert(QStringLiteral("minClientVersion"), *minClientVersion);
    if (clientDownloadURL)
        o.insert(QStringLiteral("clientDownloadURL"), *clientDownloadURL);
    if (warnings)
        o.insert(QStringLiteral("warnings"), QJsonArray::fromStringList(*warnings));
    return o;
}

std::optional<AuthStore::CachedUser> AuthStore::CachedUser::fromJson(const QJsonObject& o)
{
    const auto id = o.value(QStringLiteral("id"));
    const auto phone = o.value(QStringLiteral("phone"));
    if (!id.isString() || !phone.isString())
        return std::nullopt;
    CachedUser user{id.toString(), phone.toString(), {}, {}, {}, {}, {}};
    bool ok = true;
    auto optionalString = [&](const char* key, std::optional<QString>& into) {
        const auto v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return;
        if (!v.isString()) {
            ok = false;
            return;
        }
        into = v.toString();
    };
    const auto total = o.value(QStringLiteral("totalChars"));
    if (!total.isUndefined() && !total.isNull()) {
        user.totalChars = jsonInteger(total);
        if (!user.totalChars)
            return std::nullopt;
    }
    optionalString("latestClientVersion", user.latestClientVersion);
    optionalString("minClientVersion", user.minClientVersion);
    optionalString("clientDownloadURL", user.clientDownloadURL);
    const auto warnings = o.value(QStringLiteral("warnings"));
    if (!warnings.isUndefined() && !warnings.isNull()) {
        if (!warnings.isArray())
            return std::nullopt;
        QStringList list;
        for (const auto& w : warnings.toArray()) {
            if (!w.isString())
                return std::nullopt;
            list.append(w.toString());
        }
        user.warnings = list;
    }
    if (!ok)
        return std::nullopt;
    return user;
}

QString AuthStore::reasonName(LogoutReason reason)
{
    switch (reason) {
    case LogoutReason::userInitiated:
        return QStringLiteral("userInitiated");
    case LogoutReason::sessionReplaced:
        return QStringLiteral("sessionReplaced");
    case LogoutReason::sessionExpired:
        return QStringLiteral("sessionExpired");
    case LogoutReason::banned:
        return QStringLiteral("banned");
    case LogoutReason::tokenInvalid:
        return QStringLiteral("tokenInvalid");
    }
    return {};
}

AuthStore::AuthStore(SecretStore& secrets, UserDefaults& defaults, QString keychainService, QObject* parent)
    : QObject(parent), m_secrets(secrets), m_defaults(defaults), m_service(std::move(keychainService))
{
    if (m_service.isEmpty())
        m_service = QStringLiteral("com.kova.app");
    const auto data = m_defaults.dataValue(kCachedUserKey);
    if (data.isEmpty())
        return;
    // An unreadable record is ignored but kept: the next persistUser() or a logout replaces it.
    const auto doc = QJsonDocument::fromJson(data);
    if (doc.isObject())
        m_user = CachedUser::fromJson(doc.object());
}

AuthStore::~AuthStore() = default;

AuthStore& AuthStore::shared()
{
    return Installed<AuthStore>::get();
}

void AuthStore::setUser(std::optional<CachedUser> user)
{
    if (m_user == user)
        return;
    m_user = std::move(user);
    Q_EMIT userChanged();
}

void AuthStore::persistUser()
{
    if (!m_user)
        return;
    m_defaults.setValue(kCachedUserKey, QJsonDocument(m_user->toJson()).toJson(QJsonDocument::Compact));
}

void AuthStore::notifyLoginStateChanged()
{
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT loginStateDidChange(); }, Qt::QueuedConnection);
}

void AuthStore::logout(LogoutReason reason)
{
    deleteSecret(jwtAccount);
    notifyLoginStateChanged();
    setUser(std::nullopt);
    m_defaults.remove(kCachedUserKey);
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT loggedOut(); }, Qt::QueuedConnection);
    if (reason != LogoutReason::userInitiated) {
        const QString name = reasonName(reason);
        QMetaObject::invokeMethod(
            this, [this, name] { Q_EMIT sessionReplaced(name); }, Qt::QueuedConnection);
    }
}

std::optional<QString> AuthStore::readSecret(const QString& account)
{
    const auto it = m_secretCache.constFind(account);
    if (it != m_secretCache.constEnd())
        return *it;
    const auto value = m_secrets.read(m_service, account);
    m_secretCache.insert(account, value);
    return value;
}

bool AuthStore::writeSecret(const QString& value, const QString& account)
{
    if (!m_secrets.write(m_service, account, value))
        return false;
    m_secretCache.insert(account, value);
    return true;
}

void AuthStore::deleteSecret(const QString& account)
{
    m_secrets.remove(m_service, account);
    m_secretCache.insert(account, std::nullopt);
}

std::optional<QString> AuthStore::keychainReadString(const QString& account)
{
    return shared().readSecret(account);
}

bool AuthStore::keychainWriteString(const QString& value, const QString& account)
{
    return shared().writeSecret(value, account);
}

void AuthStore::keychainDelete(const QString& account)
{
    shared().deleteSecret(account);
}

QString AuthStore::installId()
{
    auto& defaults = shared().m_defaults;
    const auto stored = defaults.value(kInstallIdKey);
    if (stored.typeId() == QMetaType::QString)
        return stored.toString();
    const auto id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    defaults.setValue(kInstallIdKey, id);
    return id;
}
