/*
 * Drives the service's HTTP client end to end against a fake service run by ServiceHarness. Each
 * slot sets the fake's reply for a method and path, starts a coroutine call through the harness,
 * waits for its outcome with finish, and then checks the error's type, kind and description, the
 * requests the fake recorded, and the sign-in state. Calls made through the higher services are
 * wrapped as Call values, so a table row can choose which request route a case exercises.
 * Time-outs follow the harness clock, so a case moves that clock only after the fake has seen the
 * request, and uses short fixed waits only where nothing outside shows progress.
 */
#include "BuildSettings.h"
#include "ServiceHarness.h"
#include "foundation/Settings.h"
#include "service/EnhancementService.h"
#include "service/HttpTransfer.h"
#include "service/JSONError.h"
#include "service/QwenASRService.h"
#include "service/ResponseTooLargeError.h"
#include "service/TcpNoDelay.h"

#include <QJsonArray>
#include <QTcpServer>
#include <algorithm>

using namespace std::chrono_literals;
using Reply = FakeKovaService::Reply;

// Registers the logout reason with Qt's meta-type system so the type can be held in a QVariant.
Q_DECLARE_METATYPE(AuthStore::LogoutReason)

namespace {
// How a row calls the service: its request, started against the harness.
using Call = std::function<std::shared_ptr<Outcome<void>>(ServiceHarness&)>;
// Whether a failed call failed the way the row expects.
using ErrorCheck = std::function<bool(const std::shared_ptr<Outcome<QString>>&)>;

// Returns a Call that makes an authenticated GET of /api/me with the given time-out; the result
// body is dropped, since rows using it look only at how the call fails.
Call getMe(std::chrono::seconds timeout)
{
    return [timeout](ServiceHarness& h) {
        // The coroutine lambda captures nothing and takes the time-out as a parameter. Parameters
        // are copied into the coroutine frame, while captures live in the lambda object, a
        // temporary that is gone once the call returns and the coroutine suspends.
        return start([](KovaAPI& api, std::chrono::seconds timeout) -> QCoro::Task<void> {
            co_await api.getJSON(QStringLiteral("/api/me"), timeout, true);
        }(h.api(), timeout));
    };
}

// Starts a chat stream with no messages and a callback that ignores every delta; the rows using it
// care only about how the stream ends.
const Call chat = [](ServiceHarness& h) { return start(h.api().chatStream({}, [](const QString&) {})); };

// Writes a four-byte clip into the harness directory and transcribes it through the
// speech-recognition service, so the request reaches the fake by the same route a dictation takes.
const Call recognise = [](ServiceHarness& h) {
    QFile clip(h.dir.filePath(QStringLiteral("clip.m4a")));
    // If the clip cannot be written, qFatal ends the whole run, since no row using this call could
    // mean anything without the file.
    if (!clip.open(QIODevice::WriteOnly) || clip.write("clip") != 4)
        qFatal("The clip could not be written");
    // Closing before the call flushes the four bytes to disk before the service opens the path.
    clip.close();
    // The API and defaults bind by reference to harness members that outlive the call, and the
    // path is copied into the frame. Settings and the service are built inside the coroutine so
    // they last across every suspension.
    return start([](KovaAPI& api, UserDefaults& defaults, QString path) -> QCoro::Task<void> {
        Settings settings(defaults);
        QwenASRService asr(settings, api);
        co_await asr.transcribe(path);
    }(h.api(), h.defaults, clip.fileName()));
};

// Turns enhancement on in fresh settings, then enhances a short text, so the request goes to the
// enhance path that the rows pair with this call.
const Call enhance = [](ServiceHarness& h) {
    return start([](KovaAPI& api, UserDefaults& defaults) -> QCoro::Task<void> {
        Settings settings(defaults);
        settings.setEnhancementEnabled(true);
        EnhancementService enhancement(settings, api);
        co_await enhancement.enhance(QStringLiteral("hello there"));
    }(h.api(), h.defaults));
};
} // namespace

// Both function types are registered so they can be stored in QTest data columns and read back
// with QFETCH.
Q_DECLARE_METATYPE(Call)
Q_DECLARE_METATYPE(ErrorCheck)

class TestKovaAPI : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyRequestCarriesTheFrameHeaders_data();
    void everyRequestCarriesTheFrameHeaders();
    void versionHeaderFallsBackToZeros();
    void unresolvablePathFailsBeforeTheToken();
    void successStatusesReturnTheBody_data();
    void successStatusesReturnTheBody();
    void statusMapping_data();
    void statusMapping();
    void rejectedTokenLogsOutWithTheBodysReason_data();
    void rejectedTokenLogsOutWithTheBodysReason();
    void secondRejectionDoesNotLogOutAgain();
    void rejectionOfAnotherTokenLeavesTheSessionAlone_data();
    void rejectionOfAnotherTokenLeavesTheSessionAlone();
    void postForTextReplies_data();
    void postForTextReplies();
    void postForTextRejectsBadReplies_data();
    void postForTextRejectsBadReplies();
    void networkFailureTexts_data();
    void networkFailureTexts();
    void idleTimeOutRunsOnOurClock();
    void idleTimeOutRestartsWithEveryRead();
    void cancellationIsNeitherTimeOutNorNetworkFailure();
    void droppedConnectionIsConnectionLost();
    void requestReadThenDroppedIsSentOnce_data();
    void requestReadThenDroppedIsSentOnce();
    void resetInTheMiddleOfAReplyIsConnectionLost_data();
    void resetInTheMiddleOfAReplyIsConnectionLost();
    void refusedConnectionCannotReachServer();
    void offlineFailuresSayNotConnected_data();
    void offlineFailuresSayNotConnected();
    void requestsDoNotWaitForAcknowledgements();
    void connectionsAreLookedForOnlyWhereARequestCanBeHeldBack();
    void connectionOpenedAheadIsReadyBeforeTheUpload();
    void oversizedRepliesAreCutOff_data();
    void oversizedRepliesAreCutOff();
    void plainHttpOnlyToLoopback_data();
    void plainHttpOnlyToLoopback();
    void queryValuesArePercentEncoded_data();
    void queryValuesArePercentEncoded();
};

