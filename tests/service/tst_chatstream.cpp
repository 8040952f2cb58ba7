/*
 * Tests the streamed chat call in two layers. First the line parser runs on its own, fed the bytes
 * whole and cut at every offset. Then the whole call runs against a fake service in a harness that
 * signs in, holds or releases chunks, advances a fake clock and counts requests. Parser tests go
 * through parseInPieces, which renders each event as text so rows compare as string lists. Call
 * tests go through runChat, which starts chatStream and collects each handed-over piece in a list
 * shared with the callback; they then check the outcome once finish returns, the pieces, and what
 * the service recorded. The call tests cover HTTP statuses, the rejection cap, idle time-out,
 * cancellation, dropped connections and TLS trust.
 */
#include "LocalTlsCertificate.h"
#include "ServiceHarness.h"
#include "service/ChatStreamParser.h"
#include "service/KovaAPIError.h"
#include "service/NetworkTransferError.h"

#include <QSslConfiguration>

using namespace std::chrono_literals;
using Reply = FakeKovaService::Reply;

namespace {

// Feeds the bytes in pieces cut at the given offsets and renders the events as text.
QStringList parseInPieces(const QByteArray& bytes, const QList<int>& cuts)
{
    // One parser serves every piece, so a line or a multi-byte character cut between two feeds
    // must be carried over inside it; the rows below rely on that to give the same events however
    // the bytes are cut.
    ChatStreamParser parser;
    QList<ChatStreamParser::Event> events;
    // Each cut is an offset from the start of the whole stream, taken in ascending order: cuts {3,
    // 7} on 10 bytes feed bytes 0 to 2, then 3 to 6, then 7 to 9 after the loop.
    int from = 0;
    for (int cut : cuts) {
        events += parser.feed(bytes.mid(from, cut - from));
        from = cut;
    }
    // The tail after the last cut is always fed; with no cuts it is the whole stream.
    events += parser.feed(bytes.mid(from));
    // finish comes after the last feed, so a last line with no line end is still read, as the row
    // "last line without line end" expects.
    events += parser.finish();
    QStringList rendered;
    for (const auto& e : events) {
        // Rendering each event as its kind plus its text lets rows compare whole event lists,
        // order included, as plain string lists.
        switch (e.kind) {
        case ChatStreamParser::Event::Kind::delta:
            rendered << QStringLiteral("delta:") + e.text;
            break;
        case ChatStreamParser::Event::Kind::done:
            rendered << QStringLiteral("done");
            break;
        case ChatStreamParser::Event::Kind::error:
            rendered << QStringLiteral("error:") + e.text;
            break;
        }
    }
    return rendered;
}

// One user message; the chat request body must be exactly this array under "messages".
QJsonArray oneQuestion()
{
    return QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                  {QStringLiteral("content"), QStringLiteral("hi")}}};
}

// What runChat hands back: the outcome of the call and the pieces its callback has received so
// far.
struct StreamRun {
    std::shared_ptr<Outcome<void>> out;
    // Shared with the callback, so the list stays alive and keeps filling however the StreamRun
    // itself is copied or returned.
    std::shared_ptr<QStringList> pieces = std::make_shared<QStringList>();
};

StreamRun runChat(KovaAPI& api, CancellationToken token = CancellationToken::none())
{
    StreamRun run;
    // The lambda captures this shared pointer by value; each piece the stream hands over is
    // appended in arrival order.
    auto pieces = run.pieces;
    // The outcome returned by start is what tests later pass to finish; the token defaults to
    // none, so only the cancellation test can stop a run.
    run.out = start(api.chatStream(
        oneQuestion(), [pieces](const QString& piece) { pieces->append(piece); }, token));
    return run;
}

} // namespace

