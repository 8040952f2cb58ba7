#pragma once

#include "foundation/StoredChatSession.h"
#include "platform/CancellationToken.h"
#include "platform/DescribedError.h"
#include "service/AuthStore.h"
#include "service/KovaAPIError.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QNetworkRequest>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <chrono>
#include <functional>
#include <optional>

class Clock;
class ClientUpdatePresenter;
class HttpTransfer;
class QIODevice;
class QNetworkAccessManager;
class ServiceConnection;

// The only road to the service: one request frame, one status and error mapping, every endpoint.
// Every call is a coroutine on the main thread that returns its result or throws; cancelling its
// token aborts the transfer and throws CancellationError. Nothing is retried or cached. The
// application builds one and hands it to every class that calls the service; it must outlive
// every call it started.
class KovaAPI {
public:
    // The account store gives the session token and takes the account a call changes or ends;
    // the connection says where the service is and carries the transfers; the presenter stops a
    // client the service no longer accepts after an account refresh.
    KovaAPI(AuthStore& authStore, ServiceConnection& connection, ClientUpdatePresenter& upgrades);
    KovaAPI(const KovaAPI&) = delete;
    KovaAPI& operator=(const KovaAPI&) = delete;

    using Timeout = std::chrono::milliseconds;

    // No token is stored (thrown before any traffic), or the service answered 401 or 403.
    class Unauthorized : public DescribedError {
    public:
        QString description() const override;
    };

    // Failure of the streamed chat reply; userMessage is shown unchanged.
    class ChatStreamError : public DescribedError {
    public:
        explicit ChatStreamError(QString message) : userMessage(std::move(message)) {}
        QString description() const override { return userMessage; }
        QString userMessage;
    };

    struct DictionaryEntry {
        QString id;
        QString word;
        bool operator==(const DictionaryEntry&) const = default;
    };
    struct UsageEntry {
        QString id;
        QString kind;
        qint64 charsOut = 0;
        qint64 audioSec = 0;
        QString createdAt;
        bool operator==(const UsageEntry&) const = default;
    };
    struct UsagePage {
        QList<UsageEntry> items;
        std::optional<QString> nextCursor;
    };

    // --- where the service is (the connection) ---
    // The API host; empty when the configured one was refused (every call then throws
    // KovaAPIError::invalidResponse).
    QUrl baseURL() const;
    // The web host; the same rule.
    QUrl webURL() const;
    // https, or plain http to this computer only.
    static bool isAllowedServiceAddress(const QUrl& url);
    // The short version of the application, "0.0.0" when it has none.
    QString clientVersion() const;
    // The one network access manager of the process.
    QNetworkAccessManager& network();
    // The clock of the idle time-outs.
    Clock& clock() const;

    // --- the request frame ---
    struct Request {
        QNetworkRequest request;
        QByteArray method;
        QByteArray body;
        Timeout timeout{60000};
        // Sent with the session token; send() adds it.
        bool authed = false;
        // The session token the request carries; none for an unauthenticated one.
        std::optional<QString> bearer;
        // Called once, when the whole body has been handed to the connection.
        std::function<void()> whenSent;
        // The most the answer's body may bring; none for the transfer's default.
        std::optional<qint64> maxBodyBytes;
    };
    // Builds a request: path resolved against baseURL() (invalidResponse when no address results),
    // the common headers and the body as compact JSON. The token of an authenticated one is added
    // when it is sent.
    Request makeRequest(const QByteArray& method, const QString& path, Timeout timeout, bool authed,
                        const std::optional<QJsonObject>& body = std::nullopt);
    // Sends a request and returns the body of a 2xx answer. An authenticated request carries the
    // stored token, read once the keyring has answered at start-up; with none it throws
    // Unauthorized and nothing is sent. 401/403 throw Unauthorized, after
    // logging the account out when the rejected token is the one stored now; other statuses throw httpError;
    // a failed transfer throws networkUnavailable; cancellation throws CancellationError.
    QCoro::Task<QByteArray> send(Request request, CancellationToken token = CancellationToken::none());
    QCoro::Task<QByteArray> postJSON(QString path, QJsonObject body, Timeout timeout, bool authed,
                                     CancellationToken token = CancellationToken::none());
    QCoro::Task<QByteArray> getJSON(QString path, Timeout timeout, bool authed,
                                    CancellationToken token = CancellationToken::none());
    // A text of the service as the program inserts, shows and stores it: without NUL and the other
    // C0 controls but tab, line feed and carriage return, which would cut it in one of those
    // places and not another, or act on a terminal it is pasted into.
    static QString plainText(const QString& text);
    // Authenticated POST whose reply is an object with the text "text"; returns it as plainText().
    QCoro::Task<QString> postForText(QString path, QJsonObject body, Timeout timeout,
                                     CancellationToken token = CancellationToken::none());
    // The same for a request already made, such as one whose body was written as JSON directly.
    QCoro::Task<QString> sendForText(Request request, CancellationToken token = CancellationToken::none());

    // --- streamed chat reply ---
    // Sends the conversation and calls onDelta with every piece of the reply as it arrives. Returns
    // when the reply is complete.
    QCoro::Task<void> chatStream(QJsonArray messages, std::function<void(const QString&)> onDelta,
                                 CancellationToken token = CancellationToken::none());