// An authenticated call with a stored token carries a bearer header. Unauthenticated calls carry
// none, whether or not a token is stored. An authenticated call with no token is refused before
// anything is sent.
void TestKovaAPI::everyRequestCarriesTheFrameHeaders_data()
{
    QTest::addColumn<bool>("authed");
    QTest::addColumn<bool>("tokenStored");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QByteArray>("authorization");
    QTest::newRow("authed with token") << true << true << true << QByteArray("Bearer tok-1");
    QTest::newRow("unauthed with token") << false << true << true << QByteArray();
    QTest::newRow("unauthed without token") << false << false << true << QByteArray();
    QTest::newRow("authed without token") << true << false << false << QByteArray();
}

void TestKovaAPI::everyRequestCarriesTheFrameHeaders()
{
    QFETCH(bool, authed);
    QFETCH(bool, tokenStored);
    QFETCH(bool, sent);
    QFETCH(QByteArray, authorization);
    ServiceHarness h;
    // The first row expects tok-1 in the bearer header, which is the token signIn stores when
    // given none.
    if (tokenStored)
        h.signIn();
    // Reconnects to the same fake with an explicit version text so the version header can be
    // compared exactly.
    h.connect(h.service.baseUrl(), QStringLiteral("2.3.4"));

    // A POST with a one-member body and a GET go through the same checks, so each header is shown
    // on both methods.
    for (const bool get : {false, true}) {
        auto out = get ? start(h.api().getJSON(QStringLiteral("/api/me/preferences"), 10s, authed))
                       : start(h.api().postJSON(QStringLiteral("/api/me/web-ticket"),
                                                QJsonObject{{QStringLiteral("a"), 1}}, 10s, authed));
        QVERIFY(finish(out));
        // A refused call must fail as Unauthorized, and the check after the loop confirms the fake
        // recorded no request at all.
        if (!sent) {
            QVERIFY2(errorAs<KovaAPI::Unauthorized>(out), qPrintable(errorText(out)));
            continue;
        }
        QVERIFY2(!out->error, qPrintable(errorText(out)));
        // last() is the request just made, since each successful pass adds exactly one to the
        // fake's list.
        const auto request = h.service.requests().last();
        QCOMPARE(request.method, get ? QByteArray("GET") : QByteArray("POST"));
        // Content-Type is JSON even on the GET, which has no body.
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(request.header("X-Kova-Client-Key"), QByteArray(BuildSettings::clientKey));
        QCOMPARE(request.header("X-Kova-Version"), QByteArray("2.3.4"));
        // hasHeader is checked separately because an absent header and an empty one would both
        // compare equal to an empty array.
        QCOMPARE(request.hasHeader("Authorization"), !authorization.isEmpty());
        QCOMPARE(request.header("Authorization"), authorization);
        // The POST body is the object serialised compactly, {"a":1} with no spaces; the GET sends
        // no body.
        QCOMPARE(request.body, get ? QByteArray() : QByteArray(R"({"a":1})"));
    }
    if (!sent)
        QVERIFY(h.service.requests().isEmpty());
    QCOMPARE(QByteArray(BuildSettings::clientKey).size(), 48);
}

void TestKovaAPI::versionHeaderFallsBackToZeros()
{
    ServiceHarness h;
    // An empty version text makes the client fall back to 0.0.0, both as the version it reports
    // and in the header of the next request.
    h.connect(h.service.baseUrl(), QString());
    QCOMPARE(h.api().clientVersion(), QStringLiteral("0.0.0"));
    auto out = start(h.api().getJSON(QStringLiteral("/api/me/usage"), 10s, false));
    QVERIFY(finish(out));
    QCOMPARE(h.service.requests().last().header("X-Kova-Version"), QByteArray("0.0.0"));
}

void TestKovaAPI::unresolvablePathFailsBeforeTheToken()
{
    ServiceHarness h; // nobody signed in
    // A space in the path cannot be resolved against the base URL. The call fails as
    // invalidResponse before the token is looked at; otherwise, with nobody signed in, it would
    // have failed as Unauthorized instead.
    auto out = start(h.api().getJSON(QStringLiteral("/api/bad path"), 10s, true));
    QVERIFY(finish(out));
    const auto error = errorAs<KovaAPIError>(out);
    QVERIFY2(error, qPrintable(errorText(out)));
    QCOMPARE(error->kind(), KovaAPIError::Kind::invalidResponse);
    QCOMPARE(error->description(), QStringLiteral("服务器响应异常"));
    // The bad path never produces a request at the fake.
    QVERIFY(h.service.requests().isEmpty());
}

void TestKovaAPI::successStatusesReturnTheBody_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // Statuses 200, 204 and 299, the top of the success range, all succeed, and the raw body,
    // empty or not, comes back unchanged.
    QTest::newRow("200 empty body") << 200 << QByteArray();
    QTest::newRow("204") << 204 << QByteArray();
    QTest::newRow("299") << 299 << QByteArray("x");
}

void TestKovaAPI::successStatusesReturnTheBody()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    ServiceHarness h;
    h.signIn();
    h.service.setReply("GET", "/api/me/usage", Reply::raw(body, status));
    auto out = start(h.api().getJSON(QStringLiteral("/api/me/usage"), 10s, true));
    QVERIFY(finish(out));
    QVERIFY2(!out->error, qPrintable(errorText(out)));
    QCOMPARE(*out->value, body);
}

