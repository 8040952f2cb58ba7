#include "FakeKovaService.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <ctime>
#include <sys/socket.h>

struct FakeKovaService::Connection {
    // A QPointer, so it reads null once Qt deletes the socket; every path checks it before
    // writing.
    QPointer<QTcpSocket> socket;
    QByteArray buffer;
    // A reply still going out (a stream, a stall); later requests on the socket wait for it.
    bool busy = false;
    // A copy of the streamed reply; nextChunk is the index of the next chunk to send.
    Reply stream;
    int nextChunk = 0;
    std::unique_ptr<QTimer> timer;
    // When the last read from the socket happened (monotonic microseconds).
    qint64 readAtUs = 0;
};

namespace {

qint64 monotonicUs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Microseconds on the monotonic clock, unaffected by wall-clock changes. Example: 2 s and
    // 500000 ns give 2000500.
    return qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    // Codes not listed get the generic phrase; clients go by the number.
    default:
        return "Status";
    }
}

QByteArray routeKey(const QByteArray& method, const QByteArray& path)
{
    // Example: "post" and "/x" give "POST /x". The method is upper-cased so routes match in any
    // case, while the path keeps its case.
    return method.toUpper() + ' ' + path;
}

// Requests whose path starts with this are answered but not recorded in m_requests.
const QByteArray kControlPrefix = "/__fake/";

} // namespace

// --- Request ---

QByteArray FakeKovaService::Request::path() const
{
    const auto q = target.indexOf('?');
    // Example: "/a?b=1" gives "/a".
    return q < 0 ? target : target.left(q);
}

QUrlQuery FakeKovaService::Request::query() const
{
    const auto q = target.indexOf('?');
    return q < 0 ? QUrlQuery() : QUrlQuery(QString::fromUtf8(target.mid(q + 1)));
}

