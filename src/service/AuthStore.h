#pragma once

#include "platform/SecretStore.h"
#include "service/AuthStoreError.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

class UserDefaults;

// The signed-in account. Being signed in means that the keychain holds the token of account
// "jwt"; the store keeps the token it last read or wrote in memory, so that no repaint, shortcut
// or request waits on the keyring. The keyring itself is reached from a worker thread of the
// store's own, one call after the other in the order they were asked for: it may take long (a
// prompt waits for the user), and the GUI thread never waits for it. The token is read once at
// construction; until that read has answered the store does not know whether anyone is signed in
// (isKeyringPending()). A read that failed is not taken as the last word: the next look-up asks
// the keyring again, and a token found then is announced as a sign-in. Main thread only.
class AuthStore : public QObject {
    Q_OBJECT
public:
    struct CachedUser {
        QString id;
        QString phone;
        std::optional<qint64> totalChars;
        std::optional<QString> latestClientVersion;
        std::optional<QString> minClientVersion;
        std::optional<QString> clientDownloadURL;
        std::optional<QStringList> warnings;

        bool operator==(const CachedUser&) const = default;

        // Optional fields that are nil are left out; "id" and "phone" are always written.
        QJsonObject toJson() const;
        // Needs "id" and "phone" as strings; an optional member that is present must have its type.
        static std::optional<CachedUser> fromJson(const QJsonObject& object);
    };

    enum class LogoutReason { userInitiated, sessionReplaced, sessionExpired, banned, tokenInvalid };
    Q_ENUM(LogoutReason)
    static QString reasonName(LogoutReason reason);

    static inline const QString jwtAccount = QStringLiteral("jwt");

    // `keychainService` is the keychain item's service (the application id).
    AuthStore(SecretStore& secrets, UserDefaults& defaults, QString keychainService,
              QObject* parent = nullptr);
    // Ends the waits (endWaits()), then closes the keyring with closeKeyring(quitGrace).
    ~AuthStore() override;

    // How long the quit waits for writes and deletions still on their way to the keyring.
    static constexpr std::chrono::milliseconds quitGrace{2000};

    // The store the application installed.
    static AuthStore& shared();

    const std::optional<CachedUser>& user() const { return m_user; }
    // Signals userChanged() only on a real change.
    void setUser(std::optional<CachedUser> user);
    void persistUser();

    // Steps in this order: token deleted, loginStateDidChange(), user cleared, cached record
    // removed, loggedOut() (the clean-up), sessionReplaced() unless the user asked. The signals are
    // delivered from the event loop after the whole sequence, so every receiver sees the new state.
    void logout(LogoutReason reason);

    // The one answer to "is somebody signed in": a session token is held, in memory
    // (readSecret(jwtAccount)). Never waits: while the keyring has not answered yet the token is
    // not known, and that counts as not signed in (isKeyringPending() tells the two apart).
    bool isSignedIn() { return readSecret(jwtAccount).has_value(); }

    // The installation id: an upper-case UUID text created and stored on first use.
    QString installId();

    // Emits loginStateDidChange() from the event loop, after the caller's whole sequence.
    void notifyLoginStateChanged();

    // The value in memory; nullopt when there is none or it is not known yet. Never waits: an
    // account not read yet, or whose last read failed, is read in the background.
    std::optional<QString> readSecret(const QString& account);
    // True until the keyring has answered the first read of the account (it may be prompting).
    bool isKeyringPending(const QString& account = jwtAccount);
    // Resolves once the keyring has answered for the account (at once when it has), then returns
    // what readSecret() returns. Throws CancellationError once endWaits() was called and the
    // keyring has still not answered.
    QCoro::Task<std::optional<QString>> secretWhenKnown(QString account = jwtAccount);
    // At quit: every task still waiting for the keyring's first answer (it may never come while a
    // prompt is open) ends now with CancellationError, while what it refers to is alive; later
    // waits end at once.
    void endWaits();
    // Stores the value in the keyring and, once the keyring has kept it, in memory. Throws
    // AuthStoreError when the keyring does not keep it (the previous state stands), and
    // CancellationError when a later write or a deletion overtook it.
    QCoro::Task<void> storeSecret(QString value, QString account);
    // The value in memory at once, the keyring behind it (its refusal is only logged).
    void writeSecret(const QString& value, const QString& account);
    // Gone from memory at once, from the keyring behind it.
    void deleteSecret(const QString& account);

    // Waits up to `grace` for the writes and deletions on their way to the keyring, then ends
    // whatever still waits on it (an open prompt) and stops the worker. The store then keeps to
    // its memory. Called at quit; blocks for at most `grace` and the moment a cancelled call takes.
    void closeKeyring(std::chrono::milliseconds grace);

    // The keyring's last answer was that there is no Secret Service on this desktop: a sign-in
    // cannot be kept.
    bool isKeyringAbsent() const { return m_keyringAbsent; }
    // The keyring is there but its last answer to a read of the account was a refusal (locked, a
    // dismissed prompt): whoever was signed in looks signed out until it answers.
    bool isKeyringUnreadable() const { return m_keyringUnreadable; }

Q_SIGNALS:
    void keyringAbsentChanged(bool absent);
    void keyringUnreadableChanged(bool unreadable);
    void userChanged();
    // "KovaAuthStoreLoginStateDidChange": somebody signed in or out.
    void loginStateDidChange();
    // "KovaAuthStoreSessionReplaced": a logout the user did not ask for; `reason` is the
    // LogoutReason's name ("sessionReplaced", "banned", ...).
    void sessionReplaced(const QString& reason);
    // The logout's clean-up step: the synchronised preferences and the per-user stores let go of
    // the signed-out account (the application connects it).
    void loggedOut();

private:
    struct Secret {
        enum class State { unknown, known, failed };
        State state = State::unknown;
        std::optional<QString> value;
        // Bumped by every write and deletion: an answer to a read asked for before is stale.
        quint64 generation = 0;
        bool reading = false;
    };
    class Keyring;
    // Suspends a coroutine until the next change of the memory copy.
    struct ChangeAwaiter {
        AuthStore* store;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { store->m_waiting.push_back(handle); }
        void await_resume() const noexcept {}
    };

    Secret& secret(const QString& account);
    void noteKeyringStatus(SecretStore::Status status);
    void noteKeyringReadable(bool readable);
    void startRead(const QString& account);
    // Resumes the coroutines waiting for a change, from the event loop.
    void wakeWaiting();
    void applyRead(const QString& account, quint64 generation, const SecretStore::ReadResult& result);
    QCoro::Task<void> readInBackground(QString account, quint64 generation);

    UserDefaults& m_defaults;
    QString m_service;
    std::optional<CachedUser> m_user;
    // What the keychain holds per account, as far as the store knows.
    QHash<QString, Secret> m_memory;
    std::unique_ptr<Keyring> m_keyring;
    std::vector<std::coroutine_handle<>> m_waiting;
    bool m_wakeQueued = false;
    bool m_keyringAbsent = false;
    bool m_keyringUnreadable = false;
    bool m_waitsEnded = false;
};