void TestKovaAPI::statusMapping_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // The expected description of the httpError.
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("bodyText");
    // The description is the status followed by the body's detail member when that is text, else
    // its error member, else HTTP followed by the status. This row gives 500: db down, and the
    // next one falls back to the error member because detail is a number.
    QTest::newRow("500 detail wins over error")
        << 500 << QByteArray(R"({"detail":"db down","error":"internal"})") << "500: db down"
        << R"({"detail":"db down","error":"internal"})";
    QTest::newRow("500 detail not text")
        << 500 << QByteArray(R"({"detail":5,"error":"internal"})") << "500: internal"
        << R"({"detail":5,"error":"internal"})";
    QTest::newRow("500 not JSON") << 500 << QByteArray("<html>oops</html>") << "HTTP 500"
                                  << "<html>oops</html>";
    // A JSON array has no members to read, so only the status appears.
    QTest::newRow("502 JSON array") << 502 << QByteArray("[1]") << "HTTP 502"
                                    << "[1]";
    QTest::newRow("400 error code") << 400 << QByteArray(R"({"error":"bad_phone"})") << "400: bad_phone"
                                    << R"({"error":"bad_phone"})";
    QTest::newRow("404") << 404 << QByteArray() << "HTTP 404"
                         << "";
    QTest::newRow("429") << 429 << QByteArray(R"({"error":"rate_limited"})") << "429: rate_limited"
                         << R"({"error":"rate_limited"})";
    // Bytes that are not valid UTF-8 give an empty body text and the fallback description, even
    // though JSON follows the two bad bytes.
    QTest::newRow("418 body not UTF-8") << 418 << QByteArray("\xff\xfe{\"error\":\"x\"}") << "HTTP 418"
                                        << "";
}

void TestKovaAPI::statusMapping()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    QFETCH(QString, bodyText);
    ServiceHarness h;
    h.signIn();
    h.service.setReply("GET", "/api/me/usage", Reply::raw(body, status));
    auto out = start(h.api().getJSON(QStringLiteral("/api/me/usage"), 10s, true));
    QVERIFY(finish(out));
    const auto error = errorAs<KovaAPIError>(out);
    QVERIFY2(error, qPrintable(errorText(out)));
    QCOMPARE(error->kind(), KovaAPIError::Kind::httpError);
    QCOMPARE(error->status(), status);
    QCOMPARE(error->body(), bodyText);
    QCOMPARE(error->description(), expected);
    // None of these statuses signs the user out.
    QVERIFY(h.signedIn());
}

void TestKovaAPI::rejectedTokenLogsOutWithTheBodysReason_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("reason");
    // The body's error member picks the reason. session_replaced and banned map to their own
    // reasons, and invalid_token, user_required and user_not_found map to sessionExpired. Anything
    // else maps to tokenInvalid: a differently cased name, a non-text value, a missing member, an
    // array or an empty body.
    QTest::newRow("401 session_replaced")
        << 401 << QByteArray(R"({"error":"session_replaced"})") << "sessionReplaced";
    QTest::newRow("403 banned") << 403 << QByteArray(R"({"error":"banned"})") << "banned";
    QTest::newRow("401 invalid_token")
        << 401 << QByteArray(R"({"error":"invalid_token"})") << "sessionExpired";
    QTest::newRow("401 user_required")
        << 401 << QByteArray(R"({"error":"user_required"})") << "sessionExpired";
    QTest::newRow("403 user_not_found")
        << 403 << QByteArray(R"({"error":"user_not_found"})") << "sessionExpired";
    QTest::newRow("401 Banned in capitals") << 401 << QByteArray(R"({"error":"Banned"})") << "tokenInvalid";
    QTest::newRow("403 not JSON") << 403 << QByteArray("Forbidden") << "tokenInvalid";
    QTest::newRow("401 error is a number") << 401 << QByteArray(R"({"error":7})") << "tokenInvalid";
    QTest::newRow("401 no error member") << 401 << QByteArray(R"({"detail":"x"})") << "tokenInvalid";
    QTest::newRow("401 JSON array") << 401 << QByteArray(R"(["banned"])") << "tokenInvalid";
    QTest::newRow("401 empty") << 401 << QByteArray() << "tokenInvalid";
}

void TestKovaAPI::rejectedTokenLogsOutWithTheBodysReason()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, reason);
    ServiceHarness h;
    h.signIn();
    // A cached user is set so the case can check that the logout clears it as well.
    h.auth.setUser(
        AuthStore::CachedUser{QStringLiteral("u1"), QStringLiteral("138****0000"), {}, {}, {}, {}, {}});
    NotificationLog log;
    h.service.setReply("POST", "/api/llm/translate", Reply::raw(body, status, "application/json"));
    // postForText takes no authed flag, yet its rejection still logs out, so the rule is not tied
    // to getJSON.
    auto out = start(h.api().postForText(QStringLiteral("/api/llm/translate"), {}, 60s));
    QVERIFY(finish(out));
    QVERIFY2(errorAs<KovaAPI::Unauthorized>(out), qPrintable(errorText(out)));
    QVERIFY(!h.signedIn());
    QVERIFY(!h.tokenInKeyringAfterwards());
    QVERIFY(!h.auth.user());
    // QTRY_COMPARE waits because the notifications are posted. The second one carries the reason
    // in its userInfo and names the auth store as its object.
    QTRY_COMPARE(log.names(), (QStringList{kLoginStateDidChange, kSessionReplaced}));
    QCOMPARE(log.received.at(1).userInfo.value(QStringLiteral("reason")).toString(), reason);
    QCOMPARE(log.received.at(1).object.data(), &h.auth);
}