QByteArray FakeKovaService::Request::header(const QByteArray& name) const
{
    // Matches names case-insensitively and takes the first match. A missing header gives an empty
    // array, like an empty one; hasHeader() tells the two apart.
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

bool FakeKovaService::Request::hasHeader(const QByteArray& name) const
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QJsonObject FakeKovaService::Request::json() const
{
    // A body that is not a JSON object gives an empty object.
    return QJsonDocument::fromJson(body).object();
}

QJsonObject FakeKovaService::Request::toJson() const
{
    QJsonArray headerList;
    for (const auto& [key, value] : headers)
        headerList.append(QJsonArray{QString::fromLatin1(key), QString::fromLatin1(value)});
    QJsonObject o{{QStringLiteral("method"), QString::fromLatin1(method)},
                  {QStringLiteral("target"), QString::fromLatin1(target)},
                  {QStringLiteral("headers"), headerList},
                  {QStringLiteral("bodyBase64"), QString::fromLatin1(body.toBase64())}};
    // "body" is included only when the whole body decodes as UTF-8; "bodyBase64" is always there.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body);
    if (!decoder.hasError())
        o.insert(QStringLiteral("body"), text);
    // Zero means the time was never stamped, so the field is left out.
    if (receivedAtUs > 0)
        o.insert(QStringLiteral("receivedAtUs"), double(receivedAtUs));
    if (answeredAtUs > 0)
        o.insert(QStringLiteral("answeredAtUs"), double(answeredAtUs));
    return o;
}

// --- Reply ---

FakeKovaService::Reply FakeKovaService::Reply::json(const QJsonValue& value, int status)
{
    QByteArray body;
    // QJsonDocument holds only objects and arrays, so a lone value is wrapped in an array and the
    // brackets are cut off. Example: "hi" becomes ["hi"], then "hi" with its quotes.
    if (value.isObject())
        body = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    else if (value.isArray())
        body = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    else // a lone value: write it as the JSON text it is
        body = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    return raw(body, status, "application/json");
}

FakeKovaService::Reply FakeKovaService::Reply::raw(const QByteArray& body, int status,
                                                   const QByteArray& contentType)
{
    Reply r;
    r.status = status;
    r.body = body;
    // An empty content type leaves out the header, as empty() needs.
    if (!contentType.isEmpty())
        r.headers.append({"Content-Type", contentType});
    return r;
}

FakeKovaService::Reply FakeKovaService::Reply::empty(int status)
{
    return raw({}, status, {});
}

FakeKovaService::Reply FakeKovaService::Reply::events(const QList<QByteArray>& chunks, int status)
{
    Reply r = raw({}, status, "text/event-stream");
    r.headers.append({QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache")});
    // For a streamed reply the body is not sent; head() writes chunked Transfer-Encoding in place
    // of Content-Length.
    r.streamed = true;
    r.chunks = chunks;
    return r;
}

FakeKovaService::Reply FakeKovaService::Reply::resetMidBody(const QByteArray& body, qsizetype sent,
                                                            int status)
{
    Reply r = raw(body, status, "application/json");
    // resetAfter counts the body bytes sent before the connection is reset.
    r.resetAfter = sent;
    return r;
}

FakeKovaService::Reply FakeKovaService::Reply::resetMidHead(qsizetype sent)
{
    Reply r = json(QJsonObject{{QStringLiteral("ok"), true}});
    // resetInHeadAfter counts bytes of the head, so the cut falls inside the status line or
    // headers.
    r.resetInHeadAfter = sent;
    return r;
}

FakeKovaService::Reply FakeKovaService::Reply::stall()
{
    Reply r;
    r.action = Action::stall;
    return r;
}

FakeKovaService::Reply FakeKovaService::Reply::drop()
{
    Reply r;
    r.action = Action::drop;
    return r;
}

std::optional<FakeKovaService::Reply> FakeKovaService::Reply::fromJson(const QJsonObject& route,
                                                                       QString* error)
{
    auto fail = [&](const QString& why) -> std::optional<Reply> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // Defaults to 200. Stall and drop replies ignore it.
    const int status = route.value(QStringLiteral("status")).toInt(200);
    Reply r;
    const auto action = route.value(QStringLiteral("action")).toString();
    // The action is checked first, so a stall or drop ignores every other key. An unknown action
    // fails, with the message in *error when given.
    if (action == QLatin1String("stall"))
        return stall();
    if (action == QLatin1String("drop"))
        return drop();
    if (!action.isEmpty())
        return fail(QStringLiteral("unknown action \"%1\"").arg(action));
    // Precedence: json, then events, then bodyBase64, then body. With none of them the reply is an
    // empty text/plain body.
    if (route.contains(QStringLiteral("json"))) {
        r = json(route.value(QStringLiteral("json")), status);
    } else if (route.contains(QStringLiteral("events")) || route.contains(QStringLiteral("eventsBase64"))) {
        QList<QByteArray> chunks;
        // With both keys present, the text chunks come first, then the decoded ones.
        for (const auto& e : route.value(QStringLiteral("events")).toArray())
            chunks.append(e.toString().toUtf8());
        // Bytes as they are, so that a chunk can end inside a character.
        for (const auto& e : route.value(QStringLiteral("eventsBase64")).toArray())
            chunks.append(QByteArray::fromBase64(e.toString().toLatin1()));
        r = events(chunks, status);
        // Zero means every chunk goes out at once.
        r.chunkIntervalMs = route.value(QStringLiteral("chunkIntervalMs")).toInt(0);
    } else if (route.contains(QStringLiteral("bodyBase64"))) {
        r = raw(QByteArray::fromBase64(route.value(QStringLiteral("bodyBase64")).toString().toLatin1()),
                status,
                route.value(QStringLiteral("contentType"))
                    .toString(QStringLiteral("application/octet-stream"))
                    .toLatin1());
    } else {
        r = raw(route.value(QStringLiteral("body")).toString().toUtf8(), status,
                route.value(QStringLiteral("contentType"))
                    .toString(QStringLiteral("text/plain; charset=utf-8"))
                    .toLatin1());
    }
    // These come after the Content-Type header, so a Content-Type named here makes a second such
    // header.
    const auto headers = route.value(QStringLiteral("headers")).toObject();
    for (auto it = headers.begin(); it != headers.end(); ++it)
        r.headers.append({it.key().toLatin1(), it.value().toString().toLatin1()});
    return r;
}

// --- server ---

FakeKovaService::FakeKovaService(QObject* parent) : QObject(parent) {}

FakeKovaService::~FakeKovaService()
{
    // Aborted so no socket stays connected after the service is gone.
    for (auto& c : m_connections)
        if (c->socket)
            c->socket->abort();
}

bool FakeKovaService::listen(quint16 port)
{
    // m_tls sets the scheme that baseUrl() reports.
    m_tls = false;
    return listenOn(std::make_unique<QTcpServer>(), port);
}

bool FakeKovaService::listenTls(const QSslCertificate& certificate, const QSslKey& key, quint16 port)
{
    auto server = std::make_unique<QSslServer>();
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificate);
    configuration.setPrivateKey(key);
    // Clients are not asked for a certificate; HTTP/1.1 only, as the service speaks it.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    // An empty next-protocol list, so no other protocol is offered during the handshake.
    configuration.setAllowedNextProtocols({});
    server->setSslConfiguration(configuration);
    m_tls = true;
    return listenOn(std::move(server), port);
}

bool FakeKovaService::listenOn(std::unique_ptr<QTcpServer> server, quint16 port)
{
    m_server = std::move(server);
    // A plain connection is taken at once; an encrypted one once its handshake is done (the
    // server says so with the second signal only).
    connect(m_server.get(), &QTcpServer::newConnection, this, &FakeKovaService::onNewConnection);
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, &FakeKovaService::onNewConnection);
    // Binds to the loopback address only. Port 0 lets the system pick a free port, read back with
    // port().
    return m_server->listen(QHostAddress::LocalHost, port);
}

quint16 FakeKovaService::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

QUrl FakeKovaService::baseUrl() const
{
    // Matches the loopback address that listen() binds.
    return QUrl(QStringLiteral("%1://127.0.0.1:%2")
                    .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
                    .arg(port()));
}

void FakeKovaService::setReply(const QByteArray& method, const QByteArray& path, const Reply& reply)
{
    // operator[] creates the route if needed. Setting a reply clears any handler, and setHandler()
    // clears any reply; queued replies are kept in both cases.
    auto& route = m_routes[routeKey(method, path)];
    route.reply = reply;
    route.handler = nullptr;
}

void FakeKovaService::setHandler(const QByteArray& method, const QByteArray& path, Handler handler)
{
    auto& route = m_routes[routeKey(method, path)];
    route.reply.reset();
    route.handler = std::move(handler);
}

void FakeKovaService::queueReply(const QByteArray& method, const QByteArray& path, const Reply& reply)
{
    // Queued replies are used first in, first out, ahead of the route's fixed reply or handler.
    m_routes[routeKey(method, path)].queued.append(reply);
}

void FakeKovaService::clearRoutes()
{
    m_routes.clear();
}

QList<FakeKovaService::Request> FakeKovaService::requests(const QByteArray& method,
                                                          const QByteArray& path) const
{
    QList<Request> matching;
    // The method must match exactly, with no upper-casing as routes do; the path is compared
    // without its query.
    for (const auto& r : m_requests)
        if (r.method == method && r.path() == path)
            matching.append(r);
    return matching;
}

void FakeKovaService::installDefaultRoutes()
{
    const QJsonObject user{{QStringLiteral("id"), QStringLiteral("user-1")},
                           {QStringLiteral("phone"), QStringLiteral("13800138000")}};
    setReply("POST", "/api/auth/sms/send", Reply::json(QJsonObject{{QStringLiteral("ok"), true}}));
    setReply("POST", "/api/auth/sms/verify",
             Reply::json(QJsonObject{{QStringLiteral("token"), QStringLiteral("fake-token")},
                                     {QStringLiteral("user"), user}}));
    setReply(
        "GET", "/api/me",
        Reply::json(QJsonObject{{QStringLiteral("user"), user},
                                {QStringLiteral("usage"), QJsonObject{{QStringLiteral("totalChars"), 0}}},
                                {QStringLiteral("warnings"), QJsonArray()}}));
    setReply("POST", "/api/asr/transcribe",
             Reply::json(QJsonObject{{QStringLiteral("text"), QStringLiteral("你好世界")}}));
    // Enhancement hands the text back unchanged.
    setHandler("POST", "/api/llm/enhance", [](const Request& r) {
        return Reply::json(QJsonObject{{QStringLiteral("text"), r.json().value(QStringLiteral("text"))}});
    });
    setReply("POST", "/api/llm/translate",
             Reply::json(QJsonObject{{QStringLiteral("text"), QStringLiteral("Hello world")}}));
    setReply("POST", "/api/llm/rewrite",
             Reply::json(QJsonObject{{QStringLiteral("text"), QStringLiteral("Rewritten text")}}));
    setReply("POST", "/api/llm/chat",
             Reply::events({"data: {\"delta\":\"Hello\"}\n\n", "data: {\"delta\":\" there\"}\n\n",
                            "data: [DONE]\n\n"}));
    setReply("GET", "/api/me/preferences",
             Reply::json(QJsonObject{{QStringLiteral("prefs"), QJsonObject()}}));
    setReply("PUT", "/api/me/preferences", Reply::json(QJsonObject{{QStringLiteral("ok"), true}}));
    setReply("GET", "/api/me/dictionary",
             Reply::json(QJsonObject{{QStringLiteral("entries"), QJsonArray()}}));
    setReply("PUT", "/api/me/dictionary", Reply::json(QJsonObject{{QStringLiteral("ok"), true}}));
    setReply("GET", "/api/me/usage", Reply::json(QJsonObject{{QStringLiteral("items"), QJsonArray()}}));
    setReply("POST", "/api/me/web-ticket",
             Reply::json(QJsonObject{{QStringLiteral("ticket"), QStringLiteral("ticket-1")}}));
    setReply("GET", "/api/me/chat/sessions",
             Reply::json(QJsonObject{{QStringLiteral("sessions"), QJsonArray()}}));
    // Feedback reports: five a day per account (per token here), then refused until the next day.
    auto reportsByDay = std::make_shared<QHash<QByteArray, int>>();
    setHandler("POST", "/api/me/report", [reportsByDay](const Request& r) {
        const QByteArray key =
            r.header("Authorization") + ' ' + QDate::currentDate().toString(Qt::ISODate).toLatin1();
        if (++(*reportsByDay)[key] > reportDailyLimit)
            return Reply::json(
                QJsonObject{{QStringLiteral("error"), QStringLiteral("report_daily_limit_reached")}}, 429);
        return Reply::json(QJsonObject{{QStringLiteral("ok"), true}});
    });
    // Conversations are taken and deleted without a body.
    setReply("PUT", "/api/me/chat/sessions/*", Reply::empty(204));
    setReply("DELETE", "/api/me/chat/sessions/*", Reply::empty(204));
}

FakeKovaService::Reply FakeKovaService::replyFor(const Request& request)
{
    // An exact method-and-path match is tried first.
    auto it = m_routes.find(routeKey(request.method, request.path()));
    if (it == m_routes.end()) {
        // Conversation ids and other trailing path parts: a route may end in "/*".
        const auto path = request.path();
        for (auto r = m_routes.begin(); r != m_routes.end(); ++r) {
            const auto& key = r.key();
            if (key.endsWith("/*") && routeKey(request.method, path).startsWith(key.chopped(1))) {
                it = r;
                break;
            }
        }
    }
    if (it == m_routes.end())
        return Reply::json(QJsonObject{{QStringLiteral("error"), QStringLiteral("not_found")}}, 404);
    // A queued reply is used once and removed.
    if (!it->queued.isEmpty())
        return it->queued.takeFirst();
    if (it->handler)
        return it->handler(request);
    return *it->reply;
}

void FakeKovaService::onNewConnection()
{
    // Loops because several connections may wait, and both signals can fire for one connection; a
    // later call then finds none and does nothing.
    while (auto* socket = m_server->nextPendingConnection()) {
        auto c = std::make_unique<Connection>();
        c->socket = socket;
        // A raw pointer is safe to capture because the record stays in m_connections after the
        // socket closes.
        auto* raw = c.get();
        connect(socket, &QTcpSocket::readyRead, this, [this, raw] { onReadable(raw); });
        connect(socket, &QTcpSocket::disconnected, this, [this, raw] { closeConnection(raw); });
        m_connections.push_back(std::move(c));
    }
}

void FakeKovaService::closeConnection(Connection* c)
{
    if (c->socket) {
        // Cuts the socket's signals to this object, so a late readyRead or disconnected does not
        // reach a closed record.
        c->socket->disconnect(this);
        c->socket->deleteLater();
    }
    c->socket = nullptr;
    c->timer.reset();
    // Kept in the list until the server goes (a held stream may still look at it).
}

void FakeKovaService::resetConnection(Connection* c)
{
    // The client may be gone already, or go while the socket writes (the socket then closes
    // itself): nothing is left to reset.
    if (!c->socket)
        return;
    // Flushing can end in disconnected, which nulls the socket through closeConnection(); hence
    // the second check.
    c->socket->flush();
    if (!c->socket)
        return;
    // A moment for the client to read what was sent, so that the reset comes in the middle of
    // the reply rather than before it.
    QTimer::singleShot(50, c->socket, [this, c] {
        if (!c->socket)
            return;
        // Closing with a zero linger time sends RST instead of FIN.
        const linger reset{1, 0};
        ::setsockopt(int(c->socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        c->socket->abort();
        closeConnection(c);
    });
}

int FakeKovaService::connectionCount() const
{
    int n = 0;
    for (const auto& c : m_connections)
        if (c->socket && c->socket->state() == QAbstractSocket::ConnectedState)
            ++n;
    return n;
}

void FakeKovaService::onReadable(Connection* c)
{
    if (!c->socket)
        return;
    // Every request parsed from this read gets its time, so a request that came in over several
    // reads carries the time of the last one.
    c->readAtUs = monotonicUs();
    c->buffer.append(c->socket->readAll());
    // Parses pipelined requests until one is incomplete, a reply makes the connection busy, or the
    // socket goes.
    while (!c->busy && c->socket && parseRequest(c)) {
    }
}

bool FakeKovaService::parseRequest(Connection* c)
{
    const auto headEnd = c->buffer.indexOf("\r\n\r\n");
    // An incomplete head leaves the buffer as it is for the next read.
    if (headEnd < 0)
        return false;
    // Split on LF only; trimmed() then removes the CR.
    const auto lines = c->buffer.left(headEnd).split('\n');
    const auto requestLine = lines.value(0).trimmed().split(' ');
    Request request;
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const auto line = lines.at(i).trimmed();
        const auto colon = line.indexOf(':');
        // Lines without a name before the colon are skipped.
        if (colon > 0)
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    qsizetype consumed = headEnd + 4;
    // Chunk sizes are hex, and extensions after ';' are ignored. Example:
    // "5\r\nhello\r\n0\r\n\r\n" gives the body "hello".
    if (request.header("Transfer-Encoding").toLower().contains("chunked")) {
        QByteArray body;
        qsizetype pos = consumed;
        for (;;) {
            const auto lineEnd = c->buffer.indexOf("\r\n", pos);
            if (lineEnd < 0)
                return false;
            bool ok = false;
            const auto size =
                c->buffer.mid(pos, lineEnd - pos).split(';').value(0).trimmed().toLongLong(&ok, 16);
            if (!ok)
                return false;
            pos = lineEnd + 2;
            if (size == 0) {
                const auto trailerEnd = c->buffer.indexOf("\r\n", pos);
                if (trailerEnd < 0)
                    return false;
                pos = trailerEnd + 2;
                break;
            }
            // Waits for the chunk's data and the CRLF after it to arrive in full.
            if (c->buffer.size() < pos + size + 2)
                return false;
            body.append(c->buffer.mid(pos, size));
            pos += size + 2;
        }
        request.body = body;
        consumed = pos;
    } else {
        // A missing Content-Length reads as 0, so the request has no body.
        const qsizetype length = request.header("Content-Length").toLongLong();
        if (c->buffer.size() < consumed + length)
            return false;
        request.body = c->buffer.mid(consumed, length);
        consumed += length;
    }
    // Bytes are taken from the buffer only once the whole request is in.
    c->buffer.remove(0, consumed);
    request.receivedAtUs = c->readAtUs;
    const bool recorded = !request.path().startsWith(kControlPrefix);
    if (recorded)
        m_requests.append(request);
    // Answered first, announced after: whatever listens (the request log of the stand-alone
    // service) does not count as the service's time.
    respond(c, request);
    // last() is this request, since only parseRequest() appends to m_requests.
    if (recorded && request.answeredAtUs > 0)
        m_requests.last().answeredAtUs = request.answeredAtUs;
    Q_EMIT requestReceived(request);
    return true;
}

QByteArray FakeKovaService::head(const Reply& reply)
{
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    for (const auto& [key, value] : reply.headers)
        head += key + ": " + value + "\r\n";
    // The framing header comes after the reply's own headers.
    if (reply.streamed)
        head += "Transfer-Encoding: chunked\r\n";
    else
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    head += "\r\n";
    return head;
}

void FakeKovaService::sendHead(Connection* c, const Reply& reply)
{
    c->socket->write(head(reply));
}

void FakeKovaService::respond(Connection* c, Request& request)
{
    // The reply is chosen before the socket check, so a queued reply is used up even when the
    // client has left.
    const Reply reply = replyFor(request);
    // A client that went away meanwhile gets no reply.
    if (!c->socket)
        return;
    switch (reply.action) {
    case Reply::Action::stall:
        // Busy and never cleared, so every later request on this connection is buffered and never
        // answered.
        c->busy = true; // read, never answered
        return;
    case Reply::Action::drop:
        c->socket->abort();
        closeConnection(c);
        return;
    case Reply::Action::respond:
        break;
    }
    if (reply.resetInHeadAfter >= 0) {
        c->busy = true;
        // Only part of the head is written, then the reset follows.
        c->socket->write(head(reply).left(reply.resetInHeadAfter));
        resetConnection(c);
        return;
    }
    sendHead(c, reply);
    if (!reply.streamed && reply.resetAfter >= 0) {
        c->busy = true;
        c->socket->write(reply.body.left(reply.resetAfter));
        resetConnection(c);
        return;
    }
    if (!reply.streamed) {
        // Read before the write: once the bytes are out, the client (another process, maybe)
        // can have them before this process runs again.
        const qint64 writtenAtUs = monotonicUs();
        c->socket->write(reply.body);
        c->socket->flush();
        // A client that went away closes the socket while it writes: the reply is dropped.
        if (c->socket && c->socket->bytesToWrite() == 0)
            request.answeredAtUs = writtenAtUs;
        return;
    }
    // Busy until finishStream() ends the stream with StreamEnd::finish.
    c->busy = true;
    c->stream = reply;
    c->nextChunk = 0;
    if (reply.holdChunks)
        return; // releaseChunks() sends them
    // The first chunk goes out at once and the rest one per interval.
    if (reply.chunkIntervalMs > 0) {
        c->timer = std::make_unique<QTimer>();
        c->timer->setInterval(reply.chunkIntervalMs);
        connect(c->timer.get(), &QTimer::timeout, this, [this, c] { sendNextChunk(c); });
        sendNextChunk(c);
        // The first chunk may already have ended the stream and reset the timer.
        if (c->timer)
            c->timer->start();
        return;
    }
    while (c->socket && c->busy && c->nextChunk < c->stream.chunks.size())
        sendNextChunk(c);
    // A stream without chunks would never reach finishStream() through sendNextChunk(), so it is
    // ended here.
    if (c->socket && c->busy && c->stream.chunks.isEmpty())
        finishStream(c);
}

void FakeKovaService::sendNextChunk(Connection* c)
{
    if (!c->socket || !c->busy)
        return;
    if (c->nextChunk < c->stream.chunks.size()) {
        const auto& chunk = c->stream.chunks.at(c->nextChunk++);
        // An empty chunk is not written, since a zero size would end the chunked body, but it
        // still counts and still emits chunkSent(). Example: a 20-byte chunk goes out as "14\r\n",
        // the bytes, then "\r\n".
        if (!chunk.isEmpty())
            c->socket->write(QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n");
        c->socket->flush();
        Q_EMIT chunkSent();
    }
    // Ends the stream right after its last chunk is sent.
    if (c->socket && c->nextChunk >= c->stream.chunks.size())
        finishStream(c);
}

void FakeKovaService::finishStream(Connection* c)
{
    c->timer.reset();
    switch (c->stream.streamEnd) {
    case Reply::StreamEnd::stayOpen:
        return; // stays busy: a stall in the middle of the stream
    case Reply::StreamEnd::drop:
        // What was written still goes out, then the connection closes mid-body.
        c->socket->disconnectFromHost();
        return;
    case Reply::StreamEnd::reset:
        resetConnection(c);
        return;
    case Reply::StreamEnd::finish:
        // The zero-size chunk that ends a chunked body.
        c->socket->write("0\r\n\r\n");
        c->socket->flush();
        c->busy = false;
        // A request that arrived meanwhile on the same socket.
        QMetaObject::invokeMethod(
            this, [this, c] { onReadable(c); }, Qt::QueuedConnection);
        return;
    }
}

int FakeKovaService::releaseChunks(int n)
{
    int sent = 0;
    for (auto& c : m_connections) {
        // n is a total across all connections, handed out in m_connections order.
        while (sent < n && c->socket && c->busy && c->stream.holdChunks &&
               c->nextChunk < c->stream.chunks.size()) {
            sendNextChunk(c.get());
            ++sent;
        }
    }
    return sent;
}

int FakeKovaService::heldChunkCount() const
{
    int n = 0;
    for (const auto& c : m_connections)
        if (c->socket && c->busy && c->stream.holdChunks)
            n += c->stream.chunks.size() - c->nextChunk;
    return n;
}