// Each slot is one test; those with a _data twin run once per row of it.
class TestChatStream : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void linesAndPayloads_data();
    void linesAndPayloads();
    void everyWayOfCuttingTheBytesGivesTheSameEvents_data();
    void everyWayOfCuttingTheBytesGivesTheSameEvents();
    void requestIsTheFramePlusAccept();
    void piecesArriveAsTheyAreSent();
    void everyPieceArrivesOnceInOrder_data();
    void everyPieceArrivesOnceInOrder();
    void statusesBeforeTheStream_data();
    void statusesBeforeTheStream();
    void rejectedStreamLogsOutWithReason();
    void rejectedBodyIsReadOnlyUpToTheCap();
    void failuresWhileReadingPassUnchanged();
    void noTokenSendsNothing();
    void overHttpsOnlyATrustedServerIsHeard_data();
    void overHttpsOnlyATrustedServerIsHeard();
};

// Each row pairs raw stream bytes with the events they must give. The rows pin the parser's rules:
// only lines whose field is lower-case "data:" after leading blanks count, each line is read on
// its own, CR, CRLF and LF each end a line, and events keep coming after a done.
void TestChatStream::linesAndPayloads_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QStringList>("events");
    QTest::newRow("two deltas and DONE")
        << QByteArray("data: {\"delta\":\"A\"}\n\ndata: {\"delta\":\"B\"}\n\ndata: [DONE]\n\n")
        << QStringList{"delta:A", "delta:B", "done"};
    QTest::newRow("DONE without blank") << QByteArray("data:[DONE]\n") << QStringList{"done"};
    // A done flag set to true wins over a delta in the same payload, so the delta text never
    // shows.
    QTest::newRow("done true") << QByteArray("data: {\"done\":true,\"delta\":\"lost\"}\n")
                               << QStringList{"done"};
    QTest::newRow("done false reads delta")
        << QByteArray("data: {\"done\":false,\"delta\":\"x\"}\n") << QStringList{"delta:x"};
    // An error string wins over a delta and is turned into a user message; the code itself never
    // reaches the events.
    QTest::newRow("error before delta")
        << QByteArray("data: {\"error\":\"stream_interrupted\",\"delta\":\"x\"}\n")
        << QStringList{"error:回复中断，请重试。"};
    QTest::newRow("upstream error") << QByteArray("data: {\"error\":\"upstream_error\"}\n")
                                    << QStringList{"error:AI 服务上游错误，请稍后重试。"};
    // Codes are matched as written: an upper-case code is unknown and gets the generic server
    // message.
    QTest::newRow("unknown code in capitals") << QByteArray("data: {\"error\":\"INTERNAL_ERROR\"}\n")
                                              << QStringList{"error:服务器错误，请稍后重试。"};
    // Only a string error counts; a number leaves the payload to be read for its delta.
    QTest::newRow("numeric error ignored")
        << QByteArray("data: {\"error\":5,\"delta\":\"y\"}\n") << QStringList{"delta:y"};
    // Empty deltas, payloads that are no JSON object, and blank payloads give no event and no
    // error.
    QTest::newRow("empty delta, array, text skipped")
        << QByteArray("data: {\"delta\":\"\"}\ndata: [1,2]\ndata: hello\ndata:\ndata:   \n") << QStringList{};
    QTest::newRow("leading blanks, capitals, comment, event")
        << QByteArray("  \tdata: {\"delta\":\"in\"}\nDATA: {\"delta\":\"no\"}\n: comment\nevent: x\nid: 3\n")
        << QStringList{"delta:in"};
    // A payload split over two data lines is no JSON on either line, so nothing comes out; the
    // lines are not joined into one payload.
    QTest::newRow("data lines are never joined")
        << QByteArray("data: {\"delta\":\ndata: \"a\"}\n") << QStringList{};
    // A lone CR ends a line too, yet a CRLF pair gives one line end, not an extra empty line.
    QTest::newRow("CR, CRLF and LF line ends")
        << QByteArray("data: {\"delta\":\"1\"}\rdata: {\"delta\":\"2\"}\r\ndata: {\"delta\":\"3\"}\n")
        << QStringList{"delta:1", "delta:2", "delta:3"};
    QTest::newRow("last line without line end")
        << QByteArray("data: {\"delta\":\"end\"}") << QStringList{"delta:end"};
    QTest::newRow("lines after DONE still parse")
        << QByteArray("data: [DONE]\ndata: {\"delta\":\"late\"}\n") << QStringList{"done", "delta:late"};
    QTest::newRow("empty lines of every kind between events")
        << QByteArray("\n\r\n\rdata: {\"delta\":\"a\"}\n\r\r\ndata: {\"delta\":\"b\"}")
        << QStringList{"delta:a", "delta:b"};
    // Blanks beyond ASCII, such as ideographic and no-break spaces, are trimmed around the line
    // and around the payload as well.
    QTest::newRow("ideographic and no-break spaces around the line and the payload")
        << QByteArray("\u3000data:\u00a0{\"delta\":\"x\"}\u3000\ndata: [DONE]\u00a0\n")
        << QStringList{"delta:x", "done"};
    // Bytes that cannot be read as UTF-8 turn into replacement characters instead of dropping the
    // delta; in the second line a multi-byte sequence cut short by the quote gives one per byte.
    QTest::newRow("bytes that are not UTF-8 read as replacement characters")
        << QByteArray("data: {\"delta\":\"a\xff\"}\ndata: {\"delta\":\"\xe4\xb8\"} \n")
        << QStringList{"delta:a\ufffd", "delta:\ufffd\ufffd"};
    // After JSON decoding, NUL and other control characters are removed from the text, while tab,
    // LF and CR stay.
    QTest::newRow("NUL and other control characters left out, tab and line ends kept")
        << QByteArray("data: {\"delta\":\"a\\u0000b\\u001bc\\td\\ne\\rf\\u0007\"}\n")
        << QStringList{"delta:abc\td\ne\rf"};
    QTest::newRow("a delta of control characters only is skipped")
        << QByteArray("data: {\"delta\":\"\\u0000\\u0001\"}\n") << QStringList{};
    // Each invalid sequence reads as replacement characters, one per byte in this row; the last
    // sequence, a valid one, comes through unchanged.
    QTest::newRow("surrogate, overlong and out-of-range encodings read as replacement characters")
        << QByteArray("data: {\"delta\":\"\xed\xa0\x80|\xc0\xaf|\xf4\x90\x80\x80|\xef\xbf\xbe\"}\n")
        << QStringList{"delta:\ufffd\ufffd\ufffd|\ufffd\ufffd|\ufffd\ufffd\ufffd\ufffd|\ufffe"};
}