void TestKovaAPI::secondRejectionDoesNotLogOutAgain()
{
    ServiceHarness h;
    h.signIn();
    NotificationLog log;
    h.service.setReply("GET", "/api/me",
                       Reply::json(QJsonObject{{QStringLiteral("error"), QStringLiteral("banned")}}, 401));
    // Both calls are started before either finishes, so both are in flight with the same token
    // when their rejections arrive.
    auto first = start(h.api().getJSON(QStringLiteral("/api/me"), 10s, true));
    auto second = start(h.api().getJSON(QStringLiteral("/api/me"), 10s, true));
    QVERIFY(finish(first));
    QVERIFY(finish(second));
    QVERIFY(errorAs<KovaAPI::Unauthorized>(first));
    QVERIFY(errorAs<KovaAPI::Unauthorized>(second));
    // Both requests still reach the fake; only the logout happens once.
    QCOMPARE(h.service.requests().size(), 2);
    // Posted notifications are delivered; a second logout's may not be among them (no sign to wait for).
    QTest::qWait(0);
    QCoreApplication::processEvents();
    // Exactly one pair of names: a second logout would have added another pair.
    QCOMPARE(log.names(), (QStringList{kLoginStateDidChange, kSessionReplaced}));
}

void TestKovaAPI::rejectionOfAnotherTokenLeavesTheSessionAlone_data()
{
    QTest::addColumn<bool>("authed");
    QTest::addColumn<QString>("tokenWhenRejected"); // the token stored when the 401 arrives
    QTest::addColumn<bool>("loggedOut");
    // A rejection logs out only when the call was authenticated and the token stored on arrival is
    // the one the request carried.
    QTest::newRow("same token: logged out") << true << "tok-1" << true;
    QTest::newRow("another account signed in meanwhile") << true << "tok-2" << false;
    QTest::newRow("unauthenticated call") << false << "tok-1" << false;
}

void TestKovaAPI::rejectionOfAnotherTokenLeavesTheSessionAlone()
{
    QFETCH(bool, authed);
    QFETCH(QString, tokenWhenRejected);
    QFETCH(bool, loggedOut);
    ServiceHarness h;
    h.signIn(QStringLiteral("tok-1"));
    NotificationLog log;
    // The rejection is held at the fake so the stored token can be changed between the request
    // going out and the 401 coming back.
    auto late = Reply::events({R"({"error":"banned"})"}, 401);
    late.holdChunks = true;
    h.service.setReply("GET", "/api/me", late);
    auto out = start(h.api().getJSON(QStringLiteral("/api/me"), 10s, authed));
    // Waiting for the held chunk makes sure the request has reached the fake before the token is
    // swapped.
    QTRY_COMPARE(h.service.heldChunkCount(), 1);
    // In the first row this signs in with tok-1 again, which leaves the same token stored, so the
    // logout still happens.
    h.signIn(tokenWhenRejected);
    h.service.releaseChunks(1);
    QVERIFY(finish(out));
    // Even when the session is kept, the call itself fails as Unauthorized.
    QVERIFY2(errorAs<KovaAPI::Unauthorized>(out), qPrintable(errorText(out)));
    QCOMPARE(h.signedIn(), !loggedOut);
    QCOMPARE(h.tokenInKeyringAfterwards(), !loggedOut);
    if (loggedOut)
        QTRY_COMPARE(log.names(), (QStringList{kLoginStateDidChange, kSessionReplaced}));
    // The logout's notifications are queued: by now they would have arrived.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(log.received.isEmpty(), !loggedOut);
}

void TestKovaAPI::postForTextReplies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    // The text member comes back exactly as sent, including leading and trailing white space, and
    // an empty text is returned rather than treated as a failure.
    QTest::newRow("text kept untrimmed") << QByteArray(R"({"text":"  hi \n"})") << "  hi \n";
    QTest::newRow("empty text") << QByteArray(R"({"text":""})") << "";
}

void TestKovaAPI::postForTextReplies()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    ServiceHarness h;
    h.signIn();
    h.service.setReply("POST", "/api/llm/rewrite", Reply::raw(body, 200, "application/json"));
    auto out =
        start(h.api().postForText(QStringLiteral("/api/llm/rewrite"), {{QStringLiteral("x"), 1}}, 60s));
    QVERIFY(finish(out));
    QVERIFY2(!out->error, qPrintable(errorText(out)));
    QCOMPARE(*out->value, expected);
}

void TestKovaAPI::postForTextRejectsBadReplies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<ErrorCheck>("isExpected");
    const ErrorCheck invalidResponse = [](const std::shared_ptr<Outcome<QString>>& out) {
        const auto e = errorAs<KovaAPIError>(out);
        return e && e->kind() == KovaAPIError::Kind::invalidResponse;
    };
    const ErrorCheck notJSON = [](const std::shared_ptr<Outcome<QString>>& out) {
        const auto e = errorAs<JSONError>(out);
        return e && e->kind() == JSONError::Kind::notJSON;
    };
    // An object whose text member is not a string, or an array at the top, is an invalid response
    // from the API. A body that does not parse into the expected document fails earlier, as a JSON
    // error of kind notJSON; this includes an empty body and a lone string.
    QTest::newRow("null text") << QByteArray(R"({"text":null})") << invalidResponse;
    QTest::newRow("number text") << QByteArray(R"({"text":3})") << invalidResponse;
    QTest::newRow("array") << QByteArray(R"([{"text":"a"}])") << invalidResponse;
    QTest::newRow("empty body") << QByteArray() << notJSON;
    QTest::newRow("not JSON") << QByteArray("text=hello") << notJSON;
    QTest::newRow("lone string") << QByteArray(R"("hello")") << notJSON;
}

void TestKovaAPI::postForTextRejectsBadReplies()
{
    QFETCH(QByteArray, body);
    QFETCH(ErrorCheck, isExpected);
    ServiceHarness h;
    h.signIn();
    h.service.setReply("POST", "/api/llm/rewrite", Reply::raw(body, 200, "application/json"));
    auto out =
        start(h.api().postForText(QStringLiteral("/api/llm/rewrite"), {{QStringLiteral("x"), 1}}, 60s));
    QVERIFY(finish(out));
    QVERIFY2(isExpected(out), qPrintable(errorText(out)));
}

