#include "service/KovaAPI.h"

#include "BuildSettings.h"
#include "foundation/L10n.h"
#include "platform/Clock.h"
#include "platform/Logging.h"
#include "service/HttpTransfer.h"
#include "service/JSONError.h"
#include "service/ServiceConnection.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QStringDecoder>
#include <algorithm>
#include <cstring>

namespace {

// Decodes strictly: invalid UTF-8 gives an empty text.
QString strictUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

// A request body that can be read through once. When a connection closes before the answer
// starts, Qt sends the request again on a new one; the service may have acted on the first copy
// already (a recognition, a chat reply), so a body that cannot start over makes Qt give up with
// ContentReSendError instead, which the transfer reports as the lost connection it is.
class OneShotBody : public QIODevice {
public:
    explicit OneShotBody(QByteArray bytes) : m_bytes(std::move(bytes)) { open(ReadOnly | Unbuffered); }
    // Random access with a known size: Qt then streams it as it is, neither copying it whole first
    // nor announcing it in chunks.
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_bytes.size(); }
    bool seek(qint64 position) override
    {
        if (m_started && position != pos())
            return false;
        return QIODevice::seek(position);
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        m_started = true;
        const qint64 count = std::min(maxSize, qint64(m_bytes.size()) - pos());
        if (count <= 0)
            return 0;
        std::memcpy(data, m_bytes.constData() + pos(), size_t(count));
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    bool m_started = false;
};

} // namespace

QString KovaAPI::Unauthorized::description() const
{
    return loc(QStringLiteral("Please sign in again."));
}