void TestChatStream::linesAndPayloads()
{
    QFETCH(QByteArray, stream);
    QFETCH(QStringList, events);
    // No cuts: the whole stream goes to the parser in a single feed.
    QCOMPARE(parseInPieces(stream, {}), events);
}

void TestChatStream::everyWayOfCuttingTheBytesGivesTheSameEvents_data()
{
    QTest::addColumn<QByteArray>("stream");
    // Rows mixing CR, CRLF and multi-byte text, so a cut can fall inside a line end or inside a
    // character.
    QTest::newRow("CRLF and multi-byte text")
        << QByteArray("data: {\"delta\":\"你好\"}\r\n\r\ndata: {\"delta\":\"😀 é\"}\r\ndata: [DONE]\r\n");
    QTest::newRow("CR only") << QByteArray("data: {\"delta\":\"一\"}\r\rdata: {\"delta\":\"二\"}\r");
    QTest::newRow("other blanks and bytes that are not UTF-8")
        << QByteArray("\u3000data: {\"delta\":\"一\"}\r\n\ndata: {\"delta\":\"\xe4\xb8\"}\n");
}

void TestChatStream::everyWayOfCuttingTheBytesGivesTheSameEvents()
{
    QFETCH(QByteArray, stream);
    const auto whole = parseInPieces(stream, {});
    // Every row must give at least two events, so an empty result cannot match itself and pass.
    QVERIFY(whole.size() >= 2);
    // Every single cut point is tried; for pairs the second cut steps by 3 to keep the count down,
    // e.g. with a 10-byte stream and a = 1, b takes 2, 5 and 8.
    for (int a = 1; a < stream.size(); ++a) {
        QCOMPARE(parseInPieces(stream, {a}), whole);
        for (int b = a + 1; b < stream.size(); b += 3)
            QCOMPARE(parseInPieces(stream, {a, b}), whole);
    }
    // One byte at a time.
    QList<int> everyByte;
    // Cuts at every offset feed the stream one byte per call.
    for (int i = 1; i < stream.size(); ++i)
        everyByte << i;
    QCOMPARE(parseInPieces(stream, everyByte), whole);
}

