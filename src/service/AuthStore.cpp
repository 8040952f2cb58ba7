#include "AuthStore.h"

#include "BuildSettings.h"
#include "SettingsSync.h"
#include "app/L10n.h"
#include "app/Settings.h"
#include "memory/MemorySyncManager.h"
#include "platform/NotificationCenter.h"
#include "platform/PlatformServices.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QUuid>

namespace {

const QString kCachedUserKey = QStringLiteral("kova_cached_user");
const QString kInstallIdKey = QStringLiteral("kova_install_id");

// Stands in while no keychain was installed: holds nothing and takes nothing.
class NoKeychain final : public SecretStore {
public:
    std::optional<QString> read(const QString&, const QString&) override { return std::nullopt; }
    bool write(const QString&, const QString&, const QString&) override { return false; }
    bool remove(const QString&, const QString&) override { return true; }
};

AuthStore* g_shared = nullptr;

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
        const double d = total.toDouble();
        if (!total.isDouble() || d != static_cast<double>(static_cast<qint64>(d)))
            return std::nullopt;
        user.totalChars = static_cast<qint64>(d);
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

AuthStore::~AuthStore()
{
    if (g_shared == this)
        g_shared = nullptr;
}

AuthStore& AuthStore::shared()
{
    if (!g_shared) {
        static NoKeychain noKeychain;
        static AuthStore fallback(noKeychain, UserDefaults::shared(),
                                  QString::fromUtf8(BuildSettings::applicationId));
        qWarning("[AuthStore] No keychain installed; nobody can sign in");
        g_shared = &fallback;
    }
    return *g_shared;
}

void AuthStore::setShared(AuthStore* store)
{
    g_shared = store;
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

void AuthStore::postDeferred(const QString& name, const QVariantMap& userInfo)
{
    QMetaObject::invokeMethod(
        this, [this, name, userInfo] { NotificationCenter::shared().post(name, this, userInfo); },
        Qt::QueuedConnection);
}

void AuthStore::logout(LogoutReason reason)
{
    deleteSecret(jwtAccount);
    postDeferred(loginStateDidChange);
    setUser(std::nullopt);
    m_defaults.remove(kCachedUserKey);
    QMetaObject::invokeMethod(
        this,
        [] {
            // No value of the signed-out account may be uploaded once the preferences are reset.
            auto& sync = SettingsSync::shared();
            sync.cancelPendingPush();
            sync.settings().resetToDefaults();
            // The signed-out account's vocabulary stays in its own file; learning goes on unbound.
            MemorySyncManager::shared().setCurrentUser(std::nullopt);
        },
        Qt::QueuedConnection);
    if (reason != LogoutReason::userInitiated)
        postDeferred(sessionReplaced, {{QStringLiteral("reason"), reasonName(reason)}});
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
