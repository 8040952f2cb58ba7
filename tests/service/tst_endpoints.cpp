/*
 * Tests the account endpoints of KovaAPI against the fake service in ServiceHarness, along with
 * the static helpers that read and write chat dates and decode stored conversations. Most tests
 * set a canned reply on a method and path, start the call and wait for it with finish. They then
 * compare the outcome, the requests the service recorded, and what the harness's auth store,
 * secret store and defaults hold afterwards. errorKind sorts failures into short names, so rows
 * can give the expected error as text, and fetchChatSessions fetches and decodes the conversation
 * list in two steps. The rows cover reply decoding and its failures, request targets and bodies,
 * size caps, sign-in by code, and the account refresh in the foreground and in the background.
 */
#include "InternetDateSamples.h"
#include "RecordingAlertPresenter.h"
#include "ServiceHarness.h"
#include "platform/UrlOpener.h"
#include "service/ClientUpdatePresenter.h"
#include "service/JSONError.h"
#include "service/ResponseTooLargeError.h"

#include <QBuffer>
#include <QJsonArray>
#include <QLoggingCategory>

using namespace std::chrono_literals;
using Reply = FakeKovaService::Reply;
using namespace Qt::StringLiterals;
// How a row fetches a list: its outcome, and the conversations read when it fetches them.
using Fetch =
    std::function<std::shared_ptr<Outcome<void>>(ServiceHarness&, std::optional<QList<StoredChatSession>>&)>;
// Registers these types so they can serve as QTest data columns and pass through QFETCH.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(Fetch)
Q_DECLARE_METATYPE(FakeKovaService::Reply)

namespace {

// "ok", "invalid" (invalidResponse), "json" (not JSON), "shape" (typed decoding failed),
// "unauthorized" or "other".
template <typename T> QString errorKind(const std::shared_ptr<Outcome<T>>& out)
{
    if (!out->error)
        return QStringLiteral("ok");
    // Checks go from most to least specific: only the invalidResponse kind of KovaAPIError is
    // "invalid", and any other kind goes on to the later checks.
    if (const auto e = errorAs<KovaAPIError>(out); e && e->kind() == KovaAPIError::Kind::invalidResponse)
        return QStringLiteral("invalid");
    // A JSONError is "json" only when the body was not JSON at all; every other JSON kind counts
    // as "shape".
    if (const auto e = errorAs<JSONError>(out))
        return e->kind() == JSONError::Kind::notJSON ? QStringLiteral("json") : QStringLiteral("shape");
    if (errorAs<KovaAPI::Unauthorized>(out))
        return QStringLiteral("unauthorized");
    // The error text is appended so a mismatch shows what actually failed; rows that expect
    // "other" match by the start alone.
    return QStringLiteral("other: ") + errorText(out);
}

// The list of conversations as the conversation store fetches it: the reply's body, then decoded
// row by row (the store does that on its own queue).
QCoro::Task<QList<StoredChatSession>> fetchChatSessions(KovaAPI& api)
{
    // Awaits the raw body first; the decoding then reads it from an in-memory device opened
    // read-only.
    const QByteArray body = co_await api.fetchChatSessionsBody();
    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    co_return KovaAPI::decodeChatSessions(buffer);
}

QByteArray compact(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QJsonObject parse(const QByteArray& json)
{
    // A body that is no JSON object gives an empty object.
    return QJsonDocument::fromJson(json).object();
}

StoredChatSession sampleSession(bool withContext)
{
    // Created at a +08:00 offset with milliseconds, so uploads show the conversion to UTC; the
    // update time is one minute later.
    const QDateTime created(QDate(2026, 3, 1), QTime(8, 30, 15, 250), Qt::OffsetFromUTC, 8 * 3600);
    // withContext alone decides whether attachedContext is set, which is how the upload test later
    // tells the two upserts apart.
    return StoredChatSession{
        QUuid(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}")),
        QStringLiteral("标题"),
        created,
        created.addSecs(60),
        {StoredChatMessage{QUuid(QStringLiteral("{7c9e6679-7425-40de-944b-e07fc1f90ae7}")),
                           QStringLiteral("user"), QStringLiteral("hi"), created}},
        withContext ? std::optional<QString>(QStringLiteral("quoted")) : std::nullopt};
}

} // namespace

class TestEndpoints : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fetchPreferencesReplies_data();
    void fetchPreferencesReplies();
    void uploadsSendTheirBodies();
    void usageRequestAndPage_data();
    void usageRequestAndPage();
    void integersOutOfRangeAreInvalid_data();
    void integersOutOfRangeAreInvalid();
    void dictionaryReplies_data();
    void dictionaryReplies();
    void webTicketReplies_data();
    void webTicketReplies();
    void everyAccountCallNeedsAToken();
    void chatDates_data();
    void chatDates();
    void chatDatesRoundTrip();
    void chatSessionRows_data();
    void chatSessionRows();
    void chatSessionListShape_data();
    void chatSessionListShape();
    void chatSessionUploadAndDelete();
    void conversationListHasItsOwnSizeCap_data();
    void conversationListHasItsOwnSizeCap();
    void verificationStoresTokenAndMaskedRecord_data();
    void verificationStoresTokenAndMaskedRecord();
    void verificationFailuresChangeNothing_data();
    void verificationFailuresChangeNothing();
    void keychainRefusalEndsSignInWithError();
    void refreshBuildsAFreshRecord_data();
    void refreshBuildsAFreshRecord();
    void refreshOfALoggedOutAccountIsDropped();
    void refreshRunsTheUpgradeCheck();
    void backgroundRefreshOnlyLogsItsFailure_data();
    void backgroundRefreshOnlyLogsItsFailure();
};

void TestEndpoints::fetchPreferencesReplies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected"); // the prefs as compact JSON, "none", or an error kind
    QTest::newRow("prefs object") << QByteArray(R"({"prefs":{"previewBeforeInsert":true}})")
                                  << R"({"previewBeforeInsert":true})";
    QTest::newRow("empty prefs object") << QByteArray(R"({"prefs":{}})") << "{}";
    // A null, missing or non-object prefs member is no error: the call succeeds with no
    // preferences.
    QTest::newRow("prefs null") << QByteArray(R"({"prefs":null})") << "none";
    QTest::newRow("no prefs") << QByteArray("{}") << "none";
    QTest::newRow("prefs a list") << QByteArray(R"({"prefs":[]})") << "none";
    // A top-level array is an invalid response rather than a shape error.
    QTest::newRow("array") << QByteArray("[]") << "invalid";
    QTest::newRow("not JSON") << QByteArray("ok") << "json";
}

void TestEndpoints::fetchPreferencesReplies()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    ServiceHarness h;
    h.signIn();
    h.service.setReply("GET", "/api/me/preferences", Reply::raw(body, 200, "application/json"));
    auto out = start(h.api().fetchPreferences());
    QVERIFY(finish(out));
    if (out->error) {
        QCOMPARE(errorKind(out), expected);
        return;
    }
    // The value is an optional inside the outcome: present but empty means the reply held no
    // preferences.
    QCOMPARE(out->value->has_value() ? QString::fromUtf8(compact(**out->value)) : QStringLiteral("none"),
             expected);
}

