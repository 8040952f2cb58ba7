#include "service/AuthStore.h"

#include "platform/CancellationToken.h"
#include "platform/GuardedTask.h"
#include "platform/Installed.h"
#include "platform/Logging.h"
#include "platform/SerialQueue.h"
#include "platform/UserDefaults.h"
#include "service/JsonInteger.h"

#include <QCoroFuture>
#include <QFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPromise>
#include <QUuid>
#include <condition_variable>
#include <mutex>

namespace {

const QString kCachedUserKey = QStringLiteral("kova_cached_user");
const QString kInstallIdKey = QStringLiteral("kova_install_id");

} // namespace

// The keyring's worker thread: calls run on it one after the other, in the order asked for, and
// each answers through a future. It counts what is on its way so that the quit can wait for the
// writes and deletions and cut short whatever waits on the keyring.
class AuthStore::Keyring {
public:
    explicit Keyring(SecretStore& store) : m_store(store), m_queue(QStringLiteral("kova.keyring")) {}
    ~Keyring() { close(std::chrono::milliseconds(0)); }

    // Runs work on the worker; once the keyring is closed the future answers whenClosed.
    template <typename R> QFuture<R> submit(bool mutation, std::function<R(SecretStore&)> work, R whenClosed)
    {
        auto promise = std::make_shared<QPromise<R>>();
        promise->start();
        QFuture<R> future = promise->future();
        {
            std::lock_guard lock(m_mutex);
            if (m_closing) {
                promise->addResult(whenClosed);
                promise->finish();
                return future;
            }
            ++m_queued;
            if (mutation)
                ++m_mutations;
        }
        m_queue.async([this, promise, mutation, work = std::move(work), whenClosed = std::move(whenClosed)] {
            bool closing;
            {
                std::lock_guard lock(m_mutex);
                closing = m_closing;
            }
            promise->addResult(closing ? whenClosed : work(m_store));
            promise->finish();
            std::lock_guard lock(m_mutex);
            --m_queued;
            if (mutation)
                --m_mutations;
            m_changed.notify_all();
        });
        return future;
    }

    void close(std::chrono::milliseconds grace)
    {
        std::unique_lock lock(m_mutex);
        if (m_closing && m_queued == 0)
            return;
        if (m_mutations > 0) {
            qCInfo(lcKeyring, "Waiting for %d keyring writes", m_mutations);
            m_changed.wait_for(lock, grace, [this] { return m_mutations == 0; });
        }
        m_closing = true;
        // What still runs waits on the keyring (an open prompt, a slow D-Bus): end it. A call may
        // just be starting as we cancel, so cancel again until the worker has nothing left.
        while (m_queued > 0) {
            qCInfo(lcKeyring, "Ending %d keyring calls still waiting", m_queued);
            lock.unlock();
            m_store.cancel();
            lock.lock();
            m_changed.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_queued == 0; });
        }
    }

private:
    SecretStore& m_store;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_queued = 0;
    int m_mutations = 0;
    bool m_closing = false;
    // Last, so that it is destroyed first: its destructor waits for the worker, which uses the
    // fields above.
    SerialQueue m_queue;
};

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
    : QObject(parent), m_defaults(defaults), m_service(std::move(keychainService)),
      m_keyring(std::make_unique<Keyring>(secrets))
{
    if (m_service.isEmpty())
        m_service = QStringLiteral("com.kova.app");
    // Whether anyone is signed in is known once the keyring answers this.
    startRead(jwtAccount);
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
    // Nobody else would ever resume a task still waiting for the keyring's answer: it ends now,
    // while the store is still whole, as at quit.
    endWaits();
    closeKeyring(quitGrace);
}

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
    // A refresh that brought nothing new does not rewrite the preferences file (the open main
    // window refreshes the record every minute).
    const QByteArray bytes = QJsonDocument(m_user->toJson()).toJson(QJsonDocument::Compact);
    if (m_defaults.dataValue(kCachedUserKey) == bytes)
        return;
    m_defaults.setValue(kCachedUserKey, bytes);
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

AuthStore::Secret& AuthStore::secret(const QString& account)
{
    return m_memory[account];
}

std::optional<QString> AuthStore::readSecret(const QString& account)
{
    Secret& s = secret(account);
    // Not read yet, or the last read failed (the keyring may be back): ask it, without waiting.
    if (s.state != Secret::State::known && !s.reading)
        startRead(account);
    return s.value;
}

bool AuthStore::isKeyringPending(const QString& account)
{
    readSecret(account);
    return secret(account).state == Secret::State::unknown;
}

QCoro::Task<std::optional<QString>> AuthStore::secretWhenKnown(QString account)
{
    // Only the store itself resumes a waiting coroutine, so it is there whenever this one runs.
    while (isKeyringPending(account)) {
        if (m_waitsEnded)
            throw CancellationError();
        co_await ChangeAwaiter{this};
    }
    co_return readSecret(account);
}

void AuthStore::endWaits()
{
    m_waitsEnded = true;
    for (std::coroutine_handle<> handle : std::exchange(m_waiting, {}))
        handle.resume();
}