void TestChatStream::requestIsTheFramePlusAccept()
{
    ServiceHarness h;
    // signIn stores a token, and the request must carry it as "Bearer tok-1".
    h.signIn();
    auto run = runChat(h.api());
    QVERIFY(finish(run.out));
    QVERIFY2(!run.out->error, qPrintable(errorText(run.out)));
    // No reply was set for this path, so these two pieces come from the fake service's default
    // stream.
    QCOMPARE(*run.pieces, (QStringList{"Hello", " there"}));
    // value(0) gives a default request if none was recorded, so the checks below fail rather than
    // crash.
    const auto request = h.service.requests("POST", "/api/llm/chat").value(0);
    QCOMPARE(request.json(), (QJsonObject{{QStringLiteral("messages"), oneQuestion()}}));
    QCOMPARE(request.header("Accept"), QByteArray("text/event-stream"));
    QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok-1"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
}

void TestChatStream::piecesArriveAsTheyAreSent()
{
    ServiceHarness h;
    h.signIn();
    // A character split between two chunks, a CRLF split between two chunks, and no DONE.
    const QByteArray second = "data: {\"delta\":\"界\"}\r\n";
    // The second line is cut after 17 bytes: its first 16 are the ASCII prefix up to the opening
    // quote of the delta, so the 17th is the first byte of the multi-byte character.
    auto reply = Reply::events({"data: {\"delta\":\"世\"}\r", "\n" + second.left(17), second.mid(17)});
    // Held chunks stay with the service until releaseChunks lets them out one by one.
    reply.holdChunks = true;
    h.service.setReply("POST", "/api/llm/chat", reply);
    auto run = runChat(h.api());
    // Waits until the request has reached the service and all three chunks are queued.
    QTRY_COMPARE(h.service.heldChunkCount(), 3);
    h.service.releaseChunks(1);
    // The first line ends in a lone CR, so its piece comes out without waiting for the LF that
    // follows in the next chunk.
    QTRY_COMPARE(*run.pieces, QStringList{"世"});
    // This chunk holds the LF completing that CRLF and the first half of the next line.
    h.service.releaseChunks(1);
    // A half line may give no piece: a fixed wait, as there is no sign to wait for.
    QTest::qWait(30);
    QCOMPARE(*run.pieces, QStringList{"世"});
    // The stream must still be open: the half line gave no piece and no end.
    QVERIFY(!run.out->done);
    // Minutes between pieces are fine as long as each wait stays under the idle time-out.
    h.clock.advance(170s);
    // The last chunk completes the line; the stream then ends with no DONE, and the call still
    // succeeds.
    h.service.releaseChunks(1);
    QVERIFY(finish(run.out));
    QVERIFY2(!run.out->error, qPrintable(errorText(run.out)));
    QCOMPARE(*run.pieces, (QStringList{"世", "界"}));
}