void TestEndpoints::uploadsSendTheirBodies()
{
    ServiceHarness h;
    h.signIn();
    // Values of mixed types and non-ASCII text, to show the body goes out unchanged.
    const QJsonObject prefs{{QStringLiteral("enhancementEnabled"), false},
                            {QStringLiteral("translateTargetLanguage"), QStringLiteral("日本語")},
                            {QStringLiteral("showFloatingWindow"), true},
                            {QStringLiteral("floatingWindowPosition"), QStringLiteral("Top Left")},
                            {QStringLiteral("previewBeforeInsert"), true}};
    auto put = start(h.api().updatePreferences(prefs));
    // Each call is finished before the next starts, so the recorded requests keep this order.
    QVERIFY(finish(put));
    QVERIFY2(!put->error, qPrintable(errorText(put)));
    auto none = start(h.api().replaceDictionary({}));
    QVERIFY(finish(none));
    // An empty list and an unsorted one: the words go out in the caller's order, wrapped in
    // "words".
    auto two = start(h.api().replaceDictionary({QStringLiteral("b"), QStringLiteral("a")}));
    QVERIFY(finish(two));
    auto ticket = start(h.api().issueWebTicket());
    QVERIFY(finish(ticket));

    const auto r = h.service.requests();
    QCOMPARE(r.size(), 4);
    QCOMPARE(r[0].method, QByteArray("PUT"));
    QCOMPARE(r[0].target, QByteArray("/api/me/preferences"));
    QCOMPARE(r[0].json(), prefs); // bare, no "prefs" wrapper
    QCOMPARE(r[1].body, QByteArray(R"({"words":[]})"));
    QCOMPARE(r[2].body, QByteArray(R"({"words":["b","a"]})"));
    QCOMPARE(r[1].method, QByteArray("PUT"));
    QCOMPARE(r[3].method, QByteArray("POST"));
    // The ticket request is a POST whose body is an empty JSON object.
    QCOMPARE(r[3].body, QByteArray("{}"));
    for (const auto& request : r)
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok-1"));
}

void TestEndpoints::usageRequestAndPage_data()
{
    QTest::addColumn<std::optional<QString>>("cursor");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected"); // "n items, next <cursor>" or an error kind
    // Members such as "extra" that the item does not use are ignored when it is decoded.
    const QByteArray item = R"({"id":"1","kind":"ASR","charsOut":12,"audioSec":3,"createdAt":"t","extra":1})";
    QTest::newRow("first page") << std::optional<QString>() << QByteArray("/api/me/usage?limit=50")
                                << QByteArray(R"({"items":[)" + item + R"(],"nextCursor":"c2"})")
                                << "1 items, next c2";
    // An empty cursor is treated like none: no cursor parameter is sent.
    QTest::newRow("empty cursor") << std::optional<QString>(u""_s) << QByteArray("/api/me/usage?limit=50")
                                  << QByteArray(R"({"items":[],"nextCursor":null})")
                                  << "0 items, next <none>";
    // Reserved characters and non-ASCII in the cursor are percent-encoded, while "/" goes out as
    // is.
    QTest::newRow("cursor encoded") << std::optional<QString>(u"a&b=c+d/é"_s)
                                    << QByteArray("/api/me/usage?limit=50&cursor=a%26b%3Dc%2Bd/%C3%A9")
                                    << QByteArray(R"({"items":[]})") << "0 items, next <none>";
    // A kind outside the known ones is kept, not rejected.
    QTest::newRow("unknown kind kept")
        << std::optional<QString>() << QByteArray("/api/me/usage?limit=50")
        << QByteArray(R"({"items":[{"id":"1","kind":"VOICE","charsOut":0,"audioSec":0,)"
                      R"("createdAt":"t"}]})")
        << "1 items, next <none>";
    // A missing or mistyped required member, or a cursor that is not a string, fails the whole
    // page with a shape error.
    QTest::newRow("missing audioSec")
        << std::optional<QString>() << QByteArray("/api/me/usage?limit=50")
        << QByteArray(R"({"items":[{"id":"1","kind":"ASR","charsOut":1,"createdAt":"t"}]})") << "shape";
    QTest::newRow("charsOut text") << std::optional<QString>() << QByteArray("/api/me/usage?limit=50")
                                   << QByteArray(
                                          R"({"items":[{"id":"1","kind":"ASR","charsOut":"1","audioSec":1,)"
                                          R"("createdAt":"t"}]})")
                                   << "shape";
    QTest::newRow("next cursor a number") << std::optional<QString>() << QByteArray("/api/me/usage?limit=50")
                                          << QByteArray(R"({"items":[],"nextCursor":3})") << "shape";
    QTest::newRow("not JSON") << std::optional<QString>() << QByteArray("/api/me/usage?limit=50")
                              << QByteArray("<") << "json";
}

void TestEndpoints::usageRequestAndPage()
{
    QFETCH(std::optional<QString>, cursor);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    ServiceHarness h;
    h.signIn();
    h.service.setReply("GET", "/api/me/usage", Reply::raw(body, 200, "application/json"));
    auto out = start(h.api().fetchUsage(cursor, 50));
    QVERIFY(finish(out));
    // The target is checked before the outcome, so even failed rows show what was asked for; the
    // limit comes from the 50 passed to fetchUsage.
    QCOMPARE(h.service.requests().value(0).target, target);
    if (out->error) {
        QCOMPARE(errorKind(out), expected);
        return;
    }
    QCOMPARE(QStringLiteral("%1 items, next %2")
                 .arg(out->value->items.size())
                 .arg(out->value->nextCursor.value_or(QStringLiteral("<none>"))),
             expected);
    if (!out->value->items.isEmpty())
        QCOMPARE(out->value->items.first().id, QStringLiteral("1"));
}

void TestEndpoints::integersOutOfRangeAreInvalid_data()
{
    QTest::addColumn<QByteArray>("number"); // as the reply writes it
    QTest::addColumn<QString>("expected");  // the decoded value, or "shape"
    // Rows probe the edges of a 64-bit signed integer and numbers written as fractions or
    // exponents.
    QTest::newRow("small") << QByteArray("12") << "12";
    // A whole number written with a zero fraction is accepted as that integer.
    QTest::newRow("written with a fraction of zero") << QByteArray("12.0") << "12";
    QTest::newRow("fraction") << QByteArray("1.5") << "shape";
    QTest::newRow("largest") << QByteArray("9223372036854775807") << "9223372036854775807";
    QTest::newRow("smallest") << QByteArray("-9223372036854775808") << "-9223372036854775808";
    // Values one past the largest 64-bit integer, or exponents beyond the range, are rejected, not
    // clamped or rounded.
    QTest::newRow("one past the largest") << QByteArray("9223372036854775808") << "shape";
    // A double cannot hold this value exactly, yet it must decode digit for digit.
    QTest::newRow("beyond double precision, kept exact")
        << QByteArray("9007199254740993") << "9007199254740993";
    QTest::newRow("1e19") << QByteArray("1e19") << "shape";
    QTest::newRow("-1e19") << QByteArray("-1e19") << "shape";
    QTest::newRow("1e300") << QByteArray("1e300") << "shape";
}

