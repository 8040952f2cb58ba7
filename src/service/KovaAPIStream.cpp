/*
 * Sends a chat request and streams its reply. Once the headers arrive the status is checked; each
 * body chunk then goes through ChatStreamParser, and every text delta reaches onDelta until a done
 * event or the end of the body. Failures before any status go through transferFailed or become
 * invalidResponse. Failures while the body is read become NetworkTransferError. A rejected token,
 * a busy service and other non-2xx statuses each get their own error. collectBody reads a capped
 * copy of a refused reply's body.
 */
#include "foundation/L10n.h"
#include "platform/Logging.h"
#include "service/ChatStreamParser.h"
#include "service/HttpTransfer.h"
#include "service/KovaAPI.h"
#include "service/NetworkTransferError.h"
#include "service/ServiceConnection.h"

#include <QNetworkAccessManager>

namespace {

// A failure while the body is read passes as what it is, not as a KovaAPIError.
void throwIfReadFailed(const HttpTransfer& transfer)
{
    // A true return is reported as the idle time-out, before any transport error is looked at.
    if (transfer.throwIfInterrupted())
        throw NetworkTransferError(QNetworkReply::TimeoutError);
    if (const auto error = transfer.transportError(); error != QNetworkReply::NoError)
        throw NetworkTransferError(error);
}

} // namespace

QCoro::Task<QByteArray> KovaAPI::collectBody(HttpTransfer& transfer)
{
    QByteArray body;
    // Reading stops once the cap is reached, and the rest of the body is never read. With a cap of
    // 10 and chunks of 6 bytes, two reads give 12 bytes, which are cut to 10.
    while (body.size() < rejectedBodyCap) {
        const auto chunk = co_await transfer.readChunk();
        // An empty chunk means the body has ended or a read has failed; a failure throws here.
        if (chunk.isEmpty()) {
            throwIfReadFailed(transfer);
            break;
        }
        body.append(chunk);
    }
    body.truncate(rejectedBodyCap);
    co_return body;
}

QCoro::Task<void> KovaAPI::chatStream(QJsonArray messages, std::function<void(const QString&)> onDelta,
                                      CancellationToken token)
{
    auto request = makeRequest("POST", QStringLiteral("/api/llm/chat"), std::chrono::seconds(180), true,
                               QJsonObject{{QStringLiteral("messages"), messages}});
    // Ended by the caller or by the program's end; a closed connection starts nothing.
    token = m_connection.transferToken(token);
    token.throwIfCancelled();
    const QString session = co_await sessionToken();
    // Checked again because the wait for the session token can last long enough for a cancel or a
    // close.
    token.throwIfCancelled();
    request.request.setRawHeader("Authorization", "Bearer " + session.toUtf8());
    request.bearer = session;
    request.request.setRawHeader("Accept", "text/event-stream");

    HttpTransfer transfer(startTransfer(request), clock(), request.timeout, token);
    co_await transfer.waitForHeaders();

    const int status = transfer.status();
    qCInfo(lcService, "POST /api/llm/chat: HTTP %d", status);
    // No status means no HTTP reply arrived at all.
    if (status <= 0) {
        if (transfer.throwIfInterrupted())
            throw transferFailed(QNetworkReply::TimeoutError);
        if (const auto error = transfer.transportError(); error != QNetworkReply::NoError)
            throw transferFailed(error);
        throw KovaAPIError::invalidResponse();
    }
    if (status == 401 || status == 403) {
        // The token that was sent and the capped body go to onTokenRejected before the caller sees
        // Unauthorized.
        const auto body = co_await collectBody(transfer);
        onTokenRejected(request.bearer, body);
        throw Unauthorized();
    }
    if (status == 429)
        throw ChatStreamError(loc(QStringLiteral("刚刚的请求还在处理，请稍等几秒再试。")));
    if (status == 503)
        throw ChatStreamError(loc(QStringLiteral("服务繁忙，请稍后重试。")));
    if (status < 200 || status > 299)
        throw ChatStreamError(loc(QStringLiteral("服务器错误（HTTP %1）。")).arg(status));

    ChatStreamParser parser;
    for (;;) {
        const auto chunk = co_await transfer.readChunk();
        QList<ChatStreamParser::Event> events;
        // An empty chunk ends the stream. A failed read throws; otherwise finish() yields the
        // events for any data the parser still holds.
        if (chunk.isEmpty()) {
            throwIfReadFailed(transfer);
            events = parser.finish();
        } else {
            events = parser.feed(chunk);
        }
        // Events run in order, so deltas that come before an error in the same batch have already
        // reached onDelta.
        for (const auto& event : events) {
            switch (event.kind) {
            case ChatStreamParser::Event::Kind::error:
                throw ChatStreamError(event.text);
            case ChatStreamParser::Event::Kind::done:
                co_return;
            case ChatStreamParser::Event::Kind::delta:
                onDelta(event.text);
                // The caller may have cancelled from inside onDelta.
                token.throwIfCancelled();
                break;
            }
        }
        // A body that ends without a done event still returns normally.
        if (chunk.isEmpty())
            co_return;
    }
}