bool KovaAPI::isAllowedServiceAddress(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const auto scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const auto host = url.host().toLower();
    if (host == QLatin1String("localhost"))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

KovaAPI::KovaAPI(AuthStore& authStore, ServiceConnection& connection, ClientUpdatePresenter& upgrades)
    : m_authStore(authStore), m_connection(connection), m_upgrades(upgrades)
{}

QUrl KovaAPI::baseURL() const
{
    return m_connection.apiURL();
}

QUrl KovaAPI::webURL() const
{
    return m_connection.webURL();
}

QString KovaAPI::clientVersion() const
{
    return m_connection.clientVersion();
}

QNetworkAccessManager& KovaAPI::network()
{
    return m_connection.network();
}

Clock& KovaAPI::clock() const
{
    return m_connection.clock();
}

KovaAPI::Request KovaAPI::makeRequest(const QByteArray& method, const QString& path, Timeout timeout,
                                      bool authed, const std::optional<QJsonObject>& body)
{
    const QUrl base = baseURL();
    const QUrl relative = QUrl::fromEncoded(path.toUtf8(), QUrl::StrictMode);
    if (!base.isValid() || !relative.isValid())
        throw KovaAPIError::invalidResponse();
    const QUrl url = base.resolved(relative);
    if (!url.isValid() || url.host().isEmpty())
        throw KovaAPIError::invalidResponse();

    Request r;
    r.request = QNetworkRequest(url);
    r.method = method;
    r.timeout = timeout;
    r.request.setRawHeader("Content-Type", "application/json");
    r.request.setRawHeader("X-Kova-Client-Key", BuildSettings::clientKey);
    r.request.setRawHeader("X-Kova-Version", clientVersion().toUtf8());
    r.authed = authed;
    if (body)
        r.body = QJsonDocument(*body).toJson(QJsonDocument::Compact);
    return r;
}

QCoro::Task<QString> KovaAPI::sessionToken()
{
    // At start-up the keyring may still be answering (a prompt may be open): wait for it here,
    // off the GUI thread's critical path, rather than count the user as signed out.
    const std::optional<QString> stored = co_await m_authStore.secretWhenKnown(AuthStore::jwtAccount);
    if (!stored)
        throw Unauthorized();
    co_return *stored;
}

QCoro::Task<QByteArray> KovaAPI::send(Request request, CancellationToken token)
{
    // Ended by the caller or by the program's end; a closed connection starts nothing.
    token = m_connection.transferToken(token);
    token.throwIfCancelled();
    if (request.authed) {
        const QString session = co_await sessionToken();
        token.throwIfCancelled();
        request.request.setRawHeader("Authorization", "Bearer " + session.toUtf8());
        request.bearer = session;
    }
    // The path only: the query may carry a cursor, and nothing of a body or a header is logged.
    const QString what = QString::fromLatin1(request.method) + u' ' + request.request.url().path();
    const qint64 started = clock().monotonicMs();
    HttpTransfer transfer(startTransfer(request), clock(), request.timeout, token,
                          request.maxBodyBytes.value_or(HttpTransfer::defaultMaxBodyBytes));
    if (request.whenSent)
        QObject::connect(transfer.reply(), &QNetworkReply::uploadProgress, &transfer,
                         [whenSent = std::move(request.whenSent)](qint64 sent, qint64 total) mutable {
                             // Qt reports the last piece whatever the pace of its reports.
                             if (whenSent && sent == total)
                                 std::exchange(whenSent, nullptr)();
                         });
    // Qt starts a request on its next turn of the event loop, behind whatever this thread does
    // until then: started now, its network thread sets the request up meanwhile.
    QCoreApplication::sendPostedEvents(transfer.reply(), QEvent::MetaCall);
    // The body is read as it arrives, straight into a buffer of the size its headers announce:
    // nothing piles up in the transfer's own buffers to be copied out whole at the end (the list
    // of conversations runs to a hundred megabytes).
    QByteArray body;
    while (co_await transfer.readInto(body)) {
    }

    if (transfer.interruption() == HttpTransfer::Interruption::cancelled)
        qCDebug(lcService, "%s cancelled", qPrintable(what));
    if (transfer.throwIfInterrupted()) {
        qCInfo(lcService, "%s timed out", qPrintable(what));
        throw transferFailed(QNetworkReply::TimeoutError);
    }
    if (const auto error = transfer.transportError(); error != QNetworkReply::NoError) {
        qCInfo(lcService, "%s failed: network error %d", qPrintable(what), int(error));
        throw transferFailed(error);
    }
    const int status = transfer.status();
    qCInfo(lcService, "%s: HTTP %d in %lld ms", qPrintable(what), status, clock().monotonicMs() - started);
    if (status <= 0)
        throw KovaAPIError::invalidResponse();
    if (status == 401 || status == 403) {
        onTokenRejected(request.bearer, body);
        throw Unauthorized();
    }
    if (status < 200 || status > 299)
        throw KovaAPIError::httpError(status, strictUtf8(body));
    co_return body;
}

QCoro::Task<QByteArray> KovaAPI::postJSON(QString path, QJsonObject body, Timeout timeout, bool authed,
                                          CancellationToken token)
{
    co_return co_await send(makeRequest("POST", path, timeout, authed, body), token);
}

QCoro::Task<QByteArray> KovaAPI::getJSON(QString path, Timeout timeout, bool authed, CancellationToken token)
{
    co_return co_await send(makeRequest("GET", path, timeout, authed), token);
}

QCoro::Task<QString> KovaAPI::postForText(QString path, QJsonObject body, Timeout timeout,
                                          CancellationToken token)
{
    co_return co_await sendForText(makeRequest("POST", path, timeout, true, body), token);
}

QCoro::Task<QString> KovaAPI::sendForText(Request request, CancellationToken token)
{
    const auto reply = co_await send(std::move(request), token);
    const auto doc = parseJSON(reply);
    const auto text = doc.object().value(QLatin1String("text"));
    if (!doc.isObject() || !text.isString())
        throw KovaAPIError::invalidResponse();
    co_return plainText(text.toString());
}

QString KovaAPI::plainText(const QString& text)
{
    QString plain = text;
    plain.removeIf([](QChar c) { return c.unicode() < 0x20 && c != u'\t' && c != u'\n' && c != u'\r'; });
    return plain;
}

QNetworkReply* KovaAPI::startTransfer(const Request& request)
{
    // A kept-alive connection is reused for this request: no part of it may wait on a delayed
    // acknowledgement. A connection it opens gets the option before the next request.
    const QUrl& url = request.request.url();
    TcpNoDelay& noDelay = m_connection.noDelay();
    noDelay.beforeRequest(quint16(url.port(url.scheme() == QLatin1String("https") ? 443 : 80)),
                          request.body.size());
    QNetworkReply* reply = nullptr;
    // Only a POST can do its work twice; the other methods are sent as Qt sends them.
    if (request.method == "POST" && !request.body.isEmpty()) {
        QNetworkRequest once = request.request;
        once.setHeader(QNetworkRequest::ContentLengthHeader, request.body.size());
        auto* body = new OneShotBody(request.body);
        reply = network().sendCustomRequest(once, request.method, body);
        body->setParent(reply);
    } else {
        reply = network().sendCustomRequest(request.request, request.method, request.body);
    }
    noDelay.watch(reply);
    return reply;
}

KovaAPIError KovaAPI::transferFailed(QNetworkReply::NetworkError code)
{
    if (m_connection.isOffline()) {
        qCInfo(lcService, "The system reports no network connection");
        return KovaAPIError::networkUnavailable(QNetworkReply::NetworkSessionFailedError);
    }
    return KovaAPIError::networkUnavailable(code);
}

QJsonDocument KovaAPI::parseJSON(const QByteArray& body)
{
    QJsonParseError error;
    auto doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || doc.isNull())
        throw JSONError::notJSON(error);
    return doc;
}

AuthStore::LogoutReason KovaAPI::logoutReason(const QByteArray& body)
{
    using R = AuthStore::LogoutReason;
    const auto doc = QJsonDocument::fromJson(body);
    const auto code = doc.isObject() ? doc.object().value(QLatin1String("error")) : QJsonValue();
    if (!code.isString())
        return R::tokenInvalid;
    const auto text = code.toString();
    if (text == QLatin1String("session_replaced"))
        return R::sessionReplaced;
    if (text == QLatin1String("banned"))
        return R::banned;
    if (text == QLatin1String("invalid_token") || text == QLatin1String("user_required") ||
        text == QLatin1String("user_not_found"))
        return R::sessionExpired;
    return R::tokenInvalid;
}

void KovaAPI::onTokenRejected(const std::optional<QString>& bearer, const QByteArray& body)
{
    // An earlier rejected call or the user may already have logged out (no token now), or another
    // account signed in since the request went out (another token): only the session whose
    // token was rejected ends.
    if (!bearer)
        return;
    if (m_authStore.readSecret(AuthStore::jwtAccount) == bearer)
        m_authStore.logout(logoutReason(body));
    else
        qCInfo(lcService, "A rejected token of an earlier session leaves the current one alone");
}

QByteArray KovaAPI::percentEncodeQueryValue(const QString& value)
{
    // Sub-delimiters other than "&", "=", "+", and ":", "@", "/", "?" stay; unreserved always stay.
    return QUrl::toPercentEncoding(value, QByteArrayLiteral("!$'()*,;:@/?"));
}