void TestEndpoints::integersOutOfRangeAreInvalid()
{
    QFETCH(QByteArray, number);
    QFETCH(QString, expected);
    ServiceHarness h;
    h.signIn();
    // The same number goes into a required member of a usage item and into the optional totalChars
    // of the account record.
    h.service.setReply("GET", "/api/me/usage",
                       Reply::raw(R"({"items":[{"id":"1","kind":"ASR","charsOut":)" + number +
                                      R"(,"audioSec":3,"createdAt":"t"}]})",
                                  200, "application/json"));
    h.service.setReply("GET", "/api/me",
                       Reply::raw(R"({"user":{"id":"u1","phone":"1"},"usage":{"totalChars":)" + number + "}}",
                                  200, "application/json"));
    auto usage = start(h.api().fetchUsage(std::nullopt, 50));
    auto me = start(h.api().refreshMe());
    // Both calls run at once; the account call must succeed whatever the number.
    QVERIFY(finish(usage) && finish(me));
    QVERIFY2(!me->error, qPrintable(errorText(me)));
    // A usage item with a bad number fails the page with a shape error.
    QCOMPARE(usage->error ? errorKind(usage) : QString::number(usage->value->items.first().charsOut),
             expected);
    // An optional number that is no integer is left out.
    const auto totalChars = me->value->totalChars;
    // Here "shape" stands for a left-out value, so one expected column serves both calls.
    QCOMPARE(totalChars ? QString::number(*totalChars) : QStringLiteral("shape"), expected);
    // The stored record reads back the same.
    const auto stored = QJsonDocument::fromJson(h.defaults.dataValue(QStringLiteral("kova_cached_user")));
    QCOMPARE(AuthStore::CachedUser::fromJson(stored.object()), me->value);
}

void TestEndpoints::dictionaryReplies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected"); // the words joined with "|", or an error kind
    // Entries keep the order of the reply rather than being sorted by id or word; extra members
    // are ignored.
    QTest::newRow("two words in order")
        << QByteArray(R"({"entries":[{"id":"2","word":"Zeta"},{"id":"1","word":"Alpha","x":1}]})")
        << "Zeta|Alpha";
    QTest::newRow("empty") << QByteArray(R"({"entries":[]})") << "";
    // One entry without an id fails the whole list.
    QTest::newRow("entry without id")
        << QByteArray(R"({"entries":[{"id":"1","word":"a"},{"word":"b"}]})") << "shape";
    QTest::newRow("no entries") << QByteArray("{}") << "shape";
    // Unlike the preferences reply, a top-level array here is a shape error, not an invalid
    // response.
    QTest::newRow("array") << QByteArray("[]") << "shape";
    QTest::newRow("not JSON") << QByteArray("nope") << "json";
}

void TestEndpoints::dictionaryReplies()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    ServiceHarness h;
    h.signIn();
    h.service.setReply("GET", "/api/me/dictionary", Reply::raw(body, 200, "application/json"));
    auto out = start(h.api().fetchDictionary());
    QVERIFY(finish(out));
    if (out->error) {
        QCOMPARE(errorKind(out), expected);
        return;
    }
    QStringList words;
    for (const auto& e : *out->value)
        words << e.word;
    // Joining with "|" makes an empty list compare as the empty string.
    QCOMPARE(words.join(u'|'), expected);
}

void TestEndpoints::webTicketReplies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    // The ticket is returned as sent, spaces included, and an empty ticket is still a ticket.
    QTest::newRow("ticket kept as sent") << QByteArray(R"({"ticket":" t-1 "})") << " t-1 ";
    QTest::newRow("empty ticket") << QByteArray(R"({"ticket":""})") << "";
    // A ticket that is not a string, or no ticket at all, makes the response invalid.
    QTest::newRow("number") << QByteArray(R"({"ticket":42})") << "invalid";
    QTest::newRow("missing") << QByteArray("{}") << "invalid";
    QTest::newRow("not JSON") << QByteArray("t-1") << "json";
}

void TestEndpoints::webTicketReplies()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    ServiceHarness h;
    h.signIn();
    h.service.setReply("POST", "/api/me/web-ticket", Reply::raw(body, 200, "application/json"));
    auto out = start(h.api().issueWebTicket());
    QVERIFY(finish(out));
    QCOMPARE(out->error ? errorKind(out) : *out->value, expected);
}

void TestEndpoints::everyAccountCallNeedsAToken()
{
    // No signIn: the harness holds no token.
    ServiceHarness h;
    // Four calls that return nothing and six that return values, all started before any is
    // finished.
    QList<std::shared_ptr<Outcome<void>>> voids{start(h.api().updatePreferences({})),
                                                start(h.api().replaceDictionary({})),
                                                start(h.api().upsertChatSession(sampleSession(false))),
                                                start(h.api().deleteChatSession(QUuid::createUuid()))};
    for (const auto& out : voids) {
        QVERIFY(finish(out));
        QCOMPARE(errorKind(out), QStringLiteral("unauthorized"));
    }
    auto prefs = start(h.api().fetchPreferences());
    auto words = start(h.api().fetchDictionary());
    auto usage = start(h.api().fetchUsage(std::nullopt, 50));
    auto ticket = start(h.api().issueWebTicket());
    auto sessions = start(fetchChatSessions(h.api()));
    auto me = start(h.api().refreshMe());
    QVERIFY(finish(prefs) && finish(words) && finish(usage) && finish(ticket) && finish(sessions) &&
            finish(me));
    QCOMPARE(errorKind(prefs), QStringLiteral("unauthorized"));
    QCOMPARE(errorKind(words), QStringLiteral("unauthorized"));
    QCOMPARE(errorKind(usage), QStringLiteral("unauthorized"));
    QCOMPARE(errorKind(ticket), QStringLiteral("unauthorized"));
    QCOMPARE(errorKind(sessions), QStringLiteral("unauthorized"));
    QCOMPARE(errorKind(me), QStringLiteral("unauthorized"));
    // Each call fails before sending: the service recorded no request.
    QVERIFY(h.service.requests().isEmpty());
}

void TestEndpoints::chatDates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("utc"); // ISO with ms in UTC, or "none"
    // Rows of accepted and rejected forms; every accepted one is written back in UTC with three
    // fraction digits.
    QTest::newRow("fraction Z") << "2026-03-01T00:30:15.250Z"
                                << "2026-03-01T00:30:15.250Z";
    QTest::newRow("no fraction") << "2026-03-01T00:30:15Z"
                                 << "2026-03-01T00:30:15.000Z";
    // The offset is applied: a time at +08:00 comes back eight hours earlier in UTC.
    QTest::newRow("offset") << "2026-03-01T08:30:15+08:00"
                            << "2026-03-01T00:30:15.000Z";
    // A date alone, a time with no zone, an invalid month or a blank is not read.
    QTest::newRow("date only") << "2026-03-01"
                               << "none";
    QTest::newRow("no zone") << "2026-03-01T00:30:15"
                             << "none";
    QTest::newRow("bad month") << "2026-13-01T00:30:15Z"
                               << "none";
    QTest::newRow("blank") << ""
                           << "none";
    // The range is checked after conversion to UTC: the same clock time is kept at +01:00 but lost
    // at -01:00, where the moment falls past year 9999; a moment before year 1 is lost the same
    // way.
    QTest::newRow("offset inside year 9999") << "9999-12-31T23:59:59+01:00"
                                             << "9999-12-31T22:59:59.000Z";
    QTest::newRow("offset past year 9999") << "9999-12-31T23:59:59-01:00"
                                           << "none";
    QTest::newRow("offset before year 1") << "0001-01-01T00:30:00+01:00"
                                          << "none";
}