void TestChatStream::everyPieceArrivesOnceInOrder_data()
{
    QTest::addColumn<int>("intervalMs");
    QTest::addColumn<bool>("linesCutInTwo");
    QTest::addColumn<bool>("dropped");
    // Rows vary the pace between chunks, whether each line is split in two, and whether the
    // connection drops instead of ending after the last line.
    QTest::newRow("all at once") << 0 << false << false;
    QTest::newRow("paced") << 2 << false << false;
    QTest::newRow("lines cut between chunks") << 0 << true << false;
    QTest::newRow("connection dropped after the last line") << 1 << true << true;
}

void TestChatStream::everyPieceArrivesOnceInOrder()
{
    QFETCH(int, intervalMs);
    QFETCH(bool, linesCutInTwo);
    QFETCH(bool, dropped);
    ServiceHarness h;
    h.signIn();
    QStringList expected;
    QList<QByteArray> chunks;
    // 300 numbered pieces, each ending in a space, so a lost, repeated or swapped piece shows in
    // the comparison.
    for (int i = 0; i < 300; ++i) {
        const QString piece = QStringLiteral("第%1段 ").arg(i);
        expected << piece;
        const QByteArray line = "data: {\"delta\":\"" + piece.toUtf8() + "\"}\n\n";
        // Cut inside the UTF-8 bytes of the first character.
        if (linesCutInTwo)
            chunks << line.left(17) << line.mid(17);
        else
            chunks << line;
    }
    // Only the clean ending sends DONE; in the dropped case the stream stops with no DONE and a
    // broken connection.
    if (!dropped)
        chunks << "data: [DONE]\n\n";
    auto reply = Reply::events(chunks);
    reply.chunkIntervalMs = intervalMs;
    if (dropped)
        reply.streamEnd = Reply::StreamEnd::drop;
    h.service.setReply("POST", "/api/llm/chat", reply);
    auto run = runChat(h.api());
    QVERIFY(finish(run.out));
    // A drop still fails the call with a transfer error, yet every piece sent before it has been
    // handed over.
    if (dropped)
        QVERIFY2(errorAs<NetworkTransferError>(run.out), qPrintable(errorText(run.out)));
    else
        QVERIFY2(!run.out->error, qPrintable(errorText(run.out)));
    QCOMPARE(*run.pieces, expected);
}

void TestChatStream::statusesBeforeTheStream_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QString>("message");
    // An event body sent with the given status, so any piece it yielded would show that the body
    // was read despite the status.
    const auto stream = [](int status) { return Reply::events({"data: {\"delta\":\"no\"}\n"}, status); };
    const auto json = [](int status) {
        return Reply::json(QJsonObject{{QStringLiteral("error"), QStringLiteral("unavailable")}}, status);
    };
    // 429 and 503 get messages of their own; the other statuses get a generic message naming the
    // HTTP status code.
    QTest::newRow("429") << stream(429) << "刚刚的请求还在处理，请稍等几秒再试。";
    QTest::newRow("503") << stream(503) << "服务繁忙，请稍后重试。";
    QTest::newRow("500") << stream(500) << "服务器错误（HTTP 500）。";
    QTest::newRow("404") << stream(404) << "服务器错误（HTTP 404）。";
    // A JSON error body does not change the message: only the status decides.
    QTest::newRow("503 with a JSON body") << json(503) << "服务繁忙，请稍后重试。";
    QTest::newRow("500 with a JSON body") << json(500) << "服务器错误（HTTP 500）。";
}

void TestChatStream::statusesBeforeTheStream()
{
    QFETCH(Reply, reply);
    QFETCH(QString, message);
    // A refused stream ends its transfer quietly: the reply it leaves is not failed a second time.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("must only be called once")));
    ServiceHarness h;
    h.signIn();
    h.service.setReply("POST", "/api/llm/chat", reply);
    auto run = runChat(h.api());
    QVERIFY(finish(run.out));
    const auto e = errorAs<KovaAPI::ChatStreamError>(run.out);
    QVERIFY2(e, qPrintable(errorText(run.out)));
    QCOMPARE(e->userMessage, message);
    QVERIFY(run.pieces->isEmpty());
    // These statuses end the call but keep the sign-in.
    QVERIFY(h.signedIn());
    // The call is not repeated after the status.
    QCOMPARE(h.service.requests("POST", "/api/llm/chat").size(), 1);
    // No request is left open once the call is over.
    QCOMPARE(h.openRequests(), 0);
}