void TestKovaAPI::networkFailureTexts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    // Several Qt codes share one text. The session, temporary-failure and background codes give
    // the not-connected text, host-not-found and refused share another, and the SSL and unknown
    // codes fall to a general one.
    QTest::newRow("session failed") << int(QNetworkReply::NetworkSessionFailedError)
                                    << "网络未连接,请检查网络";
    QTest::newRow("temporary failure")
        << int(QNetworkReply::TemporaryNetworkFailureError) << "网络未连接,请检查网络";
    QTest::newRow("background not allowed")
        << int(QNetworkReply::BackgroundRequestNotAllowedError) << "网络未连接,请检查网络";
    QTest::newRow("timeout") << int(QNetworkReply::TimeoutError) << "网络超时,请重试";
    QTest::newRow("host not found") << int(QNetworkReply::HostNotFoundError) << "无法连接到服务器";
    QTest::newRow("refused") << int(QNetworkReply::ConnectionRefusedError) << "无法连接到服务器";
    QTest::newRow("closed") << int(QNetworkReply::RemoteHostClosedError) << "网络连接中断,请重试";
    QTest::newRow("ssl") << int(QNetworkReply::SslHandshakeFailedError) << "网络异常,请检查网络";
    QTest::newRow("unknown") << int(QNetworkReply::UnknownNetworkError) << "网络异常,请检查网络";
}

void TestKovaAPI::networkFailureTexts()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    // The error is built straight from a Qt code here, with no request involved.
    QCOMPARE(KovaAPIError::networkUnavailable(QNetworkReply::NetworkError(code)).description(), text);
}

void TestKovaAPI::idleTimeOutRunsOnOurClock()
{
    ServiceHarness h;
    h.signIn();
    // stall keeps the request open with no reply, so only the idle time-out can end the call.
    h.service.setReply("GET", "/api/me/preferences", Reply::stall());
    auto out = start(h.api().getJSON(QStringLiteral("/api/me/preferences"), 10s, true));
    // The clock is moved only once the fake has the request, so the advance cannot come before the
    // call starts waiting.
    QTRY_COMPARE(h.service.requests().size(), 1);
    // 9999 ms is one millisecond short of the 10 s passed to getJSON; the next 1 ms reaches it
    // exactly.
    h.clock.advance(9999ms);
    // Nothing may end it before the time-out: a fixed wait, as there is no sign to wait for.
    QTest::qWait(20);
    QVERIFY(!out->done);
    h.clock.advance(1ms);
    QVERIFY(finish(out));
    const auto e = errorAs<KovaAPIError>(out);
    QVERIFY2(e && e->kind() == KovaAPIError::Kind::networkUnavailable, qPrintable(errorText(out)));
    // A time-out is reported as a network failure carrying Qt's TimeoutError code, not as a kind
    // of its own.
    QCOMPARE(e->networkCode(), QNetworkReply::TimeoutError);
    QCOMPARE(e->description(), QStringLiteral("网络超时,请重试"));
}

void TestKovaAPI::idleTimeOutRestartsWithEveryRead()
{
    ServiceHarness h;
    h.signIn();
    // The body arrives as two chunks, each held at the fake until released, so the clock sets the
    // gap between reads.
    auto slow = Reply::events({"{\"a\":", "1}"});
    slow.holdChunks = true;
    h.service.setReply("GET", "/api/me/preferences", slow);
    auto out = start(h.api().getJSON(QStringLiteral("/api/me/preferences"), 10s, true));
    // Two held chunks mean the request has arrived and the whole reply is waiting.
    QTRY_COMPARE(h.service.heldChunkCount(), 2);
    // 8 s is under the 10 s time-out, so nothing has ended yet.
    h.clock.advance(8s);
    QCOMPARE(h.service.releaseChunks(1), 1);
    // The client's read of the chunk shows nowhere outside: a fixed wait.
    QTest::qWait(50);
    h.clock.advance(8s); // 16 s in all, but only 8 s since the last data
    // Nothing may end it now: a fixed wait, as there is no sign to wait for.
    QTest::qWait(20);
    QVERIFY(!out->done);
    QCOMPARE(h.service.releaseChunks(1), 1);
    QVERIFY(finish(out));
    QVERIFY2(!out->error, qPrintable(errorText(out)));
    // The two chunks join into the full body {"a":1}.
    QCOMPARE(*out->value, QByteArray(R"({"a":1})"));
}

void TestKovaAPI::cancellationIsNeitherTimeOutNorNetworkFailure()
{
    ServiceHarness h;
    h.signIn();
    h.service.setReply("POST", "/api/asr/transcribe", Reply::stall());
    // One token serves both calls; the second call shows that once it is cancelled, it stays
    // cancelled.
    CancellationToken token;
    auto out = start(h.api().postForText(QStringLiteral("/api/asr/transcribe"), {}, 60s, token));
    QTRY_COMPARE(h.service.requests().size(), 1);
    // The fake stalls the request, so the cancellation is the only thing that can end the call.
    token.cancel();
    QVERIFY(finish(out));
    QVERIFY2(errorAs<CancellationError>(out), qPrintable(errorText(out)));

    // Cancelled before it started: nothing is sent.
    auto early = start(h.api().postForText(QStringLiteral("/api/asr/transcribe"), {}, 60s, token));
    QVERIFY(finish(early));
    QVERIFY(errorAs<CancellationError>(early));
    // The count is still one, so the early call sent nothing.
    QCOMPARE(h.service.requests().size(), 1);
}