void TestEndpoints::chatDates()
{
    QFETCH(QString, text);
    QFETCH(QString, utc);
    const auto parsed = KovaAPI::parseChatDate(text);
    // Formatting the parsed value turns every accepted row into one comparable string.
    QCOMPARE(parsed ? KovaAPI::formatChatDate(*parsed) : QStringLiteral("none"), utc);
}

// What formatChatDate writes, parseChatDate reads back as the same moment, for every date the
// reader accepts and for any moment of years 1 to 9999 in any zone.
void TestEndpoints::chatDatesRoundTrip()
{
    // The exact form formatChatDate must write: a four-digit year, milliseconds and Z.
    static const QRegularExpression written(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$)"));
    auto roundTrips = [](const QDateTime& moment) {
        const QString text = KovaAPI::formatChatDate(moment);
        // QDateTime equality compares moments, so a value read back in UTC equals the moment given
        // in its own zone.
        return written.match(text).hasMatch() && KovaAPI::parseChatDate(text) == moment;
    };
    // Every sample must parse to its expected moment, or to none, and every moment it gives must
    // come back from its own formatted text.
    for (const auto& sample : InternetDateSamples::all()) {
        const auto parsed = KovaAPI::parseChatDate(sample.text);
        if (parsed != sample.expected)
            QFAIL(qPrintable(
                QStringLiteral("\"%1\" read as %2, expected %3")
                    .arg(sample.text, parsed ? parsed->toString(Qt::ISODateWithMs) : "none",
                         sample.expected ? sample.expected->toString(Qt::ISODateWithMs) : "none")));
        if (parsed && !roundTrips(*parsed))
            QFAIL(qPrintable(QStringLiteral("\"%1\" does not come back from \"%2\"")
                                 .arg(sample.text, KovaAPI::formatChatDate(*parsed))));
    }
    // The bounds of the range: the first and last millisecond of years 1 to 9999 in UTC.
    const qint64 first = QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    const qint64 last = QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC).toMSecsSinceEpoch();
    // A fixed seed makes every run try the same moments.
    QRandomGenerator random(23);
    for (int i = 0; i < 5000; ++i) {
        // The first two iterations use the exact bounds; the rest pick a millisecond uniformly
        // between them.
        const qint64 ms =
            i < 2 ? (i == 0 ? first : last) : first + qint64(random.bounded(double(last - first)));
        // Offsets are whole minutes within 14 hours either way: bounded(1681) gives 0 to 1680,
        // minus 840 gives -840 to +840 minutes, then times 60 for seconds.
        const int offset = (random.bounded(2 * 14 * 60 + 1) - 14 * 60) * 60;
        // The bounds hold in UTC, so with an offset the local clock may read outside years 1 to
        // 9999 while the moment stays inside.
        const QDateTime moment = QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, offset);
        if (!roundTrips(moment))
            QFAIL(qPrintable(QStringLiteral("%1 does not come back from \"%2\"")
                                 .arg(moment.toString(Qt::ISODateWithMs), KovaAPI::formatChatDate(moment))));
    }
}

void TestEndpoints::chatSessionRows_data()
{
    QTest::addColumn<QByteArray>("row");
    // "skipped", or "<message count>" followed by "+context" when it has one.
    QTest::addColumn<QString>("expected");
    // A well-formed message that several rows reuse.
    const QByteArray msg = R"({"id":"7c9e6679-7425-40de-944b-e07fc1f90ae7","role":"user","content":"hi",)"
                           R"("createdAt":"2026-03-01T00:00:00Z"})";
    // Builds a conversation row with the given id, update time and messages; extra is spliced in
    // before the closing brace.
    auto row = [&](const QByteArray& id, const QByteArray& updated, const QByteArray& messages,
                   const QByteArray& extra = {}) {
        return QByteArray(R"({"id":")" + id +
                          R"(","title":"t","createdAt":"2026-03-01T00:00:00.000Z","updatedAt":")" + updated +
                          R"(","messages":)" + messages + extra + "}");
    };
    const QByteArray id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    QTest::newRow("whole row") << row(id, "2026-03-01T00:00:01Z", "[" + msg + "]") << "1";
    // An upper-case id is accepted as the same UUID.
    QTest::newRow("upper-case id") << row(id.toUpper(), "2026-03-01T00:00:01Z", "[]") << "0";
    // A skipped row names what was wrong with it.
    QTest::newRow("id not a UUID") << row("abc", "2026-03-01T00:00:01Z", "[]")
                                   << "skipped: missing or mistyped id";
    // A skipped row's warning names both dates as they appear in the row.
    QTest::newRow("date only") << row(id, "2026-03-01", "[]")
                               << "skipped: unreadable dates 2026-03-01T00:00:00.000Z / 2026-03-01";
    // A message that is not an object skips the whole row.
    QTest::newRow("messages not objects")
        << row(id, "2026-03-01T00:00:01Z", "[1]") << "skipped: missing or mistyped messages";
    QTest::newRow("context") << row(id, "2026-03-01T00:00:01Z", "[]", R"(,"attachedContext":"q")")
                             << "0+context";
    // A null attachedContext counts as none.
    QTest::newRow("context null") << row(id, "2026-03-01T00:00:01Z", "[]", R"(,"attachedContext":null)")
                                  << "0";
    // A message without a role, or with an unreadable date, is dropped alone; the row is kept with
    // its other messages.
    QTest::newRow("message without role dropped")
        << row(id, "2026-03-01T00:00:01Z",
               "[" + msg +
                   R"(,{"id":"7c9e6679-7425-40de-944b-e07fc1f90ae8","content":"x","createdAt":"2026-03-01T00:00:00Z"}])")
        << "1";
    QTest::newRow("message with bad date dropped")
        << row(id, "2026-03-01T00:00:01Z",
               R"([{"id":"7c9e6679-7425-40de-944b-e07fc1f90ae7","role":"x","content":"","createdAt":"yesterday"}])")
        << "0";
}