void TestChatStream::rejectedStreamLogsOutWithReason()
{
    ServiceHarness h;
    h.signIn();
    NotificationLog log;
    // A 401 whose body names an error: the call fails as Unauthorized, signs out, and the second
    // of the two notifications carries the named reason.
    h.service.setReply("POST", "/api/llm/chat",
                       Reply::json(QJsonObject{{QStringLiteral("error"), QStringLiteral("banned")}}, 401));
    auto run = runChat(h.api());
    QVERIFY(finish(run.out));
    QVERIFY2(errorAs<KovaAPI::Unauthorized>(run.out), qPrintable(errorText(run.out)));
    QVERIFY(!h.signedIn());
    // Notifications arrive later, hence the waiting comparison.
    QTRY_COMPARE(log.received.size(), 2);
    QCOMPARE(log.received.at(1).userInfo.value(QStringLiteral("reason")).toString(),
             QStringLiteral("banned"));
}

void TestChatStream::rejectedBodyIsReadOnlyUpToTheCap()
{
    ServiceHarness h;
    h.signIn();
    NotificationLog log;
    // A JSON body naming "banned", padded past the cap: cut there, it no longer parses.
    QByteArray body = R"({"error":"banned","pad":")" + QByteArray(20000, 'x') + R"("})";
    // A 403 signs out just as the 401 above does.
    h.service.setReply("POST", "/api/llm/chat", Reply::raw(body, 403, "application/json"));
    auto run = runChat(h.api());
    QVERIFY(finish(run.out));
    QVERIFY(errorAs<KovaAPI::Unauthorized>(run.out));
    QTRY_COMPARE(log.received.size(), 2);
    // With the body cut, no reason can be read, and the notification falls back to "tokenInvalid".
    QCOMPARE(log.received.at(1).userInfo.value(QStringLiteral("reason")).toString(),
             QStringLiteral("tokenInvalid"));
    // Pins the cap, so the 20000-byte padding above stays larger than it.
    QCOMPARE(KovaAPI::rejectedBodyCap, 16385);
}

void TestChatStream::failuresWhileReadingPassUnchanged()
{
    ServiceHarness h;
    h.signIn();

    // Idle time-out in the middle of the stream.
    auto stalled = Reply::events({"data: {\"delta\":\"a\"}\n"});
    // stayOpen keeps the connection open with nothing more to send after the first line.
    stalled.streamEnd = Reply::StreamEnd::stayOpen;
    h.service.setReply("POST", "/api/llm/chat", stalled);
    auto timedOut = runChat(h.api());
    QTRY_COMPARE(*timedOut.pieces, QStringList{"a"});
    // The fake clock drives the idle time-out: 179 s leave the stream open, and one more second
    // ends it, so the limit is 180 s without data.
    h.clock.advance(179s);
    // Nothing may end it before the time-out: a fixed wait, as there is no sign to wait for.
    QTest::qWait(20);
    QVERIFY(!timedOut.out->done);
    h.clock.advance(1s);
    QVERIFY(finish(timedOut.out));
    const auto t = errorAs<NetworkTransferError>(timedOut.out);
    QVERIFY2(t, qPrintable(errorText(timedOut.out)));
    QCOMPARE(t->code(), QNetworkReply::TimeoutError);

    // Cancelled while reading.
    CancellationToken token;
    auto cancelled = runChat(h.api(), token);
    QTRY_COMPARE(*cancelled.pieces, QStringList{"a"});
    token.cancel();
    QVERIFY(finish(cancelled.out));
    QVERIFY2(errorAs<CancellationError>(cancelled.out), qPrintable(errorText(cancelled.out)));

    // Connection lost in the middle of the stream; the piece before stays handed over.
    auto dropped = Reply::events({"data: {\"delta\":\"a\"}\n", "data: {\"del"});
    // The second chunk is half a line, which never becomes a piece when the connection drops.
    dropped.streamEnd = Reply::StreamEnd::drop;
    h.service.setReply("POST", "/api/llm/chat", dropped);
    auto lost = runChat(h.api());
    QVERIFY(finish(lost.out));
    const auto l = errorAs<NetworkTransferError>(lost.out);
    QVERIFY2(l, qPrintable(errorText(lost.out)));
    QCOMPARE(l->code(), QNetworkReply::RemoteHostClosedError);
    QCOMPARE(*lost.pieces, QStringList{"a"});
}