void AuthStore::wakeWaiting()
{
    if (m_waiting.empty() || m_wakeQueued)
        return;
    m_wakeQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_wakeQueued = false;
            for (std::coroutine_handle<> handle : std::exchange(m_waiting, {}))
                handle.resume();
        },
        Qt::QueuedConnection);
}

void AuthStore::startRead(const QString& account)
{
    Secret& s = secret(account);
    s.reading = true;
    detach(readInBackground(account, s.generation), lcKeyring, "Reading the keyring");
}

QCoro::Task<void> AuthStore::readInBackground(QString account, quint64 generation)
{
    auto read = m_keyring->submit<SecretStore::ReadResult>(
        false, [service = m_service, account](SecretStore& store) { return store.read(service, account); },
        SecretStore::ReadResult{SecretStore::Status::cancelled, std::nullopt});
    const SecretStore::ReadResult result = co_await whileAlive(this, std::move(read));
    applyRead(account, generation, result);
}

void AuthStore::noteKeyringStatus(SecretStore::Status status)
{
    if (status != SecretStore::Status::ok && status != SecretStore::Status::noService)
        return; // a locked keyring or a cancelled call says nothing about its presence
    const bool absent = status == SecretStore::Status::noService;
    if (absent == m_keyringAbsent)
        return;
    m_keyringAbsent = absent;
    Q_EMIT keyringAbsentChanged(absent);
}

void AuthStore::noteKeyringReadable(bool readable)
{
    if (readable != m_keyringUnreadable)
        return;
    m_keyringUnreadable = !readable;
    Q_EMIT keyringUnreadableChanged(m_keyringUnreadable);
}

void AuthStore::applyRead(const QString& account, quint64 generation, const SecretStore::ReadResult& result)
{
    noteKeyringStatus(result.status);
    // A missing Secret Service is told as such; a cancelled read says nothing.
    if (account == jwtAccount && result.status != SecretStore::Status::cancelled)
        noteKeyringReadable(result.status != SecretStore::Status::failed);
    Secret& s = secret(account);
    s.reading = false;
    // A write or deletion asked for after this read knows better.
    if (s.generation == generation) {
        const bool wasFailed = s.state == Secret::State::failed;
        if (result.status == SecretStore::Status::ok) {
            s.state = Secret::State::known;
            s.value = result.secret;
            // Signed out only because the keyring could not be read: now it can, and the
            // account is there.
            if (wasFailed && s.value && account == jwtAccount) {
                qCInfo(lcKeyring, "The keyring answers again and holds a session");
                notifyLoginStateChanged();
            }
        } else {
            s.state = Secret::State::failed;
            qCWarning(lcKeyring, "The keyring could not be read; signed out until it answers");
        }
    }
    wakeWaiting();
}

QCoro::Task<void> AuthStore::storeSecret(QString value, QString account)
{
    const quint64 generation = ++secret(account).generation;
    auto write = m_keyring->submit<SecretStore::Status>(
        true,
        [service = m_service, account, value](SecretStore& store) {
            return store.write(service, account, value);
        },
        SecretStore::Status::cancelled);
    const SecretStore::Status status = co_await whileAlive(this, std::move(write));
    if (status == SecretStore::Status::cancelled)
        throw CancellationError();
    noteKeyringStatus(status);
    if (status == SecretStore::Status::noService)
        throw AuthStoreError(AuthStoreError::Kind::noKeyring);
    if (status != SecretStore::Status::ok)
        throw AuthStoreError(AuthStoreError::Kind::keychainWriteFailed);
    if (account == jwtAccount)
        noteKeyringReadable(true);
    Secret& s = secret(account);
    if (s.generation != generation)
        throw CancellationError(); // a later write or a logout came in between and stands
    s.state = Secret::State::known;
    s.value = value;
    wakeWaiting();
}

void AuthStore::writeSecret(const QString& value, const QString& account)
{
    Secret& s = secret(account);
    ++s.generation;
    s.state = Secret::State::known;
    s.value = value;
    m_keyring->submit<SecretStore::Status>(
        true,
        [service = m_service, account, value](SecretStore& store) {
            return store.write(service, account, value);
        },
        SecretStore::Status::cancelled);
    wakeWaiting();
}

void AuthStore::deleteSecret(const QString& account)
{
    Secret& s = secret(account);
    ++s.generation;
    s.state = Secret::State::known;
    s.value.reset();
    m_keyring->submit<SecretStore::Status>(
        true, [service = m_service, account](SecretStore& store) { return store.remove(service, account); },
        SecretStore::Status::cancelled);
    wakeWaiting();
}

void AuthStore::closeKeyring(std::chrono::milliseconds grace)
{
    m_keyring->close(grace);
}

QString AuthStore::installId()
{
    const auto stored = m_defaults.value(kInstallIdKey);
    if (stored.typeId() == QMetaType::QString)
        return stored.toString();
    const auto id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    m_defaults.setValue(kInstallIdKey, id);
    return id;
}
