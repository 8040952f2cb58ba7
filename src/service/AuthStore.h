#pragma once

#include "platform/DescribedError.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

class SecretStore;
class UserDefaults;

// Raised when the keychain refuses the session token at sign-in: nobody is signed in then.
class AuthStoreError : public DescribedError {
public:
    enum class Kind { keychainWriteFailed };
    explicit AuthStoreError(Kind kind) : m_kind(kind) {}
    Kind kind() const { return m_kind; }
    QString description() const override;

private:
    Kind m_kind;
};

// The signed-in account. Being signed in means that the keychain holds the token of account
// "jwt"; the store keeps the token it last read or wrote in memory, so that no repaint or request
// waits on the keyring. Main thread only.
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
    ~AuthStore() override;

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

    // Keychain access through the memory copy.
    static std::optional<QString> keychainReadString(const QString& account);
    // False when the keychain refused the value; the previous state then stands.
    static bool keychainWriteString(const QString& value, const QString& account);
    static void keychainDelete(const QString& account);
    // True while a session token is stored.
    static bool isSignedIn() { return keychainReadString(jwtAccount).has_value(); }

    // The installation id: an upper-case UUID text created and stored on first use.
    static QString installId();

    // Emits loginStateDidChange() from the event loop, after the caller's whole sequence.
    void notifyLoginStateChanged();

    std::optional<QString> readSecret(const QString& account);
    bool writeSecret(const QString& value, const QString& account);
    void deleteSecret(const QString& account);

Q_SIGNALS:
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
    SecretStore& m_secrets;
    UserDefaults& m_defaults;
    QString m_service;
    std::optional<CachedUser> m_user;
    // What the keychain holds per account, once read or written.
    QHash<QString, std::optional<QString>> m_secretCache;
};