void TestEndpoints::chatSessionRows()
{
    QFETCH(QByteArray, row);
    QFETCH(QString, expected);
    const bool skipped = expected.startsWith(QLatin1String("skipped: "));
    // The skipped row must log this exact warning; ignoreMessage fails the test if it is never
    // logged.
    if (skipped)
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("Chat session row ") + expected));
    // decodeStoredSession gives no value for a skipped row.
    const auto session = KovaAPI::decodeStoredSession(parse(row));
    if (skipped) {
        QVERIFY(!session);
        return;
    }
    QVERIFY(session);
    QCOMPARE(QString::number(session->messages.size()) +
                 (session->attachedContext ? QStringLiteral("+context") : QString()),
             expected);
    // Every kept row, upper-case id included, yields the same UUID.
    QCOMPARE(session->id, QUuid(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e")));
}

void TestEndpoints::chatSessionListShape_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("warnsOfBadRows");
    QTest::addColumn<QString>("secondTitle"); // of the second conversation read, if any
    QTest::newRow("empty list") << QByteArray(R"({"sessions":[]})") << "0" << false << "";
    // The first row has only an id that is no UUID, so it is skipped with a warning; the two good
    // rows keep their order, so the second one read is "b".
    QTest::newRow("bad rows skipped, order kept")
        << QByteArray(
               R"({"sessions":[{"id":"x"},{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","title":"a",)"
               R"("createdAt":"2026-03-01T00:00:00Z","updatedAt":"2026-03-01T00:00:00Z","messages":[]},)"
               R"({"id":"1f8fad5b-d9cb-469f-a165-70867728950e","title":"b","createdAt":"2026-03-01T00:00:00Z",)"
               R"("updatedAt":"2026-03-01T00:00:00Z","messages":[]}]})")
        << "2" << true << "b";
    // A missing sessions member, an object in its place, or a row that is not an object at all
    // fails the whole list as invalid, while a malformed object row is only skipped.
    QTest::newRow("no sessions") << QByteArray("{}") << "invalid" << false << "";
    QTest::newRow("sessions an object") << QByteArray(R"({"sessions":{}})") << "invalid" << false << "";
    QTest::newRow("sessions hold a number") << QByteArray(R"({"sessions":[1]})") << "invalid" << false << "";
    QTest::newRow("not JSON") << QByteArray("x") << "json" << false << "";
}

void TestEndpoints::chatSessionListShape()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    QFETCH(bool, warnsOfBadRows);
    QFETCH(QString, secondTitle);
    ServiceHarness h;
    h.signIn();
    h.service.setReply("GET", "/api/me/chat/sessions", Reply::raw(body, 200, "application/json"));
    if (warnsOfBadRows)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("missing or mistyped")));
    auto out = start(fetchChatSessions(h.api()));
    QVERIFY(finish(out));
    QCOMPARE(out->error ? errorKind(out) : QString::number(out->value->size()), expected);
    // value holds no list on error, and a one-row list has no second title, so those rows expect
    // the empty string.
    QCOMPARE(out->value && out->value->size() > 1 ? out->value->at(1).title : QString(), secondTitle);
}

namespace {
// Larger than any other reply may be, and than the 6 MiB row.
constexpr qint64 standInListCap = 12 * 1024 * 1024;
static_assert(KovaAPI::chatSessionsMaxBodyBytes >= standInListCap);
} // namespace

void TestEndpoints::conversationListHasItsOwnSizeCap_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("member"); // of the reply that holds the rows
    QTest::addColumn<Fetch>("fetch");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<bool>("tooLarge");
    // Runs the conversation fetch and copies its error into a void outcome and the decoded list
    // into read; a null outcome means finish failed.
    const Fetch conversations = [](ServiceHarness& h, std::optional<QList<StoredChatSession>>& read) {
        auto sessions = start(fetchChatSessions(h.api()));
        if (!finish(sessions))
            return std::shared_ptr<Outcome<void>>();
        auto out = std::make_shared<Outcome<void>>();
        out->error = sessions->error;
        read = sessions->value;
        return out;
    };
    // The dictionary fetch, for comparison: only its error matters.
    const Fetch wordList = [](ServiceHarness& h, std::optional<QList<StoredChatSession>>&) {
        auto words = start(h.api().fetchDictionary());
        if (!finish(words))
            return std::shared_ptr<Outcome<void>>();
        auto out = std::make_shared<Outcome<void>>();
        out->error = words->error;
        return out;
    };
    const QByteArray sessions = "/api/me/chat/sessions";
    constexpr qint64 mib = 1024 * 1024;
    // An account's conversations pass the cap of every other reply long before a heavy user
    // stops: the list has a cap of its own; the other replies keep theirs. (At and over the cap, a
    // smaller one stands for the list's real one, which a test should not hold twice.)
    QTest::newRow("conversations, 6 MiB")
        << sessions << QByteArray("sessions") << conversations << 6 * mib << false;
    QTest::newRow("conversations, at their cap")
        << sessions << QByteArray("sessions") << conversations << standInListCap << false;
    QTest::newRow("conversations, over their cap")
        << sessions << QByteArray("sessions") << conversations << standInListCap + 1 << true;
    // 6 MiB of word list is already over the dictionary's own cap, while 6 MiB of conversations
    // passes.
    QTest::newRow("word list, 6 MiB")
        << QByteArray("/api/me/dictionary") << QByteArray("entries") << wordList << 6 * mib << true;
}

void TestEndpoints::conversationListHasItsOwnSizeCap()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, member);
    QFETCH(Fetch, fetch);
    QFETCH(qint64, bytes);
    QFETCH(bool, tooLarge);
    ServiceHarness h;
    h.signIn();
    h.api().setChatSessionsMaxBodyBytes(standInListCap);
    // Three conversations of 1.5 MiB each, the rest of the size in white space.
    const QString content(1536 * 1024, u'x');
    QJsonArray rows;
    for (int i = 0; i < 3; ++i) {
        StoredChatSession s = sampleSession(false);
        s.id = QUuid::createUuid();
        s.messages.first().content = content;
        // Built by hand in the service's shape; every message gets the same fixed creation time.
        rows.append(QJsonObject{
            {"id", s.id.toString(QUuid::WithoutBraces)},
            {"title", s.title},
            {"createdAt", KovaAPI::formatChatDate(s.createdAt)},
            {"updatedAt", KovaAPI::formatChatDate(s.updatedAt)},
            {"messages", QJsonArray{QJsonObject{{"id", s.messages.first().id.toString(QUuid::WithoutBraces)},
                                                {"role", "assistant"},
                                                {"content", content},
                                                {"createdAt", "2026-03-01T00:00:00Z"}}}}});
    }
    // The rows go under member, the field each endpoint reads its list from.
    QByteArray body = "{\"" + member + "\":" + QJsonDocument(rows).toJson(QJsonDocument::Compact);
    // The rows plus the closing brace must fit in the target size.
    QVERIFY(body.size() + 1 <= bytes);
    // Pads with spaces so the body is exactly bytes long: a body of S bytes gets bytes - S - 1
    // spaces and then the brace.
    body += QByteArray(bytes - body.size() - 1, ' ') + '}';
    h.service.setReply("GET", path, Reply::raw(body, 200, "application/json"));
    // Only rows is needed for the checks below, so the local body is cleared.
    body.clear();
    if (tooLarge)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("larger than .* cut off"));
    std::optional<QList<StoredChatSession>> sessions;
    const auto out = fetch(h, sessions);
    QVERIFY(out);
    if (tooLarge) {
        QVERIFY2(errorAs<ResponseTooLargeError>(out), qPrintable(errorText(out)));
        return;
    }
    QVERIFY2(!out->error, qPrintable(errorText(out)));
    QVERIFY(sessions);
    QCOMPARE(sessions->size(), rows.size());
    // The last conversation's 1.5 MiB message arrives whole.
    QCOMPARE(sessions->last().messages.first().content, content);
}