    // --- account data ---
    // The account's "prefs" object, or nullopt when the reply holds none.
    QCoro::Task<std::optional<QJsonObject>>
    fetchPreferences(CancellationToken token = CancellationToken::none());
    QCoro::Task<void> updatePreferences(QJsonObject prefs,
                                        CancellationToken token = CancellationToken::none());
    QCoro::Task<QList<DictionaryEntry>> fetchDictionary(CancellationToken token = CancellationToken::none());
    QCoro::Task<void> replaceDictionary(QStringList words,
                                        CancellationToken token = CancellationToken::none());
    QCoro::Task<UsagePage> fetchUsage(std::optional<QString> cursor, int limit,
                                      CancellationToken token = CancellationToken::none());
    QCoro::Task<QString> issueWebTicket(CancellationToken token = CancellationToken::none());

    // --- conversations ---
    // The list of every conversation is the one reply that grows with the account's history (a
    // heavy user's replies run to a hundred megabytes); it may bring this much, 64 times any other
    // reply. What is larger fails with ResponseTooLargeError. Twice the size of the conversation
    // file (ChatSessionsStore::maxFileBytes): whatever a computer keeps comes back to another
    // whole, also when the service writes the same text in more bytes (escaped), and with it the
    // replies that reached the service once the file was full.
    static constexpr qint64 chatSessionsMaxBodyBytes = 256 * 1024 * 1024;
    // The reply that lists every conversation of the account, its body as it came, taken into a
    // buffer of its own size as it arrives. The caller decodes it with decodeChatSessions() on a
    // worker: a list of this size takes long enough to stall the window.
    QCoro::Task<QByteArray> fetchChatSessionsBody(CancellationToken token = CancellationToken::none());
    // The list reply's body decoded (any thread) into the conversations in the service's order,
    // one row at a time: no document of the whole list is built. A row equal to a record of
    // `known` (by its id) comes back as that record, sharing its text, so that a list pulled again
    // is not held twice.
    static QList<StoredChatSession> decodeChatSessions(QIODevice& body,
                                                       const QHash<QUuid, StoredChatSession>& known = {});
    // The largest list reply read; tests set a small one.
    void setChatSessionsMaxBodyBytes(qint64 bytes) { m_chatSessionsMaxBodyBytes = bytes; }
    QCoro::Task<void> upsertChatSession(StoredChatSession session,
                                        CancellationToken token = CancellationToken::none());
    QCoro::Task<void> deleteChatSession(QUuid id, CancellationToken token = CancellationToken::none());
    // UTC with milliseconds and "Z".
    static QString formatChatDate(const QDateTime& date);
    // An internet date-time with or without fractional seconds, "Z" or an offset, whose UTC year
    // is 1 to 9999 (what formatChatDate writes and this reads back); nullopt otherwise.
    static std::optional<QDateTime> parseChatDate(const QString& text);
    static std::optional<StoredChatSession> decodeStoredSession(const QJsonObject& row);

    // --- sign-in and account refresh ---
    // Verifies the SMS code, stores the token and a first account record. Throws
    // AuthStoreError when the keychain refuses the token: nobody is signed in then.
    QCoro::Task<AuthStore::CachedUser> authVerifyCode(QString phone, QString code, QString installId,
                                                      std::optional<QString> deviceName,
                                                      CancellationToken token = CancellationToken::none());
    // Fetches "/api/me" and replaces the cached record, then runs the minimum-version check. When
    // the account was logged out or replaced meanwhile the reply is dropped (CancellationError).
    QCoro::Task<AuthStore::CachedUser> refreshMe(CancellationToken token = CancellationToken::none());
    // refreshMe() without anybody waiting for it: returns at once. A failed refresh changes
    // nothing (whoever shows the account shows what the store has) and is only logged.
    void refreshAccountInBackground(CancellationToken token = CancellationToken::none());
    // First three characters, "****", last four; shorter than seven stays whole.
    static QString maskPhone(const QString& phone);

    // --- helpers shared with the callers ---
    // Percent-encodes a query (or fragment) value: what RFC 3986 allows in a query stays, except
    // "&", "=" and "+".
    static QByteArray percentEncodeQueryValue(const QString& value);
    // JSON whose top level is an object or an array; JSONError otherwise.
    static QJsonDocument parseJSON(const QByteArray& body);
    // The logout reason the "error" code of a rejected call's body selects.
    static AuthStore::LogoutReason logoutReason(const QByteArray& body);
    // At most this many bytes of a rejected streamed body are read.
    static constexpr qsizetype rejectedBodyCap = 16385;

private:
    // The session token of an authenticated request, once the keyring has answered; Unauthorized
    // when none is stored.
    QCoro::Task<QString> sessionToken();
    QCoro::Task<QByteArray> collectBody(HttpTransfer& transfer);
    // The task of refreshAccountInBackground().
    QCoro::Task<void> refreshAccountLoggingFailure(CancellationToken token);
    // Sends a request on the one network access manager, on connections that do not wait for
    // acknowledgements before the rest of a request (TcpNoDelay).
    QNetworkReply* startTransfer(const Request& request);
    // networkUnavailable for a failed transfer; "not connected" when the system knows it is
    // offline (Qt then reports a host not found, a refused connection or a time-out).
    KovaAPIError transferFailed(QNetworkReply::NetworkError code);
    // A rejection ends the session only when it rejects the current token: a late answer to a
    // request of an earlier session, or to one that carried no token, leaves the account alone.
    void onTokenRejected(const std::optional<QString>& bearer, const QByteArray& body);

    AuthStore& m_authStore;
    ServiceConnection& m_connection;
    ClientUpdatePresenter& m_upgrades;
    qint64 m_chatSessionsMaxBodyBytes = chatSessionsMaxBodyBytes;
};