void TestKovaAPI::droppedConnectionIsConnectionLost()
{
    ServiceHarness h;
    h.signIn();
    // drop closes the connection instead of answering. It is reported as RemoteHostClosedError
    // under the network-unavailable kind.
    h.service.setReply("GET", "/api/me", Reply::drop());
    auto out = start(h.api().getJSON(QStringLiteral("/api/me"), 60s, true));
    QVERIFY(finish(out));
    const auto e = errorAs<KovaAPIError>(out);
    QVERIFY2(e && e->kind() == KovaAPIError::Kind::networkUnavailable, qPrintable(errorText(out)));
    QCOMPARE(e->networkCode(), QNetworkReply::RemoteHostClosedError);
    QCOMPARE(e->description(), QStringLiteral("网络连接中断,请重试"));
}

void TestKovaAPI::requestReadThenDroppedIsSentOnce_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QByteArray>("path");
    // Three callers that post through different services, each paired with the path its request
    // must reach.
    QTest::newRow("recognition") << recognise << QByteArray("/api/asr/transcribe");
    QTest::newRow("enhancement") << enhance << QByteArray("/api/llm/enhance");
    QTest::newRow("chat") << chat << QByteArray("/api/llm/chat");
}

void TestKovaAPI::requestReadThenDroppedIsSentOnce()
{
    QFETCH(Call, call);
    QFETCH(QByteArray, path);
    ServiceHarness h;
    h.signIn();
    // A kept-alive connection first, as in use: the dropped request goes out on it.
    auto warm = start(h.api().getJSON(QStringLiteral("/api/me"), 10s, true));
    QVERIFY(finish(warm));
    QVERIFY2(!warm->error, qPrintable(errorText(warm)));
    // The service reads the request and closes the connection; a second copy would be answered.
    h.service.queueReply("POST", path, Reply::drop());

    auto out = call(h);
    QVERIFY(finish(out));
    const auto e = errorAs<KovaAPIError>(out);
    QVERIFY2(e && e->kind() == KovaAPIError::Kind::networkUnavailable, qPrintable(errorText(out)));
    QCOMPARE(e->description(), QStringLiteral("网络连接中断,请重试"));
    // No request is left open after the failure.
    QCOMPARE(h.openRequests(), 0);
    // A count of one shows the request was not sent again after the drop.
    QCOMPARE(h.service.requests("POST", path).size(), 1);
}

void TestKovaAPI::resetInTheMiddleOfAReplyIsConnectionLost_data()
{
    QTest::addColumn<Reply>("reply");
    // The rows cut the connection at different points of the reply, from inside the status line to
    // the middle of a 4000-byte body.
    QTest::newRow("in the status line") << Reply::resetMidHead(10);
    QTest::newRow("in the headers") << Reply::resetMidHead(30);
    QTest::newRow("after the headers") << Reply::resetMidBody(QByteArray(4000, 'x'), 0);
    QTest::newRow("in a body of known length") << Reply::resetMidBody(QByteArray(4000, 'x'), 1000);
}

void TestKovaAPI::resetInTheMiddleOfAReplyIsConnectionLost()
{
    QFETCH(Reply, reply);
    ServiceHarness h;
    h.signIn();
    // A request sent again would wait for an answer that never comes.
    h.service.queueReply("POST", "/api/asr/transcribe", reply);
    // The queued reset answers the first request, and this stall is what any later copy of the
    // request would get.
    h.service.setReply("POST", "/api/asr/transcribe", Reply::stall());
    auto out = start(h.api().postJSON(QStringLiteral("/api/asr/transcribe"),
                                      {{QStringLiteral("audio"), QString(30000, u'a')}}, 60s, true));
    // Known at once, without the idle time-out (the clock does not move).
    QVERIFY(finish(out));
    const auto e = errorAs<KovaAPIError>(out);
    QVERIFY2(e && e->kind() == KovaAPIError::Kind::networkUnavailable, qPrintable(errorText(out)));
    QCOMPARE(e->networkCode(), QNetworkReply::RemoteHostClosedError);
    QCOMPARE(e->description(), QStringLiteral("网络连接中断,请重试"));
}

void TestKovaAPI::offlineFailuresSayNotConnected_data()
{
    QTest::addColumn<bool>("offline");
    QTest::addColumn<bool>("nobodyListens");
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<Call>("call");
    QTest::addColumn<bool>("waitsOutTheTimeOut");
    QTest::addColumn<QString>("text");
    const QString notConnected = QStringLiteral("网络未连接,请检查网络");
    const Call get = getMe(10s);
    // Offline is faked through the offline check, and nobodyListens points the client at a port
    // just closed. Offline, a refusal or a time-out both read as not connected, while the same
    // failures online keep their own texts. An HTTP answer keeps its status description even
    // offline.
    QTest::newRow("offline, nobody listens")
        << true << true << Reply::stall() << get << false << notConnected;
    // Rows that wait out the time-out need the clock moved past the 10 s given to getMe.
    QTest::newRow("offline, no answer") << true << false << Reply::stall() << get << true << notConnected;
    QTest::newRow("offline, the chat") << true << true << Reply::stall() << chat << false << notConnected;
    QTest::newRow("online, nobody listens")
        << false << true << Reply::stall() << get << false << "无法连接到服务器";
    QTest::newRow("online, no answer")
        << false << false << Reply::stall() << get << true << "网络超时,请重试";
    QTest::newRow("offline, the service answers 500")
        << true << false << Reply::raw("down", 500) << get << false << "HTTP 500";
}