void TestEndpoints::chatSessionUploadAndDelete()
{
    ServiceHarness h;
    h.signIn();
    // The wildcard patterns answer every conversation id with an empty 204.
    h.service.setReply("PUT", "/api/me/chat/sessions/*", Reply::empty(204));
    h.service.setReply("DELETE", "/api/me/chat/sessions/*", Reply::empty(204));
    auto plain = start(h.api().upsertChatSession(sampleSession(false)));
    auto quoted = start(h.api().upsertChatSession(sampleSession(true)));
    auto removed = start(h.api().deleteChatSession(sampleSession(false).id));
    QVERIFY(finish(plain) && finish(quoted) && finish(removed));
    QVERIFY2(!plain->error && !quoted->error && !removed->error,
             qPrintable(errorText(plain) + errorText(removed)));

    // The three go out together and may arrive in any order: told apart by method and body.
    const auto r = h.service.requests();
    QCOMPARE(r.size(), 3);
    QList<FakeKovaService::Request> plainUpserts, quotedUpserts, deletes;
    for (const auto& request : r) {
        if (request.method == "DELETE")
            deletes << request;
        else if (request.method == "PUT")
            (request.json().contains(QStringLiteral("attachedContext")) ? quotedUpserts : plainUpserts)
                << request;
    }
    QCOMPARE(plainUpserts.size(), 1);
    QCOMPARE(quotedUpserts.size(), 1);
    QCOMPARE(deletes.size(), 1);
    const auto& upsert = plainUpserts.first();
    const auto& deletion = deletes.first();
    // The id goes into the path in upper case, without braces.
    QCOMPARE(upsert.target, QByteArray("/api/me/chat/sessions/0F8FAD5B-D9CB-469F-A165-70867728950E"));
    const auto body = upsert.json();
    // The body holds only these three members, with no id and no update time; QJsonObject keys
    // come back sorted.
    QCOMPARE(body.keys(), (QStringList{"createdAt", "messages", "title"}));
    // The +08:00 creation time goes out in UTC with milliseconds.
    QCOMPARE(body.value(QStringLiteral("createdAt")).toString(), QStringLiteral("2026-03-01T00:30:15.250Z"));
    // Message ids are written in upper case too.
    QCOMPARE(body.value(QStringLiteral("messages")).toArray().first().toObject(),
             (QJsonObject{{QStringLiteral("id"), QStringLiteral("7C9E6679-7425-40DE-944B-E07FC1F90AE7")},
                          {QStringLiteral("role"), QStringLiteral("user")},
                          {QStringLiteral("content"), QStringLiteral("hi")},
                          {QStringLiteral("createdAt"), QStringLiteral("2026-03-01T00:30:15.250Z")}}));
    QCOMPARE(quotedUpserts.first().json().value(QStringLiteral("attachedContext")).toString(),
             QStringLiteral("quoted"));
    QCOMPARE(quotedUpserts.first().target, upsert.target);
    QCOMPARE(deletion.target, upsert.target);
    // The deletion still names a JSON content type, though its body is empty.
    QCOMPARE(deletion.header("Content-Type"), QByteArray("application/json"));
    QVERIFY(deletion.body.isEmpty());
}

void TestEndpoints::verificationStoresTokenAndMaskedRecord_data()
{
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("masked");
    // At seven characters or more, the first three and last four are kept with four stars put
    // between them, even when, at seven, nothing is left out.
    QTest::newRow("11 digits") << "13812345678"
                               << "138****5678";
    QTest::newRow("7 characters") << "1234567"
                                  << "123****4567";
    // Six characters or fewer are kept unmasked.
    QTest::newRow("6 characters") << "123456"
                                  << "123456";
    // Characters are counted whole, so each emoji counts as one rather than as its two UTF-16
    // units.
    QTest::newRow("emoji count as one") << "😀😀😀1234"
                                        << "😀😀😀****1234";
}

void TestEndpoints::verificationStoresTokenAndMaskedRecord()
{
    QFETCH(QString, phone);
    QFETCH(QString, masked);
    ServiceHarness h;
    NotificationLog log;
    // The reply carries the phone unmasked; the returned and stored record holds it masked.
    h.service.setReply("POST", "/api/auth/sms/verify",
                       Reply::json(QJsonObject{
                           {QStringLiteral("token"), QStringLiteral("new-token")},
                           {QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), QStringLiteral("u9")},
                                                                {QStringLiteral("phone"), phone}}}}));
    auto out = start(
        h.api().authVerifyCode(phone, QStringLiteral("123456"), QStringLiteral("INSTALL"), std::nullopt));
    QVERIFY(finish(out));
    QVERIFY2(!out->error, qPrintable(errorText(out)));
    QCOMPARE(out->value->phone, masked);
    QCOMPARE(out->value->id, QStringLiteral("u9"));
    // Sign-in gives no warnings and no usage count.
    QVERIFY(!out->value->warnings && !out->value->totalChars);
    QCOMPARE(h.auth.user(), std::optional(*out->value));
    // The token goes to the secret store under this service and account pair.
    QCOMPARE(h.secrets.items.value({QStringLiteral("com.kova.app"), QStringLiteral("jwt")}),
             QStringLiteral("new-token"));
    // The cached record in defaults reads back as the signed-in user.
    QCOMPARE(AuthStore::CachedUser::fromJson(
                 QJsonDocument::fromJson(h.defaults.dataValue(QStringLiteral("kova_cached_user"))).object()),
             h.auth.user());
    const auto request = h.service.requests().first();
    // Without a device name, only these three members are sent.
    QCOMPARE(request.json().keys(), (QStringList{"code", "installId", "phone"}));
    // Verification goes out without any Authorization header.
    QVERIFY(!request.hasHeader("Authorization"));
    // Delivered after the sequence: the handler sees the new user.
    QTRY_COMPARE(log.names(), QStringList{kLoginStateDidChange});
    // At delivery, the user is already present.
    QCOMPARE(log.userPresent, QList<bool>{true});
}

void TestEndpoints::verificationFailuresChangeNothing_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("expected");
    // Wrong member types, a missing token or a top-level array give an invalid response; an empty
    // body is no JSON; a 400 is another kind of error.
    QTest::newRow("id a number") << QByteArray(R"({"token":"t","user":{"id":5,"phone":"1"}})") << 200
                                 << "invalid";
    QTest::newRow("no token") << QByteArray(R"({"user":{"id":"5","phone":"1"}})") << 200 << "invalid";
    QTest::newRow("array") << QByteArray(R"([{"token":"t"}])") << 200 << "invalid";
    QTest::newRow("empty body") << QByteArray() << 200 << "json";
    QTest::newRow("wrong code") << QByteArray(R"({"error":"invalid_code"})") << 400 << "other";
}

