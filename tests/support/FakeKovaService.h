#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QUrl>
#include <QUrlQuery>
#include <functional>
#include <memory>

class QSslCertificate;
class QSslKey;
class QTcpServer;
class QTcpSocket;

// A stand-in for the service: a real HTTP/1.1 server on 127.0.0.1 (a free port unless one is
// given) that answers every endpoint from a script and records every request. It speaks plain
// HTTP, or HTTPS with a certificate it is given (the same requests and replies inside TLS).
//
// Routes are matched by method and path (the target without its query). A route answers every
// request with its reply; queued replies answer the next requests first, one each. Unknown routes
// answer 404 {"error":"not_found"}.
//
// Replies can be JSON, any bytes with any status, a chunked stream (server-sent events) whose
// chunks go out at once, on a real interval, or one by one when the test releases them, a stall
// (the request is read and never answered) and a dropped connection.
class FakeKovaService : public QObject {
    Q_OBJECT
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    struct Request {
        QByteArray method;
        // The request target exactly as sent ("/api/me/usage?limit=50&cursor=a%26b").
        QByteArray target;
        Headers headers;
        QByteArray body;
        // The service's own time with the request, on the monotonic clock (CLOCK_MONOTONIC, in
        // microseconds): when the read that completed the request happened, and when a reply that
        // the socket then took whole was handed to it. 0 when there is no such moment
        // (a stream, a stall, a dropped connection, a reply the socket did not take at once).
        qint64 receivedAtUs = 0;
        qint64 answeredAtUs = 0;

        QByteArray path() const;
        QUrlQuery query() const;
        // First header of that name, compared without case; empty when absent.
        QByteArray header(const QByteArray& name) const;
        bool hasHeader(const QByteArray& name) const;
        // The body as a JSON object (empty when it is not one).
        QJsonObject json() const;
        // Method, target, headers, body and the service's times, for the executable's record (the
        // body as text when it is UTF-8, always in Base64 too).
        QJsonObject toJson() const;
    };

    struct Reply {
        enum class Action { respond, stall, drop };
        Action action = Action::respond;
        int status = 200;
        Headers headers;
        QByteArray body;
        // With streamed, the body goes out as these chunks with chunked transfer encoding.
        bool streamed = false;
        QList<QByteArray> chunks;
        // Real milliseconds between chunks (for the end-to-end service); 0: all at once.
        int chunkIntervalMs = 0;
        // Each chunk waits for releaseChunks().
        bool holdChunks = false;
        // What happens after the last chunk: the stream ends, stays open, or the connection drops
        // (closed, or reset with a TCP RST as by a crashed server or a middlebox).
        enum class StreamEnd { finish, stayOpen, drop, reset };
        StreamEnd streamEnd = StreamEnd::finish;
        // A reply of fixed length whose connection is reset (TCP RST) after this many bytes of
        // the body, or of the status line and headers; -1: the whole reply goes out.
        qsizetype resetAfter = -1;
        qsizetype resetInHeadAfter = -1;

        static Reply json(const QJsonValue& value, int status = 200);
        static Reply raw(const QByteArray& body, int status = 200,
                         const QByteArray& contentType = QByteArrayLiteral("text/plain; charset=utf-8"));
        static Reply empty(int status = 200);
        // A "text/event-stream" reply; each chunk is sent as given (include the line ends).
        static Reply events(const QList<QByteArray>& chunks, int status = 200);
        static Reply stall();
        static Reply drop();
        // Announces the whole body, sends its first `sent` bytes, then resets the connection.
        static Reply resetMidBody(const QByteArray& body, qsizetype sent, int status = 200);
        // Sends the first `sent` bytes of the status line and headers, then resets the connection.
        static Reply resetMidHead(qsizetype sent);
        // A reply described in JSON (the executable's script); see fakeservice/main.cpp.
        static std::optional<Reply> fromJson(const QJsonObject& route, QString* error = nullptr);
    };
    using Handler = std::function<Reply(const Request&)>;

    explicit FakeKovaService(QObject* parent = nullptr);
    ~FakeKovaService() override;

    bool listen(quint16 port = 0);
    // Listens for HTTPS with this certificate and key (the client must trust the certificate).
    bool listenTls(const QSslCertificate& certificate, const QSslKey& key, quint16 port = 0);
    quint16 port() const;
    // http://127.0.0.1:<port>, or https:// when it listens for HTTPS.
    QUrl baseUrl() const;

    void setReply(const QByteArray& method, const QByteArray& path, const Reply& reply);
    void setHandler(const QByteArray& method, const QByteArray& path, Handler handler);
    // Answers the next request of the route, before its fixed reply.
    void queueReply(const QByteArray& method, const QByteArray& path, const Reply& reply);
    void clearRoutes();
    // Plausible replies for every endpoint: a signed-in account, recognised text, translations,
    // empty preferences and word list, a short chat stream, feedback reports accepted up to the
    // daily limit and refused with 429 {"error":"report_daily_limit_reached"} after it, no
    // conversations (uploads and deletions of conversations answered 204).
    void installDefaultRoutes();
    static constexpr int reportDailyLimit = 5;

    QList<Request> requests() const { return m_requests; }
    QList<Request> requests(const QByteArray& method, const QByteArray& path) const;
    void clearRequests() { m_requests.clear(); }

    // Sends up to n held chunks of streams waiting for them; returns how many went out.
    int releaseChunks(int n = 1);
    int heldChunkCount() const;
    // Sockets connected now.
    int connectionCount() const;

Q_SIGNALS:
    // Every request, once its answer (if any) has been handed to the socket.
    void requestReceived(const FakeKovaService::Request& request);
    void chunkSent();

private:
    struct Connection;
    struct Route {
        std::optional<Reply> reply;
        Handler handler;
        QList<Reply> queued;
    };

    void onNewConnection();
    void onReadable(Connection* c);
    bool parseRequest(Connection* c);
    // Answers the request and notes when the answer went out in it.
    void respond(Connection* c, Request& request);
    static QByteArray head(const Reply& reply);
    void sendHead(Connection* c, const Reply& reply);
    void sendNextChunk(Connection* c);
    void finishStream(Connection* c);
    void closeConnection(Connection* c);
    // Resets the connection (RST) a moment after what was written went out.
    void resetConnection(Connection* c);
    Reply replyFor(const Request& request);

    bool listenOn(std::unique_ptr<QTcpServer> server, quint16 port);

    std::unique_ptr<QTcpServer> m_server;
    bool m_tls = false;
    QHash<QByteArray, Route> m_routes; // "METHOD path"
    QList<Request> m_requests;
    std::vector<std::unique_ptr<Connection>> m_connections;
};