void TestKovaAPI::offlineFailuresSayNotConnected()
{
    QFETCH(bool, offline);
    QFETCH(bool, nobodyListens);
    QFETCH(Reply, reply);
    QFETCH(Call, call);
    QFETCH(bool, waitsOutTheTimeOut);
    QFETCH(QString, text);
    ServiceHarness h;
    h.signIn();
    if (nobodyListens) {
        // A port is taken from a listening server and closed again, so a connection to it is
        // refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 closed = probe.serverPort();
        probe.close();
        h.connect(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closed)));
    }
    // Replacing the offline check lets the row, not the machine, decide whether the system counts
    // as offline.
    h.connection->setOfflineCheck([offline] { return offline; });
    h.service.setReply("GET", "/api/me", reply);
    auto out = call(h);
    // Only rows where the fake stalls wait for the request and then move the clock by the full 10
    // s.
    if (waitsOutTheTimeOut) {
        QTRY_COMPARE(h.service.requests().size(), 1);
        h.clock.advance(10s);
    }
    QVERIFY(finish(out));
    const auto e = errorAs<KovaAPIError>(out);
    QVERIFY2(e, qPrintable(errorText(out)));
    QCOMPARE(e->description(), text);
}

void TestKovaAPI::requestsDoNotWaitForAcknowledgements()
{
    ServiceHarness h;
    h.signIn();
    // A dictation's upload: more than the 16 KiB that Qt writes together with the headers.
    const QJsonObject body{{QStringLiteral("audio"), QString(24 * 1024, u'A')}};
    // Two requests: the first opens a connection, and the second goes out on the kept-alive one
    // that the check below looks at.
    for (int i = 0; i < 2; ++i) {
        auto out = start(h.api().postForText(QStringLiteral("/api/llm/translate"), body, 60s));
        QVERIFY(finish(out));
        QVERIFY2(!out->error, qPrintable(errorText(out)));
    }
    // The kept-alive connection the second request went out on has Nagle's algorithm off.
    const QList<int> connections = TcpNoDelay::connectionsTo(h.service.port());
    QVERIFY(!connections.isEmpty());
    // Every connection found to the fake's port must have the no-delay option set.
    for (int socket : connections)
        QVERIFY(TcpNoDelay::isSet(socket));
}

void TestKovaAPI::connectionsAreLookedForOnlyWhereARequestCanBeHeldBack()
{
    ServiceHarness h;
    h.signIn();
    const TcpNoDelay& noDelay = h.connection->noDelay();
    // The small body is half of the one-write limit, so it stays below it; the upload is the same
    // 24 KiB audio body as before.
    const QJsonObject small{{QStringLiteral("text"), QString(TcpNoDelay::oneWriteBodyLimit / 2, u'a')}};
    const QJsonObject upload{{QStringLiteral("audio"), QString(24 * 1024, u'A')}};
    struct Step {
        const char* what;
        QJsonObject body;
        // Whether the program's descriptors are gone through before this request.
        bool pass;
    };
    // A pass is made only for an upload, and only when a connection has been opened since the last
    // pass. The first upload passes because the short requests opened one, the second finds
    // nothing new, and short requests never pass.
    const Step steps[] = {
        {"a short request opens the connection", small, false},
        {"a short request on the kept-alive connection", small, false},
        {"an upload after a connection was opened", upload, true},
        {"an upload with no connection opened since", upload, false},
        {"a short request after the uploads", small, false},
    };
    for (const Step& step : steps) {
        // The pass count is read before each request, so the difference afterwards is 0 or 1.
        const int before = noDelay.passes();
        auto out = start(h.api().postForText(QStringLiteral("/api/llm/translate"), step.body, 60s));
        QVERIFY2(finish(out), step.what);
        QVERIFY2(!out->error, qPrintable(errorText(out)));
        QVERIFY2(noDelay.passes() - before == (step.pass ? 1 : 0), step.what);
    }
    // One connection carried every request; the pass found it.
    const QList<int> connections = TcpNoDelay::connectionsTo(h.service.port());
    // A single connection shows the kept-alive one carried all five requests.
    QCOMPARE(connections.size(), 1);
    QVERIFY(TcpNoDelay::isSet(connections.first()));
}

void TestKovaAPI::connectionOpenedAheadIsReadyBeforeTheUpload()
{
    ServiceHarness h;
    h.signIn();
    TcpNoDelay& noDelay = h.connection->noDelay();
    const QJsonObject upload{{QStringLiteral("audio"), QString(24 * 1024, u'A')}};
    const auto send = [&h, &upload](const QString& path) {
        return start(h.api().postForText(path, upload, 60s));
    };
    // Two uploads: the first opens a connection, the second finds it; nothing is left unseen.
    for (int i = 0; i < 2; ++i) {
        auto out = send(QStringLiteral("/api/llm/translate"));
        QVERIFY(finish(out));
        QVERIFY2(!out->error, qPrintable(errorText(out)));
    }
    QCOMPARE(TcpNoDelay::connectionsTo(h.service.port()).size(), 1);
    // That connection is busy with a request the service holds: the set-up opens another.
    h.service.setReply("POST", "/api/llm/rewrite", Reply::stall());
    // held stays unfinished to the end, which keeps the first connection busy.
    auto held = send(QStringLiteral("/api/llm/rewrite"));
    // A third recorded request means the stalled one has reached the fake, so the first connection
    // is in use.
    QTRY_COMPARE(h.service.requests().size(), 3);
    h.connection->connectAhead();
    QTRY_COMPARE(TcpNoDelay::connectionsTo(h.service.port()).size(), 2);
    // Both have the option once the set-up is done, before any request goes out on the new one.
    QTRY_VERIFY(std::ranges::all_of(TcpNoDelay::connectionsTo(h.service.port()), &TcpNoDelay::isSet));
    // The upload that follows makes no pass of its own.
    const int before = noDelay.passes();
    auto out = send(QStringLiteral("/api/llm/translate"));
    QVERIFY(finish(out));
    QVERIFY2(!out->error, qPrintable(errorText(out)));
    // An unchanged pass count shows the set-up already covered the new connection.
    QCOMPARE(noDelay.passes(), before);
}