void TestEndpoints::verificationFailuresChangeNothing()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, expected);
    ServiceHarness h;
    NotificationLog log;
    h.service.setReply("POST", "/api/auth/sms/verify", Reply::raw(body, status, "application/json"));
    auto out = start(h.api().authVerifyCode(QStringLiteral("13812345678"), QStringLiteral("1"),
                                            QStringLiteral("I"), QStringLiteral("desk")));
    QVERIFY(finish(out));
    // startsWith lets "other" match despite the text errorKind appends.
    QVERIFY(errorKind(out).startsWith(expected));
    // The device name is sent when one is given.
    QCOMPARE(h.service.requests().first().json().value(QStringLiteral("deviceName")).toString(),
             QStringLiteral("desk"));
    // A failed verification leaves no token, user or cached record behind.
    QVERIFY(!h.signedIn());
    QVERIFY(!h.auth.user());
    QVERIFY(!h.defaults.contains(QStringLiteral("kova_cached_user")));
    // No notification may follow: a fixed wait, as there is no sign to wait for.
    QTest::qWait(20);
    QVERIFY(log.received.isEmpty());
}

void TestEndpoints::keychainRefusalEndsSignInWithError()
{
    ServiceHarness h;
    NotificationLog log;
    // Every write to the secret store fails, so the token cannot be kept.
    h.secrets.failWrites = true;
    auto out = start(h.api().authVerifyCode(QStringLiteral("13812345678"), QStringLiteral("1"),
                                            QStringLiteral("I"), std::nullopt));
    QVERIFY(finish(out));
    // The failure surfaces as an AuthStoreError with a description, and sign-in does not go ahead.
    const auto e = errorAs<AuthStoreError>(out);
    QVERIFY2(e, qPrintable(errorText(out)));
    QVERIFY(!e->description().isEmpty());
    QVERIFY(!h.signedIn());
    QVERIFY(!h.auth.user());
    // No notification may follow: a fixed wait, as there is no sign to wait for.
    QTest::qWait(20);
    QVERIFY(log.received.isEmpty());
}

void TestEndpoints::refreshBuildsAFreshRecord_data()
{
    QTest::addColumn<QByteArray>("body");
    // version is the client version the harness connects with, compared against latestVersion.
    QTest::addColumn<QString>("version");
    QTest::addColumn<QByteArray>("record"); // the stored record, or an error kind
    // A newer latest version appends client_update_available to the service's warnings; the record
    // keeps the update fields under its own names.
    QTest::newRow("full, update available")
        << QByteArray(
               R"({"user":{"id":"u1","phone":"13812345678"},"usage":{"totalChars":42},)"
               R"("clientUpdate":{"latestVersion":"1.3","minVersion":"1.0","downloadUrl":"https://d"},)"
               R"("warnings":["other"]})")
        << "1.2.9"
        << QByteArray(R"({"clientDownloadURL":"https://d","id":"u1","latestClientVersion":"1.3",)"
                      R"("minClientVersion":"1.0","phone":"13812345678","totalChars":42,)"
                      R"("warnings":["other","client_update_available"]})");
    // The mark is appended even when the service already sent it, so it appears twice.
    QTest::newRow("marked twice when the service marks too")
        << QByteArray(R"({"user":{"id":"u1","phone":"1"},"usage":{},"clientUpdate":{"latestVersion":"2"},)"
                      R"("warnings":["client_update_available"]})")
        << "1.0"
        << QByteArray(R"({"id":"u1","latestClientVersion":"2","phone":"1",)"
                      R"("warnings":["client_update_available","client_update_available"]})");
    // A client at the latest version gets no mark, as 1.0.0 counts as equal to 1.0; a non-integer
    // totalChars is left out.
    QTest::newRow("up to date, no warnings")
        << QByteArray(
               R"({"user":{"id":"u1","phone":"1"},"usage":{"totalChars":1.5},"clientUpdate":{"latestVersion":"1.0"}})")
        << "1.0.0" << QByteArray(R"({"id":"u1","latestClientVersion":"1.0","phone":"1","warnings":[]})");
    // An empty latest version adds no mark, and warnings that are not strings are dropped.
    QTest::newRow("empty latest version")
        << QByteArray(
               R"({"user":{"id":"u1","phone":"1"},"usage":{},"clientUpdate":{"latestVersion":""},"warnings":[1]})")
        << "1.0" << QByteArray(R"({"id":"u1","latestClientVersion":"","phone":"1","warnings":[]})");
    // Without usage, or with a numeric user id, the reply is invalid.
    QTest::newRow("no usage") << QByteArray(R"({"user":{"id":"u1","phone":"1"}})") << "1.0"
                              << QByteArray("invalid");
    QTest::newRow("user id number") << QByteArray(R"({"user":{"id":1,"phone":"1"},"usage":{}})") << "1.0"
                                    << QByteArray("invalid");
    QTest::newRow("not JSON") << QByteArray("") << "1.0" << QByteArray("json");
}

void TestEndpoints::refreshBuildsAFreshRecord()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, version);
    QFETCH(QByteArray, record);
    ServiceHarness h;
    h.signIn();
    h.connect(h.service.baseUrl(), version);
    // The old record has values in every field; a successful refresh must keep none of them.
    const AuthStore::CachedUser old{QStringLiteral("u1"),
                                    QStringLiteral("138****5678"),
                                    7,
                                    QStringLiteral("9"),
                                    QStringLiteral("9"),
                                    QStringLiteral("https://old"),
                                    QStringList{QStringLiteral("x")}};
    h.auth.setUser(old);
    h.service.setReply("GET", "/api/me", Reply::raw(body, 200, "application/json"));
    auto out = start(h.api().refreshMe());
    QVERIFY(finish(out));
    if (out->error) {
        QCOMPARE(errorKind(out), QString::fromLatin1(record));
        // On failure the old record stays in place.
        QCOMPARE(h.auth.user(), std::optional(old));
        return;
    }
    // The record in the auth store and in defaults is the compact JSON the row expects, with keys
    // sorted.
    QCOMPARE(compact(h.auth.user()->toJson()), record);
    QCOMPARE(h.defaults.dataValue(QStringLiteral("kova_cached_user")), record);
    QCOMPARE(*out->value, *h.auth.user());
}