void TestChatStream::noTokenSendsNothing()
{
    ServiceHarness h;
    // No signIn, so there is no token: the call fails as Unauthorized before any request goes out.
    auto run = runChat(h.api());
    QVERIFY(finish(run.out));
    QVERIFY(errorAs<KovaAPI::Unauthorized>(run.out));
    QVERIFY(h.service.requests().isEmpty());
}

void TestChatStream::overHttpsOnlyATrustedServerIsHeard_data()
{
    QTest::addColumn<bool>("trusted");
    QTest::newRow("certificate trusted by this process") << true;
    QTest::newRow("certificate trusted by nobody") << false;
}

void TestChatStream::overHttpsOnlyATrustedServerIsHeard()
{
    QFETCH(bool, trusted);
    // Makes a certificate and key for the local TLS server; create reports failure through
    // error().
    LocalTlsCertificate certificate;
    QVERIFY2(certificate.create(), qPrintable(certificate.error()));
    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    // The default configuration is process-wide: the guard restores it on every exit, early
    // failures included, so no later test inherits the added CA.
    auto restore = qScopeGuard([&] { QSslConfiguration::setDefaultConfiguration(before); });
    if (trusted) {
        QSslConfiguration trusting = before;
        // Only the trusted row adds the certificate as a CA; the other keeps the default trust,
        // which does not include it.
        trusting.addCaCertificate(certificate.certificate());
        QSslConfiguration::setDefaultConfiguration(trusting);
    }
    ServiceHarness h;
    QVERIFY(h.service.listenTls(certificate.certificate(), certificate.key()));
    QCOMPARE(h.service.baseUrl().scheme(), QStringLiteral("https"));
    // Points the harness's client at the https address before signing in.
    h.connect(h.service.baseUrl());
    h.signIn();
    // A character and a line end split between records, as over plain HTTP.
    auto reply = Reply::events(
        {"data: {\"delta\":\"\xe4\xb8", "\x96\"}\r", "\n\ndata: {\"delta\":\"界\"}\n\n", "data: [DONE]\n\n"});
    // Paces the chunks one millisecond apart.
    reply.chunkIntervalMs = 1;
    h.service.setReply("POST", "/api/llm/chat", reply);
    auto run = runChat(h.api());
    QVERIFY(finish(run.out));
    if (trusted) {
        QVERIFY2(!run.out->error, qPrintable(errorText(run.out)));
        QCOMPARE(*run.pieces, (QStringList{"世", "界"}));
        QCOMPARE(h.service.requests("POST", "/api/llm/chat").size(), 1);
    } else {
        const auto e = errorAs<KovaAPIError>(run.out);
        QVERIFY2(e, qPrintable(errorText(run.out)));
        // An untrusted certificate fails the handshake, reported as a KovaAPIError carrying the
        // network code.
        QCOMPARE(e->networkCode(), QNetworkReply::SslHandshakeFailedError);
        QVERIFY(run.pieces->isEmpty());
        // Nothing of the request, the token least of all, reached the server.
        QVERIFY(h.service.requests().isEmpty());
    }
}

QTEST_MAIN(TestChatStream)
#include "tst_chatstream.moc"