void TestKovaAPI::oversizedRepliesAreCutOff_data()
{
    // The limit is the transfer's default maximum body: a body of exactly that size succeeds, and
    // one byte more fails once its length is announced.
    const qint64 limit = HttpTransfer::defaultMaxBodyBytes;
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<Call>("call");
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<bool>("tooLarge");
    const Call json = getMe(60s);
    QTest::newRow("at the limit") << QByteArray("GET") << QByteArray("/api/me") << json
                                  << Reply::raw(QByteArray(limit, 'x')) << false;
    QTest::newRow("announced beyond it") << QByteArray("GET") << QByteArray("/api/me") << json
                                         << Reply::raw(QByteArray(limit + 1, 'x')) << true;
    // Five 1 MiB chunks with no announced length must be cut off while they arrive.
    QList<QByteArray> chunks(5, QByteArray(1024 * 1024, 'x'));
    QTest::newRow("growing beyond it, length unknown")
        << QByteArray("GET") << QByteArray("/api/me") << json << Reply::events(chunks) << true;
    QList<QByteArray> lines(5, "data: {\"delta\":\"" + QByteArray(1024 * 1024, 'x') + "\"}\n");
    QTest::newRow("a chat stream beyond it")
        << QByteArray("POST") << QByteArray("/api/llm/chat") << chat << Reply::events(lines) << true;
    // A single data line of limit + 10 bytes that never ends must be cut off too, so a partial
    // line counts against the limit.
    QTest::newRow("a chat line that never ends")
        << QByteArray("POST") << QByteArray("/api/llm/chat") << chat
        << Reply::events({"data: " + QByteArray(limit + 10, 'x')}) << true;
}

void TestKovaAPI::oversizedRepliesAreCutOff()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(Call, call);
    QFETCH(Reply, reply);
    QFETCH(bool, tooLarge);
    ServiceHarness h;
    h.signIn();
    h.service.setReply(method, path, reply);
    auto out = call(h);
    QVERIFY(finish(out));
    // A reply within the limit only has to succeed; the remaining checks are for oversized ones.
    if (!tooLarge) {
        QVERIFY2(!out->error, qPrintable(errorText(out)));
        return;
    }
    const auto e = errorAs<ResponseTooLargeError>(out);
    QVERIFY2(e, qPrintable(errorText(out)));
    QCOMPARE(e->description(), QStringLiteral("The server's reply is too large."));
    // The reply and what it held are let go.
    QCOMPARE(h.openRequests(), 0);
}

void TestKovaAPI::refusedConnectionCannotReachServer()
{
    ServiceHarness h;
    quint16 freePort;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        freePort = probe.serverPort();
    }
    h.connect(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(freePort)));
    // The call is unauthenticated, so no token is involved in the failure.
    auto out = start(h.api().getJSON(QStringLiteral("/api/me"), 60s, false));
    QVERIFY(finish(out));
    const auto e = errorAs<KovaAPIError>(out);
    QVERIFY2(e && e->kind() == KovaAPIError::Kind::networkUnavailable, qPrintable(errorText(out)));
    QCOMPARE(e->description(), QStringLiteral("无法连接到服务器"));
    // A service on this computer needs no network: the system's reachability does not count.
    QVERIFY(!h.connection->isOffline());
}

void TestKovaAPI::plainHttpOnlyToLoopback_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("https") << "https://api.example.com" << true;
    QTest::newRow("http loopback v4") << "http://127.0.0.1:8080" << true;
    QTest::newRow("http loopback other v4") << "http://127.0.0.53:8080" << true;
    QTest::newRow("http loopback v6") << "http://[::1]:8080" << true;
    QTest::newRow("http localhost") << "http://localhost:8080" << true;
    QTest::newRow("http remote") << "http://api.example.com" << false;
    QTest::newRow("http lan address") << "http://192.168.1.2" << false;
    QTest::newRow("http localhost lookalike") << "http://localhost.example.com" << false;
    QTest::newRow("ftp") << "ftp://127.0.0.1" << false;
    // A URL with no host is refused even over https.
    QTest::newRow("no host") << "https:///api" << false;
    QTest::newRow("garbage") << "not a url" << false;
}

void TestKovaAPI::plainHttpOnlyToLoopback()
{
    QFETCH(QString, url);
    QFETCH(bool, allowed);
    ServiceHarness h;
    QCOMPARE(KovaAPI::isAllowedServiceAddress(QUrl(url)), allowed);
    // A refused address is kept empty: no call can reach it.
    h.connect(QUrl(url));
    QCOMPARE(h.api().baseURL(), allowed ? QUrl(url) : QUrl());
}

void TestKovaAPI::queryValuesArePercentEncoded_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("encoded");
    // Unreserved characters pass through unchanged.
    QTest::newRow("plain") << "abc-_.~09" << QByteArray("abc-_.~09");
    // &, = and + are encoded because they would split the query or, for +, be read as a space by
    // form decoding.
    QTest::newRow("ampersand equals plus") << "a&b=c+d" << QByteArray("a%26b%3Dc%2Bd");
    // Other characters allowed in a query, such as / ? : @, stay as they are.
    QTest::newRow("allowed in a query") << "/x?y:z@!$'()*,;" << QByteArray("/x?y:z@!$'()*,;");
    // # would end the query, % would start an escape, and a space is not allowed, so each is
    // encoded.
    QTest::newRow("hash percent space") << "a#b%c d" << QByteArray("a%23b%25c%20d");
    // Non-ASCII text is encoded byte by byte from its UTF-8 form, three bytes for this character.
    QTest::newRow("utf-8") << "光" << QByteArray("%E5%85%89");
}

void TestKovaAPI::queryValuesArePercentEncoded()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, encoded);
    QCOMPARE(KovaAPI::percentEncodeQueryValue(value), encoded);
}

// QTEST_MAIN creates the application object that the event loop and network code run under.
QTEST_MAIN(TestKovaAPI)
#include "tst_kovaapi.moc"