void TestEndpoints::refreshOfALoggedOutAccountIsDropped()
{
    ServiceHarness h;
    h.signIn();
    // The reply body is held back, so the refresh is still in flight when the account signs out.
    auto slow = Reply::events({R"({"user":{"id":"u1","phone":"1"},"usage":{}})"});
    slow.holdChunks = true;
    h.service.setReply("GET", "/api/me", slow);
    auto out = start(h.api().refreshMe());
    QTRY_COMPARE(h.service.heldChunkCount(), 1);
    h.auth.logout(AuthStore::LogoutReason::userInitiated);
    h.service.releaseChunks(1);
    QVERIFY(finish(out));
    // A reply for an account that has since signed out is dropped: the call ends cancelled and
    // writes no record.
    QVERIFY2(errorAs<CancellationError>(out), qPrintable(errorText(out)));
    QVERIFY(!h.auth.user());
    QVERIFY(!h.defaults.contains(QStringLiteral("kova_cached_user")));

    // Another account signed in meanwhile: its record stays.
    h.signIn(QStringLiteral("first"));
    // Refresh started while signed in as "first".
    auto second = start(h.api().refreshMe());
    QTRY_COMPARE(h.service.heldChunkCount(), 1);
    const AuthStore::CachedUser other{QStringLiteral("u2"), QStringLiteral("2"), {}, {}, {}, {}, {}};
    // Signing in as "second" and setting its record before the reply arrives makes that reply
    // stale.
    h.signIn(QStringLiteral("second"));
    h.auth.setUser(other);
    h.service.releaseChunks(1);
    QVERIFY(finish(second));
    QVERIFY(errorAs<CancellationError>(second));
    // The stale reply is dropped, so the other account's record is untouched.
    QCOMPARE(h.auth.user(), std::optional(other));
}

void TestEndpoints::refreshRunsTheUpgradeCheck()
{
    ServiceHarness h;
    h.signIn();
    RecordingAlertPresenter alerts;
    alerts.answer = 1; // quit
    // An opener that opens nothing, returning false for every URL.
    struct NoOpener : UrlOpener {
        bool open(const QUrl&) override { return false; }
    } opener;
    int quits = 0;
    // A presenter of its own, wired to the harness's clock, auth store and connection.
    ClientUpdatePresenter presenter(alerts, opener, h.clock, h.auth, *h.connection);
    QObject::connect(&presenter, &ClientUpdatePresenter::quitRequested, &presenter, [&] { ++quits; });
    // A separate KovaAPI built on that presenter, so the refresh reports to it.
    KovaAPI api(h.auth, *h.connection, presenter);
    // The minVersion in clientUpdate triggers the upgrade check: one alert is shown, and its
    // answer leads to one quit request.
    h.service.setReply(
        "GET", "/api/me",
        Reply::json(
            QJsonObject{{QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), QStringLiteral("u")},
                                                             {QStringLiteral("phone"), QStringLiteral("1")}}},
                        {QStringLiteral("usage"), QJsonObject()},
                        {QStringLiteral("clientUpdate"),
                         QJsonObject{{QStringLiteral("minVersion"), QStringLiteral("1.2.0")}}}}));
    auto out = start(api.refreshMe());
    QVERIFY(finish(out));
    QVERIFY2(!out->error, qPrintable(errorText(out)));
    QCOMPARE(alerts.alerts.size(), 1);
    QCOMPARE(quits, 1);
}

namespace {

// The lines of the account refresh written to the service's log (every level), while it lives.
struct RefreshLog {
    // Static because the handler below is a plain function pointer and cannot capture; each new
    // instance clears it.
    inline static QStringList lines;
    // The handler in place before, put back on destruction.
    QtMessageHandler previous;

    RefreshLog()
    {
        lines.clear();
        // Turns on info level for the service category, so its info lines reach the handler.
        QLoggingCategory::setFilterRules(QStringLiteral("talvori.service.info=true"));
        previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
                // Only lines of the service category that start with "Refreshing" are kept,
                // prefixed with the numeric message type so rows can check the level.
                if (qstrcmp(context.category, "talvori.service") == 0 && text.startsWith(u"Refreshing"))
                    lines.append(QString::number(int(type)) + u' ' + text);
            });
    }
    ~RefreshLog()
    {
        // Restores the handler and clears the filter rules, ending the capture.
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());
    }
};

} // namespace

void TestEndpoints::backgroundRefreshOnlyLogsItsFailure_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<bool>("cancelled"); // the caller's token, while the reply is on its way
    QTest::addColumn<QString>("phone");  // of the record afterwards
    QTest::addColumn<QString>("logged"); // the start of the line, empty: none
    const Reply fresh = Reply::json(
        QJsonObject{{"user", QJsonObject{{"id", "u1"}, {"phone", "139****0000"}}}, {"usage", QJsonObject()}});
    Reply held = Reply::events({R"({"user":{"id":"u1","phone":"139****0000"},"usage":{}})"});
    held.holdChunks = true;
    // The expected start of the failure line: the info level as a number, then the text.
    const QString failed = QString::number(int(QtInfoMsg)) + u" Refreshing the account record failed: "_s;
    // A good reply updates the phone and logs nothing.
    QTest::newRow("fresh record") << true << fresh << false << "139****0000"
                                  << "";
    // A service error or a reply that is no JSON keeps the old record and logs one info-level
    // failure.
    QTest::newRow("service error") << true << Reply::json(QJsonObject{{"error", "busy"}}, 500) << false
                                   << "138****5678" << failed;
    QTest::newRow("not understood") << true << Reply::raw("<html>", 200, "text/html") << false
                                    << "138****5678" << failed;
    // Signed out: no request is sent, yet the failure is still logged.
    QTest::newRow("signed out, nothing sent") << false << fresh << false << "138****5678" << failed;
    // Cancelled by its token while the reply is held: nothing is logged and the record stays.
    QTest::newRow("stopped by its token") << true << held << true << "138****5678"
                                          << "";
}

void TestEndpoints::backgroundRefreshOnlyLogsItsFailure()
{
    QFETCH(bool, signedIn);
    QFETCH(Reply, reply);
    QFETCH(bool, cancelled);
    QFETCH(QString, phone);
    QFETCH(QString, logged);
    RefreshLog log;
    ServiceHarness h;
    if (signedIn)
        h.signIn();
    else
        h.auth.deleteSecret(AuthStore::jwtAccount);
    // A record to compare against: its phone shows whether the refresh wrote a new one.
    h.auth.setUser(
        AuthStore::CachedUser{QStringLiteral("u1"), QStringLiteral("138****5678"), {}, {}, {}, {}, {}});
    h.service.setReply("GET", "/api/me", reply);

    CancellationToken token;
    // The refresh takes the caller's token, which only the cancelled row uses.
    h.api().refreshAccountInBackground(token);
    // Returned before any reply could come: nobody waits for the refresh.
    QCOMPARE(h.auth.user()->phone, QStringLiteral("138****5678"));
    if (cancelled) {
        // Cancels only once the reply is held, so the request has reached the service.
        QTRY_COMPARE(h.service.heldChunkCount(), 1);
        token.cancel();
    }
    // Waits until no request is open, the sign that the background work is over.
    QTRY_COMPARE(h.openRequests(), 0);
    QCOMPARE(h.service.requests("GET", "/api/me").size(), signedIn ? 1 : 0);
    QCOMPARE(h.auth.user()->phone, phone);
    if (logged.isEmpty()) {
        QCOMPARE(RefreshLog::lines, QStringList());
    } else {
        // Exactly one line, so the failure is logged once.
        QCOMPARE(RefreshLog::lines.size(), 1);
        QVERIFY2(RefreshLog::lines.first().startsWith(logged), qPrintable(RefreshLog::lines.first()));
    }
}

QTEST_MAIN(TestEndpoints)
#include "tst_endpoints.moc"
