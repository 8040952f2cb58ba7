/*
 * Tests SettingsSync: how it pulls an account's preferences and custom word list from a fake
 * service, merges them with local values and with marks of unconfirmed local changes, and pushes
 * local changes after a debounce or at quit. SyncHarness wires one Settings and SettingsSync over
 * ServiceHarness's clock, API and auth, and connects localChangeWantsPush to
 * scheduleLocalChangePush as the application does. Tests move time with the manual clock and
 * inspect the recorded requests. AccountRecord makes the fake service stateful, so an upload
 * becomes the next fetch's answer. Computer builds and tears down the whole stack over its own
 * file, so two computers can share one account and a kill can be simulated by restoring the file.
 * Data-driven rows use Setup and Assign functions to vary how the service answers and what the
 * user changes.
 */
#include "ServiceHarness.h"
#include "foundation/Settings.h"
#include "service/SettingsSync.h"

#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTimer>

using namespace std::chrono_literals;
using Reply = FakeKovaService::Reply;

namespace {

// Members are initialised in declaration order, and each one is built from the ones above it:
// settings from the base's defaults, sync from settings, the install scope from sync.
struct SyncHarness : ServiceHarness {
    Settings settings{defaults};
    SettingsSync sync{settings, clock, api(), auth};
    Installed<SettingsSync>::Scope syncInstalled{sync};
    SyncHarness()
    {
        // What the application wires for the shared synchronisation.
        QObject::connect(&settings, &Settings::localChangeWantsPush, &sync,
                         &SettingsSync::scheduleLocalChangePush);
    }

    // Every recorded PUT to `path`, in the order it arrived; tests count these and read the first
    // one's body.
    QList<FakeKovaService::Request> uploads(const QByteArray& path) { return service.requests("PUT", path); }
    // Used by tests that expect the pull to succeed. Tests that expect a failed fetch call
    // start/finish themselves instead.
    bool pull()
    {
        // Runs the whole pull to its end. The result is true only when finish succeeds and the
        // outcome carries no error.
        auto out = start(sync.pullFromServer());
        return finish(out) && !out->error;
    }
};

// The five-member blob SettingsSync builds from the local values. Tests compare it with the body
// of an upload that sends every local preference.
QJsonObject localFive(const Settings& s)
{
    return SettingsSync::collectPrefsBlob(s);
}

// Builds a dictionary fetch answer that keeps the list's order.
Reply entries(const QStringList& words)
{
    QJsonArray list;
    // Ids are 1-based positions as strings: {"a","b"} gives ids "1" and "2".
    for (int i = 0; i < words.size(); ++i)
        list << QJsonObject{{QStringLiteral("id"), QString::number(i + 1)},
                            {QStringLiteral("word"), words[i]}};
    return Reply::json(QJsonObject{{QStringLiteral("entries"), list}});
}

// Wraps a preferences object under "prefs", the shape the preferences fetch answers with.
Reply prefsReply(const QJsonObject& prefs)
{
    return Reply::json(QJsonObject{{QStringLiteral("prefs"), prefs}});
}

// "w1", "w2", … up to `count`.
QStringList numbered(qsizetype count)
{
    QStringList words;
    // Starts at 1, so numbered(3) gives w1, w2, w3 and numbered(0) gives an empty list.
    for (qsizetype i = 1; i <= count; ++i)
        words << QStringLiteral("w%1").arg(i);
    return words;
}

// `reply` as one chunk that waits for releaseChunks(): an answer still on its way.
Reply heldBack(Reply reply)
{
    reply.streamed = true;
    // The whole body is the only chunk, so one released chunk delivers the complete answer at
    // once.
    reply.chunks = {reply.body};
    reply.holdChunks = true;
    return reply;
}

// Reads the "words" array of a dictionary upload. A missing member yields an empty list, and a
// non-string entry yields an empty string.
QStringList sentWords(const FakeKovaService::Request& request)
{
    QStringList words;
    for (const auto& word : request.json().value(QStringLiteral("words")).toArray())
        words << word.toString();
    return words;
}

// The account's record on the fake service: what is uploaded is what the next fetch answers, as
// on the real service. holdReplies: an upload is taken at once but its answer waits for
// releaseChunks(), as when the reply is still on its way.
struct AccountRecord {
    // Empty means the account has no preferences yet. The fetch then answers with "prefs": null,
    // which makes a pull upload the local five.
    std::optional<QJsonObject> prefs;
    QStringList words;
    bool holdReplies = false;
    // As a service that takes exactly the five preferences: a body with another member or
    // without one of them is refused with 400 and changes nothing.
    bool strict = false;

    // Each handler captures `this`, so the record must outlive every request the service answers
    // with these handlers.
    void serve(FakeKovaService& service)
    {
        using Request = FakeKovaService::Request;
        // Answers with whatever the last accepted upload stored, so a later pull or push sees what
        // an earlier one sent.
        service.setHandler("GET", "/api/me/preferences", [this](const Request&) {
            return Reply::json(
                QJsonObject{{QStringLiteral("prefs"), prefs ? QJsonValue(*prefs) : QJsonValue()}});
        });
        service.setHandler("PUT", "/api/me/preferences", [this](const Request& request) {
            // Both key lists are sorted so member order does not matter. For example, a body
            // holding the five plus soundVolume has six keys, which does not match.
            QStringList members = request.json().keys();
            members.sort();
            QStringList five;
            for (const auto value : Settings::syncedValues)
                five << Settings::syncedValueName(value);
            five.sort();
            // Returns before the assignment below, so a refused body leaves the stored record as
            // it was.
            if (strict && members != five)
                return Reply::json(QJsonObject{{QStringLiteral("error"), QStringLiteral("invalid_prefs")}},
                                   400);
            // Replaces the whole record rather than merging into it: the next fetch answers
            // exactly the last body sent.
            prefs = request.json();
            return answer();
        });
        service.setHandler("GET", "/api/me/dictionary", [this](const Request&) { return entries(words); });
        // The word list is always taken, strict or not, and replaces the stored words.
        service.setHandler("PUT", "/api/me/dictionary", [this](const Request& request) {
            words = sentWords(request);
            return answer();
        });
    }
    // In the held case the record is already updated before the client hears back.
    // changeWhileAnUploadIsOutStaysUnconfirmed relies on this to make changes while the service
    // holds the values but the client has no confirmation.
    Reply answer() const
    {
        if (!holdReplies)
            return Reply::json(QJsonObject{{QStringLiteral("ok"), true}});
        // A one-chunk event stream whose chunk waits for releaseChunks(), unlike the plain JSON
        // answer above.
        auto held = Reply::events({R"({"ok":true})"});
        held.holdChunks = true;
        return held;
    }
};

// One computer of the account: its own data folder and keyring, and while it runs the program's
// parts over them, talking to the one service. stop() ends it as the program does without its
// quit path; what a kill leaves is the file as the program last wrote it (fileOnDisk()).
struct Computer {
    QTemporaryDir dir;
    FakeSecretStore secrets;
    ManualClock clock;
    RecordingAlertPresenter alerts;
    RecordingUrlOpener urlOpener;
    QUrl service;

    // Held by pointer so run() and stop() can build and destroy the stack several times over the
    // same folder, keyring and clock, which persist as the computer's own.
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<AuthStore> auth;
    std::unique_ptr<ServiceConnection> connection;
    std::unique_ptr<ClientUpdatePresenter> upgrades;
    std::unique_ptr<KovaAPI> api;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<SettingsSync> sync;

    explicit Computer(const QUrl& serviceUrl) : service(serviceUrl) {}
    // Tears the stack down even when a test never calls stop(); stop() returns at once if it
    // already ran or run() never did.
    ~Computer() { stop(); }

    QString filePath() const { return dir.filePath(QStringLiteral("Talvori.json")); }
    void run()
    {
        // Each object is made from the ones before it, so this order is required: file,
        // keyring-backed auth, connection, upgrade presenter, API, settings, sync.
        defaults = std::make_unique<UserDefaults>(filePath());
        auth = std::make_unique<AuthStore>(secrets, *defaults, QStringLiteral("com.kova.app"));
        connection = std::make_unique<ServiceConnection>(
            clock, service, QUrl(QStringLiteral("https://web.example")), QStringLiteral("1.0.0"));
        upgrades = std::make_unique<ClientUpdatePresenter>(alerts, urlOpener, clock, *auth, *connection);
        api = std::make_unique<KovaAPI>(*auth, *connection, *upgrades);
        settings = std::make_unique<Settings>(*defaults);
        sync = std::make_unique<SettingsSync>(*settings, clock, *api, *auth);
        // The same wiring as SyncHarness, so local changes on this computer schedule its own
        // debounced push.
        QObject::connect(settings.get(), &Settings::localChangeWantsPush, sync.get(),
                         &SettingsSync::scheduleLocalChangePush);
    }
    void stop()
    {
        if (!sync)
            return;
        // Sleeps are cancelled and the connection is closed before anything is destroyed. Objects
        // then go in reverse of their construction in run(), each before the ones it was built
        // from. settle() lets queued events run out before the next run().
        clock.cancelSleeps();
        connection->close();
        sync.reset();
        settings.reset();
        api.reset();
        upgrades.reset();
        connection.reset();
        auth.reset();
        defaults.reset();
        ServiceHarness::settle();
    }
    // Stores a fixed token under the JWT account. Both computers use the same call, so they act as
    // one account.
    void signIn() { auth->writeSecret(QStringLiteral("tok-1"), AuthStore::jwtAccount); }
    bool pull()
    {
        auto out = ::start(sync->pullFromServer());
        return finish(out) && !out->error;
    }
    QByteArray fileOnDisk() const
    {
        QFile file(filePath());
        // Empty when the file cannot be opened, for example before anything was written.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void putBack(const QByteArray& contents) const
    {
        // Overwrites the file with bytes taken earlier by fileOnDisk(). With stop() between the
        // two calls, this drops whatever teardown may have written and leaves the file as a kill
        // would.
        QFile file(filePath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
    }
    // What the next start reads.
    Settings::UnconfirmedChanges marksOnDisk() const
    {
        // Reads through a fresh UserDefaults and Settings over the same file. The result shows
        // what was written, not the running instance's memory.
        UserDefaults stored(filePath());
        return Settings(stored).unconfirmed();
    }
};

// The values a row checks, as text.
using Shown = QMap<QString, QString>;
// Only three preferences and the word list are compared. The words are joined with '|': {"a","b"}
// gives "a|b", and an empty list gives "".
Shown shown(const Settings& s)
{
    return {{QStringLiteral("enhancement"), s.enhancementEnabled() ? "on" : "off"},
            {QStringLiteral("panel"), s.showFloatingWindow() ? "on" : "off"},
            {QStringLiteral("preview"), s.previewBeforeInsert() ? "on" : "off"},
            {QStringLiteral("words"), s.customDictionary().join('|')}};
}

// How the service is set to answer a row's uploads.
using Setup = std::function<void(SyncHarness&)>;
// The service's usual answer to the uploads of the preferences.
void usualAnswer(SyncHarness&) {}
// The service answers the uploads of the preferences with `reply`.
Setup answerUploads(const Reply& reply)
{
    // Captures `reply` by value, so the returned Setup still works after the row data that built
    // it is gone.
    return [reply](SyncHarness& h) { h.service.setReply("PUT", "/api/me/preferences", reply); };
}
// A row's change of the preferences.
using Assign = std::function<void(Settings&)>;

} // namespace

// Needed so QTest::addColumn and QFETCH can carry these types in row data.
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(Assign)
Q_DECLARE_METATYPE(std::optional<QByteArray>)

class TestSettingsSync : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each slot with a _data partner is data-driven: QtTest runs it once per row added there.
    void signedOutDoesNothing();
    void pullMergesPreferences_data();
    void pullMergesPreferences();
    void pullMergesWordList_data();
    void pullMergesWordList();
    void failedPreferenceFetchUploadsNothing_data();
    void failedPreferenceFetchUploadsNothing();
    void pullOfAReplacedAccountChangesNothing();
    void changesWithinTwoSecondsMakeOnePush();
    void pushOfAReplacedAccountIsDropped();
    void applyingRemoteValuesAsksForNoPush();
    void unconfirmedChangeIsSentAtQuit_data();
    void unconfirmedChangeIsSentAtQuit();
    void oldMarkSendsEveryLocalValueAndKeepsTheServicesWords_data();
    void oldMarkSendsEveryLocalValueAndKeepsTheServicesWords();
    void changeDuringAPullIsNotOverwritten();
    void markWithNobodySignedInIsDropped();
    void computerBackFromAKillKeepsWhatTheOtherChanged();
    void pullMergesUnconfirmedWordChanges_data();
    void pullMergesUnconfirmedWordChanges();
    void pushSendsTheMarkedValuesWithTheServicesOthers();
    void changeReachesAServiceThatTakesOnlyTheFive_data();
    void changeReachesAServiceThatTakesOnlyTheFive();
    void refusedPreferencesWaitForAChange_data();
    void refusedPreferencesWaitForAChange();
    void logoutForgetsARefusal();
    void changeWhileAnUploadIsOutStaysUnconfirmed();
    void pushConfirmedDuringAPullOutlivesThePullsOlderAnswer_data();
    void pushConfirmedDuringAPullOutlivesThePullsOlderAnswer();
    void changeOfNoSynchronisedValueSendsNothing_data();
    void changeOfNoSynchronisedValueSendsNothing();
};

// Nobody is signed in: the pull still succeeds but sends nothing, and a local change neither
// schedules a push nor marks itself unsynced.
void TestSettingsSync::signedOutDoesNothing()
{
    SyncHarness h;
    QVERIFY(h.pull());
    h.settings.setEnhancementEnabled(false);
    h.settle();
    QVERIFY(!h.sync.hasPendingPush());
    // 3 s is past the 2 s debounce, so a push scheduled by mistake would have run by now.
    h.clock.advance(3s);
    QVERIFY(h.nothingSent());
    QVERIFY(!h.settings.hasUnsyncedChange()); // a change of no account's
}

void TestSettingsSync::pullMergesPreferences_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("enhancement");
    QTest::addColumn<QString>("position");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("localUploaded");
    // An empty but present object applies nothing and uploads nothing. Only a null record makes
    // the local five go up.
    QTest::newRow("empty prefs: nothing changes, nothing uploaded")
        << QByteArray(R"({"prefs":{}})") << true << "Bottom Right"
        << "English" << false;
    // Members are applied one by one: the unknown position is dropped, but
    // enhancementEnabled=false in the same blob still takes effect.
    QTest::newRow("unknown position ignored, enhancement applied")
        << QByteArray(R"({"prefs":{"floatingWindowPosition":"Middle","enhancementEnabled":false}})") << false
        << "Bottom Right"
        << "English" << false;
    // The string "true" is not taken as a boolean, so enhancement keeps its default. The empty
    // language string is a string, so the target becomes "".
    QTest::newRow("string true is not a boolean")
        << QByteArray(R"({"prefs":{"enhancementEnabled":"true","translateTargetLanguage":""}})") << true
        << "Bottom Right"
        << "" << false;
    QTest::newRow("all applied") << QByteArray(
                                        R"({"prefs":{"floatingWindowPosition":"Top Left",)"
                                        R"("translateTargetLanguage":"Klingon","enhancementEnabled":false}})")
                                 << false << "Top Left"
                                 << "Klingon" << false;
    // A null record means the account has none yet, so the local five are uploaded as the first
    // record.
    QTest::newRow("no prefs: local five uploaded")
        << QByteArray(R"({"prefs":null})") << true << "Bottom Right"
        << "English" << true;
}

void TestSettingsSync::pullMergesPreferences()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, enhancement);
    QFETCH(QString, position);
    QFETCH(QString, target);
    QFETCH(bool, localUploaded);
    SyncHarness h;
    h.signIn();
    // A raw body, so each row's exact JSON text reaches the client unchanged.
    h.service.setReply("GET", "/api/me/preferences", Reply::raw(reply, 200, "application/json"));
    QVERIFY(h.pull());
    QCOMPARE(h.settings.enhancementEnabled(), enhancement);
    QCOMPARE(rawValue(h.settings.floatingWindowPosition()), position);
    QCOMPARE(h.settings.translateTargetLanguage(), target);
    // Stored at once.
    QCOMPARE(Settings(h.defaults).enhancementEnabled(), enhancement);
    const auto uploads = h.uploads("/api/me/preferences");
    // Only the null-record row expects an upload; the other rows' preference fetch leads to none.
    QCOMPARE(uploads.size(), localUploaded ? 1 : 0);
    if (localUploaded)
        QCOMPARE(uploads.first().json(), localFive(h.settings));
    h.settle();
    // settle() lets any queued localChangeWantsPush arrive; none should, because applying is not a
    // local change.
    QVERIFY(!h.sync.hasPendingPush()); // applying asked for no push
}

void TestSettingsSync::pullMergesWordList_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("local");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<std::optional<QByteArray>>(
        "uploaded"); // the body of the word-list upload, none: no upload
    const std::optional<QByteArray> noUpload;
    // An empty service list keeps the local word, which is then uploaded as the account's first
    // list.
    QTest::newRow("service empty, local one word")
        << QByteArray(R"({"entries":[]})") << QStringList{"Kova"} << QStringList{"Kova"}
        << std::optional<QByteArray>(R"({"words":["Kova"]})");
    // The change was made before sign-in and carries no mark, so the service's list replaces the
    // local one and nothing goes back.
    QTest::newRow("service one word replaces local")
        << QByteArray(R"({"entries":[{"id":"1","word":"Talvori"}]})") << QStringList{"Kova"}
        << QStringList{"Talvori"} << noUpload;
    QTest::newRow("both empty") << QByteArray(R"({"entries":[]})") << QStringList() << QStringList()
                                << noUpload;
    // A body that is not JSON fails the word-list fetch: the local list stays and nothing is
    // uploaded.
    QTest::newRow("fetch fails: local stays")
        << QByteArray("oops") << QStringList{"Kova"} << QStringList{"Kova"} << noUpload;
}

void TestSettingsSync::pullMergesWordList()
{
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, local);
    QFETCH(QStringList, after);
    QFETCH(std::optional<QByteArray>, uploaded);
    SyncHarness h;
    // With nobody signed in, the change is no account's, so it leaves no mark for the pull to
    // merge.
    h.settings.setCustomDictionary(local); // before sign-in: no push
    h.settle();
    QTRY_VERIFY(!h.sync.hasPendingPush()); // once the keyring has answered that nobody is signed in
    h.signIn();
    h.service.setReply("GET", "/api/me/dictionary", Reply::raw(reply, 200, "application/json"));
    h.service.setReply(
        "GET", "/api/me/preferences",
        Reply::json(QJsonObject{
            {QStringLiteral("prefs"), QJsonObject{{QStringLiteral("previewBeforeInsert"), true}}}}));
    QVERIFY(h.pull());
    QCOMPARE(h.settings.customDictionary(), after);
    QVERIFY(h.settings.previewBeforeInsert()); // the preferences are applied whatever the word list did
    const auto uploads = h.uploads("/api/me/dictionary");
    // int(has_value()) turns the optional into the expected count, 0 or 1.
    QCOMPARE(uploads.size(), int(uploaded.has_value()));
    // Compared as an optional, so a missing upload and an unexpected one both fail the row.
    const std::optional<QByteArray> sent =
        uploads.isEmpty() ? std::nullopt : std::optional(uploads.first().body);
    QCOMPARE(sent, uploaded);
}

void TestSettingsSync::failedPreferenceFetchUploadsNothing_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<bool>("waitsOutTheTimeOut");
    // Each row is a different failure of the preferences fetch; only the stall needs the clock
    // moved.
    QTest::newRow("status") << Reply::raw("down", 500) << false;
    QTest::newRow("not JSON") << Reply::raw("<html>", 200) << false;
    QTest::newRow("time-out") << Reply::stall() << true;
}

void TestSettingsSync::failedPreferenceFetchUploadsNothing()
{
    QFETCH(Reply, reply);
    QFETCH(bool, waitsOutTheTimeOut);
    SyncHarness h;
    h.signIn();
    // applyRemote sets the value without a mark. If the failed fetch reset the value or uploaded,
    // the checks below would show it.
    h.settings.applyRemote([&] { h.settings.setPreviewBeforeInsert(true); });
    h.service.setReply("GET", "/api/me/preferences", reply);
    auto out = start(h.sync.pullFromServer());
    // For the stall, both fetches must be out before the clock moves, or the time-out could be
    // measured from a later start. 10 s of manual time then lets the stalled fetch time out.
    if (waitsOutTheTimeOut) {
        QTRY_COMPARE(h.service.requests("GET", "/api/me/preferences").size(), 1);
        QTRY_COMPARE(h.service.requests("GET", "/api/me/dictionary").size(), 1);
        h.clock.advance(10s);
    }
    QVERIFY(finish(out));
    // The local value survives the failure and no preferences are uploaded.
    QVERIFY(h.settings.previewBeforeInsert());
    QVERIFY(h.uploads("/api/me/preferences").isEmpty());
}

void TestSettingsSync::pullOfAReplacedAccountChangesNothing()
{
    SyncHarness h;
    h.signIn();
    // The preferences answer is held, so the account can be replaced while it is still out.
    auto slow = Reply::events({R"({"prefs":{"enhancementEnabled":false}})"});
    slow.holdChunks = true;
    h.service.setReply("GET", "/api/me/preferences", slow);
    h.service.setReply(
        "GET", "/api/me/dictionary",
        Reply::json(QJsonObject{{QStringLiteral("entries"),
                                 QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("1")},
                                                        {QStringLiteral("word"), QStringLiteral("old")}}}}}));
    auto out = start(h.sync.pullFromServer());
    // Waits until the held chunk exists, so the account switch happens during the pull.
    QTRY_COMPARE(h.service.heldChunkCount(), 1);
    // A different account signs in without a logout while the pull is out.
    h.signIn(QStringLiteral("another-account"));
    h.service.releaseChunks(1);
    QVERIFY(finish(out));
    // Neither the held preferences nor the word list, whose answer was not held back, reached this
    // account's settings, and nothing was uploaded.
    QVERIFY(h.settings.enhancementEnabled());
    QVERIFY(h.settings.customDictionary().isEmpty());
    QVERIFY(h.uploads("/api/me/preferences").isEmpty());
    QVERIFY(h.uploads("/api/me/dictionary").isEmpty());
}

void TestSettingsSync::changesWithinTwoSecondsMakeOnePush()
{
    SyncHarness h;
    h.signIn();
    h.settings.setEnhancementEnabled(false);
    // A pending push exists right after the first change; the checks below show when it fires.
    QTRY_VERIFY(h.sync.hasPendingPush());
    h.clock.advance(1500ms);
    h.settings.setFloatingWindowPosition(FloatingWindowPosition::topLeft);
    h.settle();
    h.clock.advance(1500ms);
    h.settings.setCustomDictionary({QStringLiteral("Kova")});
    h.settle();
    // Each change restarts the 2 s wait. The clock stands 4999 ms after the first change and 1999
    // ms after the last, so nothing has gone yet.
    h.clock.advance(1999ms);
    QVERIFY(h.nothingSent());
    // Exactly 2000 ms after the last change, the single push sends all three changes together.
    h.clock.advance(1ms);
    QTRY_COMPARE(h.uploads("/api/me/preferences").size(), 1);
    QTRY_COMPARE(h.uploads("/api/me/dictionary").size(), 1);
    // The five, the changed ones from here and the rest as here too: the service's record is empty.
    QCOMPARE(h.uploads("/api/me/preferences").first().json(), localFive(h.settings));
    QCOMPARE(h.uploads("/api/me/preferences").first().json().value(QStringLiteral("floatingWindowPosition")),
             QJsonValue(QStringLiteral("Top Left")));
    QCOMPARE(h.uploads("/api/me/dictionary").first().body, QByteArray(R"({"words":["Kova"]})"));
    QTRY_VERIFY(!h.sync.hasPendingPush());
    QVERIFY(!h.settings.hasUnsyncedChange());
    // 10 s more with no open request shows that no retry or further push follows a confirmed push.
    h.clock.advance(10s);
    QCOMPARE(h.openRequests(), 0);
    // Each part's record fetched once, uploaded once.
    QCOMPARE(h.service.requests().size(), 4);
}

void TestSettingsSync::pushOfAReplacedAccountIsDropped()
{
    SyncHarness h;
    h.signIn();
    h.settings.setPreviewBeforeInsert(true);
    QTRY_VERIFY(h.sync.hasPendingPush());
    // The debounced push still belongs to the first account. With the token replaced, the test
    // expects it to be dropped rather than sent for the new one.
    h.signIn(QStringLiteral("another-account")); // replaced without a logout
    // 2 s is the full debounce, so the push would fire now if it were still due.
    h.clock.advance(2s);
    QVERIFY(h.nothingSent());
}

void TestSettingsSync::applyingRemoteValuesAsksForNoPush()
{
    SyncHarness h;
    h.signIn();
    SettingsSync::applyPrefsBlob(QJsonObject{{QStringLiteral("previewBeforeInsert"), true}},
                                 h.settings); // a local change
    QTRY_VERIFY(h.sync.hasPendingPush());
    // Clears the push the local change asked for, so the next check sees only what applyRemote
    // asks.
    h.sync.cancelPendingPush();
    h.settings.applyRemote([&] {
        SettingsSync::applyPrefsBlob(QJsonObject{{QStringLiteral("showFloatingWindow"), false}}, h.settings);
    });
    h.settle();
    // The value was applied inside applyRemote, yet no push was scheduled.
    QVERIFY(!h.sync.hasPendingPush());
    QVERIFY(!h.settings.showFloatingWindow());
}

void TestSettingsSync::unconfirmedChangeIsSentAtQuit_data()
{
    // `upload` installs the service's answer; `stalls` makes the queued step below move the clock;
    // `confirmed` is whether the mark should go.
    QTest::addColumn<Setup>("upload"); // how the service answers the uploads
    QTest::addColumn<bool>("stalls");
    QTest::addColumn<bool>("confirmed");
    // Three outcomes of the quit upload: accepted, refused with 500, or no answer before
    // quitPushLimit.
    QTest::newRow("confirmed") << Setup(usualAnswer) << false << true;
    QTest::newRow("refused") << answerUploads(Reply::raw("down", 500)) << false << false;
    QTest::newRow("no answer within the limit") << answerUploads(Reply::stall()) << true << false;
}

void TestSettingsSync::unconfirmedChangeIsSentAtQuit()
{
    QFETCH(Setup, upload);
    QFETCH(bool, stalls);
    QFETCH(bool, confirmed);
    SyncHarness h;
    h.signIn();
    // Installed before the change, so the quit upload meets the row's answer.
    upload(h);
    h.settings.setPreviewBeforeInsert(true);
    QTRY_VERIFY(h.sync.hasPendingPush());
    h.clock.advance(500ms); // the quit comes well before the push's 2 s

    // The quit path: other handlers run between the two steps, the upload meanwhile. Without an
    // answer the wait ends at the limit.
    h.sync.beginQuitPush();
    // Queued on the event loop. The test expects finishQuitPush's wait to run that loop; for a
    // stall it waits until the upload is recorded, then moves the clock by quitPushLimit so the
    // wait ends.
    QTimer::singleShot(0, [&] {
        if (!stalls)
            return;
        QTRY_COMPARE(h.uploads("/api/me/preferences").size(), 1);
        h.clock.advance(SettingsSync::quitPushLimit);
    });
    const qint64 before = h.clock.monotonicMs();
    h.sync.finishQuitPush();
    // The quit consumes at most 2000 ms of clock time, including the quitPushLimit step in the
    // stall row.
    QVERIFY(h.clock.monotonicMs() - before <= 2000);

    const auto sent = h.uploads("/api/me/preferences");
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().json().value(QStringLiteral("previewBeforeInsert")), QJsonValue(true));
    QVERIFY(h.uploads("/api/me/dictionary").isEmpty()); // the word list was not changed
    // Only a confirmed push lets the mark go; else the next start sends the change.
    QCOMPARE(h.settings.hasUnsyncedChange(), !confirmed);
    // Writes the file before a fresh Settings reads it, so the check covers what the next start
    // sees.
    h.defaults.sync();
    QCOMPARE(Settings(h.defaults).hasUnsyncedChange(), !confirmed);
    // The debounced push does not follow, nor does the aborted one linger.
    h.clock.advance(3s);
    QCOMPARE(h.openRequests(), 0);
    QCOMPARE(h.uploads("/api/me/preferences").size(), 1);
}

void TestSettingsSync::oldMarkSendsEveryLocalValueAndKeepsTheServicesWords_data()
{
    QTest::addColumn<Setup>("upload"); // how the service answers the upload
    QTest::addColumn<bool>("confirmed");
    // The same start is checked with the upload accepted and with it refused with 500.
    QTest::newRow("confirmed") << Setup(usualAnswer) << true;
    QTest::newRow("refused") << answerUploads(Reply::raw("down", 500)) << false;
}

void TestSettingsSync::oldMarkSendsEveryLocalValueAndKeepsTheServicesWords()
{
    QFETCH(Setup, upload);
    QFETCH(bool, confirmed);
    SyncHarness h;
    // What an earlier version killed before its push leaves: the new values and its one mark.
    h.defaults.setValue(Settings::previewBeforeInsertKey, true);
    h.defaults.setValue(Settings::customDictionaryKey, QByteArray(R"(["new"])"));
    h.defaults.setValue(Settings::legacyPushPendingKey, true);
    h.signIn();
    // A fresh Settings and SettingsSync built after sign-in over those defaults stand for the next
    // start. The harness's own pair is not used here.
    Settings settings(h.defaults);
    SettingsSync sync(settings, h.clock, h.api(), h.auth);
    // The legacy mark is read as an unsynced change as soon as Settings loads.
    QVERIFY(settings.hasUnsyncedChange());
    // The service holds other values, its own or another computer's.
    h.service.setReply("GET", "/api/me/preferences",
                       prefsReply({{QStringLiteral("previewBeforeInsert"), false},
                                   {QStringLiteral("enhancementEnabled"), false}}));
    h.service.setReply("GET", "/api/me/dictionary", entries({QStringLiteral("old")}));
    upload(h);

    auto out = start(sync.pullFromServer());
    QVERIFY(finish(out) && !out->error);
    // Which value changed is unknown: every local one stays and goes to the service; the
    // service's words stay beside the local ones.
    QVERIFY(settings.previewBeforeInsert());
    QVERIFY(settings.enhancementEnabled());
    // The service's word comes first and the local addition follows: {"old"} with local {"new"}
    // gives old, new.
    QCOMPARE(settings.customDictionary(), (QStringList{QStringLiteral("old"), QStringLiteral("new")}));
    const auto prefs = h.uploads("/api/me/preferences");
    QCOMPARE(prefs.size(), 1);
    QCOMPARE(prefs.first().json(), localFive(settings));
    QCOMPARE(h.uploads("/api/me/dictionary").size(), 1);
    QCOMPARE(h.uploads("/api/me/dictionary").first().body, QByteArray(R"({"words":["old","new"]})"));
    // The old mark is gone from the file; what the service refused stays marked, in the new form.
    QCOMPARE(settings.unconfirmed().values,
             confirmed ? Settings::SyncedValues() : Settings::allSyncedValues());
    QVERIFY(!settings.unconfirmed().hasWordChanges());
    // The legacy key is removed in both rows, confirmed or not.
    QVERIFY(!h.defaults.contains(Settings::legacyPushPendingKey));
    h.defaults.sync();
    QCOMPARE(Settings(h.defaults).unconfirmed(), settings.unconfirmed());
}

void TestSettingsSync::changeDuringAPullIsNotOverwritten()
{
    SyncHarness h;
    h.signIn();
    // The preferences answer is held, so a local change can land while the pull is out.
    auto slow = Reply::events({R"({"prefs":{"previewBeforeInsert":false}})"});
    slow.holdChunks = true;
    h.service.setReply("GET", "/api/me/preferences", slow);
    auto out = start(h.sync.pullFromServer());
    QTRY_COMPARE(h.service.heldChunkCount(), 1);
    // Changed after the fetch left but before its answer, which carries false for the same value.
    h.settings.setPreviewBeforeInsert(true);
    h.settle();
    h.service.releaseChunks(1);
    QVERIFY(finish(out));
    QVERIFY(h.settings.previewBeforeInsert());
    // The pull sends it with the rest of the five; the push that follows finds nothing to send.
    QCOMPARE(h.uploads("/api/me/preferences").size(), 1);
    QCOMPARE(h.uploads("/api/me/preferences").first().json(), localFive(h.settings));
    QVERIFY(!h.settings.hasUnsyncedChange());
    // Clears the log, so the check after the debounce sees only what the follow-up push sends.
    h.service.clearRequests();
    h.clock.advance(SettingsSync::debounce);
    QTRY_VERIFY(!h.sync.hasPendingPush());
    // The pull already sent the value and the mark went with it, so the push sends nothing.
    QVERIFY(h.nothingSent());
}

void TestSettingsSync::markWithNobodySignedInIsDropped()
{
    SyncHarness h;
    // A legacy mark written while nobody is signed in.
    h.defaults.setValue(Settings::legacyPushPendingKey, true);
    Settings settings(h.defaults);
    SettingsSync sync(settings, h.clock, h.api(), h.auth);
    // Changes of no account's: a later sign-in takes that account's values.
    QTRY_VERIFY(!settings.hasUnsyncedChange());
    // The quit steps run without error and send nothing once the mark is gone.
    sync.beginQuitPush();
    sync.finishQuitPush();
    QVERIFY(h.nothingSent());
}

void TestSettingsSync::computerBackFromAKillKeepsWhatTheOtherChanged()
{
    // One fake service listens on its own address; both computers reach it through their full
    // stacks.
    FakeKovaService service;
    QVERIFY(service.listen());
    AccountRecord account;
    // Handlers go in before any computer runs, so every fetch and upload goes through the shared
    // record.
    account.serve(service);
    Computer a(service.baseUrl());
    Computer b(service.baseUrl());
    a.run();
    a.signIn();
    QVERIFY(a.pull()); // the account has no preferences yet: it gets A's
    b.run();
    b.signIn();
    QVERIFY(b.pull());
    // After both pulls, B shows what A uploaded as the account's first record.
    QCOMPARE(shown(*b.settings), shown(*a.settings));

    // A switches the clean-up off and is killed before its push.
    a.settings->setEnhancementEnabled(false);
    ServiceHarness::settle();
    // QTRY waits until the mark for enhancementEnabled is written to A's file, the state a kill
    // would leave.
    QTRY_COMPARE(a.marksOnDisk().values, Settings::SyncedValues(Settings::SyncedValue::enhancementEnabled));
    // Captured before stop(), so putBack restores the file to its state before teardown ran.
    const QByteArray leftByA = a.fileOnDisk();
    a.stop();
    a.putBack(leftByA);
    // A's change never reached the service: the record still holds enhancementEnabled true.
    QVERIFY(account.prefs->value(QStringLiteral("enhancementEnabled")).toBool());

    // B turns the floating window off and adds a word; both are pushed.
    b.settings->setShowFloatingWindow(false);
    b.settings->setCustomDictionary({QStringLiteral("Talvori")});
    ServiceHarness::settle();
    // B's debounce runs on B's own clock; A's clock plays no part.
    b.clock.advance(SettingsSync::debounce);
    QTRY_VERIFY(!b.settings->hasUnsyncedChange());
    QVERIFY(!b.sync->hasPendingPush());

    // preview stays off as in the first record; the other three entries come from A's and B's
    // changes.
    const QMap<QString, QString> expected{
        {"enhancement", "off"}, {"panel", "off"}, {"preview", "off"}, {"words", "Talvori"}};
    // A starts again: its own change goes to the service, B's come to A.
    a.run();
    // A's pull sends its still-marked enhancement change and brings in B's panel and word changes.
    QVERIFY(a.pull());
    QCOMPARE(shown(*a.settings), expected);
    QCOMPARE(account.prefs->value(QStringLiteral("enhancementEnabled")), QJsonValue(false));
    QCOMPARE(account.prefs->value(QStringLiteral("showFloatingWindow")), QJsonValue(false));
    QCOMPARE(account.words, QStringList{QStringLiteral("Talvori")});
    QVERIFY(!a.settings->hasUnsyncedChange());
    a.stop();
    // Read from the file after stop: no marks remain for the next start.
    QVERIFY(a.marksOnDisk().isEmpty());
    {
        // A fresh read of the file shows the merged values were stored, not only held by the
        // running instance.
        UserDefaults stored(a.filePath());
        QCOMPARE(shown(Settings(stored)), expected);
    }

    // B starts again and keeps its own changes, with A's beside them.
    b.stop();
    b.run();
    // B had nothing marked, so its pull takes A's enhancement change from the record and keeps its
    // own values.
    QVERIFY(b.pull());
    QCOMPARE(shown(*b.settings), expected);
    b.stop();
    UserDefaults stored(b.filePath());
    QCOMPARE(shown(Settings(stored)), expected);
    QCOMPARE(account.prefs->value(QStringLiteral("showFloatingWindow")), QJsonValue(false));
    QCOMPARE(account.words, QStringList{QStringLiteral("Talvori")});
}

using WordEdits = QList<QStringList>;

void TestSettingsSync::pullMergesUnconfirmedWordChanges_data()
{
    QTest::addColumn<QStringList>("confirmed"); // the local list as the service last gave it
    QTest::addColumn<WordEdits>("edits");       // the lists the user then assigned here, in turn
    QTest::addColumn<QStringList>("service");   // the service's list now
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<bool>("uploaded");       // `after` is uploaded
    QTest::addColumn<QStringList>("leftOut"); // additions that stay marked

    // Without edits there is no mark, so the service's list is taken as it is, even though it
    // differs from the confirmed one.
    QTest::newRow("nothing changed here: the service's list")
        << QStringList{"a", "b"} << WordEdits{} << QStringList{"a", "c"} << QStringList{"a", "c"} << false
        << QStringList();
    // The service's order is kept and the local addition goes after it: {b,a} plus x gives b, a,
    // x.
    QTest::newRow("an addition goes after the service's words")
        << QStringList{"a"} << WordEdits{{"a", "x"}} << QStringList{"b", "a"} << QStringList{"b", "a", "x"}
        << true << QStringList();
    // Additions keep the order in which they were made: y before x, after the service's z.
    QTest::newRow("additions in the order they were made")
        << QStringList{} << WordEdits{{"y"}, {"y", "x"}} << QStringList{"z"} << QStringList{"z", "y", "x"}
        << true << QStringList();
    // Only the local removal of a is applied: the service's {c,a,b} becomes c, b in its own order.
    QTest::newRow("a removal leaves the service's order")
        << QStringList{"a", "b"} << WordEdits{{"b"}} << QStringList{"c", "a", "b"} << QStringList{"c", "b"}
        << true << QStringList();
    // The result equals the service's list, so there is nothing to upload.
    QTest::newRow("an addition the service has already")
        << QStringList{"a"} << WordEdits{{"a", "b"}} << QStringList{"b", "a"} << QStringList{"b", "a"}
        << false << QStringList();
    // The local removal of b is already true on the service, so its {a,c} stands and nothing goes
    // up.
    QTest::newRow("a removal the service has made already")
        << QStringList{"a", "b"} << WordEdits{{"a"}} << QStringList{"a", "c"} << QStringList{"a", "c"}
        << false << QStringList();
    // x was added and then removed, so nothing of it remains to merge; the service's y stays.
    QTest::newRow("added and removed again here")
        << QStringList{"a"} << WordEdits{{"a", "x"}, {"a"}} << QStringList{"a", "y"} << QStringList{"a", "y"}
        << false << QStringList();
    // Unlike the row above, b ends as an addition: re-adding it here puts it back beside the
    // service's a, and the result is uploaded.
    QTest::newRow("removed and added back here")
        << QStringList{"a", "b"} << WordEdits{{"a"}, {"a", "b"}} << QStringList{"a"} << QStringList{"a", "b"}
        << true << QStringList();
    // With the service's list empty, the local list after the removal, {b}, is kept and uploaded.
    QTest::newRow("an empty service list keeps the local one")
        << QStringList{"a", "b"} << WordEdits{{"b"}} << QStringList{} << QStringList{"b"} << true
        << QStringList();
    // Both lists are empty, so nothing is uploaded.
    QTest::newRow("an empty service list and the local one emptied here")
        << QStringList{"a"} << WordEdits{{}} << QStringList{} << QStringList{} << false << QStringList();
    // A list holds at most Settings::maxDictionaryWords words.
    const QStringList full = numbered(Settings::maxDictionaryWords);
    const QStringList oneShort = numbered(Settings::maxDictionaryWords - 1);
    // The service's list is already full with y, so x cannot be added. It stays marked as an
    // addition for a later merge, and nothing is uploaded.
    QTest::newRow("a full list leaves an addition out, still marked")
        << oneShort << WordEdits{oneShort + QStringList{"x"}} << oneShort + QStringList{"y"}
        << oneShort + QStringList{"y"} << false << QStringList{"x"};
    // Removing the last numbered word here frees one place, so x fits and the list is uploaded.
    QTest::newRow("a removal here makes room for an addition")
        << full << WordEdits{oneShort + QStringList{"x"}} << full << oneShort + QStringList{"x"} << true
        << QStringList();
}

void TestSettingsSync::pullMergesUnconfirmedWordChanges()
{
    QFETCH(QStringList, confirmed);
    QFETCH(WordEdits, edits);
    QFETCH(QStringList, service);
    QFETCH(QStringList, after);
    QFETCH(bool, uploaded);
    QFETCH(QStringList, leftOut);
    SyncHarness h;
    h.signIn();
    // Sets the confirmed list without a mark, as if the service had given it.
    h.settings.applyRemote([&] { h.settings.setCustomDictionary(confirmed); });
    // Each list is a separate local edit, so the marks can record additions and removals in turn.
    for (const auto& list : edits)
        h.settings.setCustomDictionary(list);
    h.settle();
    h.sync.cancelPendingPush(); // the program quit before it
    h.service.setReply("GET", "/api/me/dictionary", entries(service));

    // Only the dictionary reply is set; the default preferences answer leads to no preference
    // upload.
    QVERIFY(h.pull());
    QCOMPARE(h.settings.customDictionary(), after);
    const auto uploads = h.uploads("/api/me/dictionary");
    QCOMPARE(uploads.size(), uploaded ? 1 : 0);
    if (uploaded)
        QCOMPARE(sentWords(uploads.first()), after);
    // No value is marked, the words left out are the only marked additions in the second member,
    // and the third member is empty.
    QCOMPARE(h.settings.unconfirmed(), (Settings::UnconfirmedChanges{{}, leftOut, {}}));
    QVERIFY(h.uploads("/api/me/preferences").isEmpty()); // no preference was changed here
}

void TestSettingsSync::pushSendsTheMarkedValuesWithTheServicesOthers()
{
    SyncHarness h;
    h.signIn();
    // Another computer, running beside this one, changed the floating window and a word since
    // this one pulled; the record also holds a member of a newer program and lacks two of ours.
    const QJsonObject record{{QStringLiteral("enhancementEnabled"), true},
                             {QStringLiteral("showFloatingWindow"), false},
                             {QStringLiteral("soundVolume"), 3}};
    h.service.setReply("GET", "/api/me/preferences", prefsReply(record));
    h.service.setReply("GET", "/api/me/dictionary", entries({QStringLiteral("x")}));
    // Both changes are made here after the record was written, so the push must merge against it.
    h.settings.setPreviewBeforeInsert(true);
    h.settings.setCustomDictionary({QStringLiteral("y")});
    h.settle();
    h.clock.advance(SettingsSync::debounce);
    QTRY_VERIFY(!h.settings.hasUnsyncedChange());

    // The five only: the service's values where it holds them, the changed one from here.
    QJsonObject expected = localFive(h.settings);
    expected.insert(QStringLiteral("showFloatingWindow"), false);
    QCOMPARE(h.uploads("/api/me/preferences").size(), 1);
    QCOMPARE(h.uploads("/api/me/preferences").first().json(), expected);
    QCOMPARE(h.uploads("/api/me/dictionary").size(), 1);
    // The service's word x comes first, then the local addition y.
    QCOMPARE(sentWords(h.uploads("/api/me/dictionary").first()),
             (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
    // What this computer shows stays until its next pull.
    QVERIFY(h.settings.showFloatingWindow());
    QCOMPARE(h.settings.customDictionary(), QStringList{QStringLiteral("y")});
}

void TestSettingsSync::changeWhileAnUploadIsOutStaysUnconfirmed()
{
    SyncHarness h;
    AccountRecord account;
    // The record starts with previewBeforeInsert false, so the local true is an unconfirmed change
    // for the pull to send.
    account.prefs = QJsonObject{{QStringLiteral("previewBeforeInsert"), false}};
    account.serve(h.service);
    h.signIn();
    // Changes the service has not got, left by the last run.
    h.settings.setPreviewBeforeInsert(true);
    h.settings.setCustomDictionary({QStringLiteral("a")});
    h.settle();
    // Cancelling the push leaves the marks for the pull to send, as after a run that quit before
    // its push.
    h.sync.cancelPendingPush();

    account.holdReplies = true;
    auto out = start(h.sync.pullFromServer());
    // Two held chunks: the pull has uploaded both parts, and their answers wait.
    QTRY_COMPARE(h.service.heldChunkCount(), 2); // both uploads taken, their answers on the way
    // The service already holds the new values, though the client has not yet heard back.
    QCOMPARE(account.prefs->value(QStringLiteral("previewBeforeInsert")), QJsonValue(true));
    QCOMPARE(account.words, QStringList{QStringLiteral("a")});
    // Meanwhile the user changes a value that went, one that did not, and the word list.
    h.settings.setPreviewBeforeInsert(false);
    h.settings.setEnhancementEnabled(false);
    h.settings.setCustomDictionary({QStringLiteral("a"), QStringLiteral("b")});
    h.settle();
    h.service.releaseChunks(2);
    QVERIFY(finish(out));
    // Only what the service holds as it is here now is confirmed.
    using V = Settings::SyncedValue;
    // Confirmation clears only marks whose values still match what was sent. Preview changed after
    // sending, enhancement was never sent, and b was added, so all three stay marked.
    QCOMPARE(h.settings.unconfirmed(),
             (Settings::UnconfirmedChanges{V::previewBeforeInsert | V::enhancementEnabled, {"b"}, {}}));
    // Written to the file, so the next start would see the same marks.
    h.defaults.sync();
    QCOMPARE(Settings(h.defaults).unconfirmed(), h.settings.unconfirmed());

    // The push that the changes asked for sends them.
    account.holdReplies = false;
    h.clock.advance(SettingsSync::debounce);
    QTRY_VERIFY(!h.settings.hasUnsyncedChange());
    QCOMPARE(account.prefs->value(QStringLiteral("previewBeforeInsert")), QJsonValue(false));
    QCOMPARE(account.prefs->value(QStringLiteral("enhancementEnabled")), QJsonValue(false));
    QCOMPARE(account.words, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

void TestSettingsSync::pushConfirmedDuringAPullOutlivesThePullsOlderAnswer_data()
{
    QTest::addColumn<Assign>("beforePull");   // a change made before the pull starts
    QTest::addColumn<Assign>("whileOut");     // one made while its fetches are out
    QTest::addColumn<Assign>("beforeAnswer"); // one made once the push has been confirmed
    QTest::addColumn<Shown>("after");
    // none leaves the settings alone. previewOn and words(...) are the changes the rows combine.
    const Assign none = [](Settings&) {};
    const Assign previewOn = [](Settings& s) { s.setPreviewBeforeInsert(true); };
    const auto words = [](const QStringList& list) {
        return Assign([list](Settings& s) { s.setCustomDictionary(list); });
    };
    // The state every row starts from: the defaults plus the confirmed words a and b.
    const Shown start{{"enhancement", "on"}, {"panel", "on"}, {"preview", "off"}, {"words", "a|b"}};
    // with() overlays a row's changed entries on start; for example, preview on gives enhancement
    // on, panel on, preview on, words a|b.
    const auto with = [start](const Shown& changed) {
        Shown shown = start;
        shown.insert(changed);
        return shown;
    };
    // A change made before the pull is already marked when the fetches go out.
    QTest::newRow("changed before the pull") << previewOn << none << none << with({{"preview", "on"}});
    QTest::newRow("changed while the fetches are out")
        << none << previewOn << none << with({{"preview", "on"}});
    // The second change is made after the first push is confirmed but before the stale answers
    // arrive, so it needs a push of its own.
    QTest::newRow("changed while they are out, another after the push")
        << none << previewOn << Assign([](Settings& s) { s.setEnhancementEnabled(false); })
        << with({{"preview", "on"}, {"enhancement", "off"}});
    QTest::newRow("a word added while they are out")
        << none << words({"a", "b", "c"}) << none << with({{"words", "a|b|c"}});
    // The removal of b goes out with the push; the later addition of d must survive the stale
    // answer that still holds b.
    QTest::newRow("a word removed while they are out, another added after the push")
        << none << words({"a"}) << words({"a", "d"}) << with({{"words", "a|d"}});
}

void TestSettingsSync::pushConfirmedDuringAPullOutlivesThePullsOlderAnswer()
{
    QFETCH(Assign, beforePull);
    QFETCH(Assign, whileOut);
    QFETCH(Assign, beforeAnswer);
    QFETCH(Shown, after);
    SyncHarness h;
    h.signIn();
    // The starting words, set without a mark so the account and local state agree.
    h.settings.applyRemote([&] {
        h.settings.setCustomDictionary({QStringLiteral("a"), QStringLiteral("b")});
    });
    AccountRecord account;
    // The account record starts equal to the local state, so only the rows' changes differ from
    // it.
    account.prefs = localFive(h.settings);
    account.words = h.settings.customDictionary();
    account.serve(h.service);
    beforePull(h.settings);
    h.settle();
    // The pull's answers are made before the push reaches the service, and arrive after it.
    h.service.queueReply("GET", "/api/me/preferences", heldBack(prefsReply(*account.prefs)));
    h.service.queueReply("GET", "/api/me/dictionary", heldBack(entries(account.words)));
    auto out = start(h.sync.pullFromServer());
    // Both fetches are out and held, so the changes below happen while the pull waits.
    QTRY_COMPARE(h.service.heldChunkCount(), 2);
    whileOut(h.settings);
    h.settle();
    h.clock.advance(SettingsSync::debounce);
    // This push runs while the pull is still out; its confirmation is checked before the stale
    // answers arrive.
    QTRY_VERIFY(!h.sync.hasPendingPush());
    QVERIFY(!h.settings.hasUnsyncedChange()); // the push is confirmed
    beforeAnswer(h.settings);
    h.settle();
    // The stale answers now arrive; the check below shows they undo neither the confirmed push nor
    // the later change.
    h.service.releaseChunks(2);
    QVERIFY(finish(out));
    QCOMPARE(shown(h.settings), after);

    // The service holds every change, once the push of the last one has run.
    h.clock.advance(SettingsSync::debounce);
    QTRY_VERIFY(!h.sync.hasPendingPush());
    QVERIFY(!h.settings.hasUnsyncedChange());
    QCOMPARE(shown(h.settings), after);
    QCOMPARE(*account.prefs, localFive(h.settings));
    QCOMPARE(account.words, h.settings.customDictionary());
}

void TestSettingsSync::changeOfNoSynchronisedValueSendsNothing_data()
{
    QTest::addColumn<Assign>("change");
    // A shortcut value; shortcuts are not among the synchronised values.
    const ShortcutConfig cmdK{40, ShortcutConfig::commandMask, false, true};
    QTest::newRow("a shortcut") << Assign([cmdK](Settings& s) { s.setChatShortcut(cmdK); });
    QTest::newRow("the default shortcuts of a keyboard type") << Assign([](Settings& s) {
        s.applyShortcuts(Settings::KeyboardType::mac,
                         Settings::defaultShortcuts(Settings::KeyboardType::mac));
    });
    // Setting a preference to its current value is no change.
    QTest::newRow("a preference set to what it shows")
        << Assign([](Settings& s) { s.setShowFloatingWindow(s.showFloatingWindow()); });
    // Reversing {a,b} changes only the order, which the tests here do not treat as a synchronised
    // change.
    QTest::newRow("the same words in a new order") << Assign([](Settings& s) {
        QStringList words = s.customDictionary();
        std::reverse(words.begin(), words.end());
        s.setCustomDictionary(words);
    });
}

void TestSettingsSync::changeOfNoSynchronisedValueSendsNothing()
{
    QFETCH(Assign, change);
    SyncHarness h;
    h.signIn();
    h.settings.applyRemote([&] {
        h.settings.setCustomDictionary({QStringLiteral("a"), QStringLiteral("b")});
    });
    change(h.settings);
    // No mark right after the change, before any event runs.
    QVERIFY(!h.settings.hasUnsyncedChange());
    h.settle();
    h.clock.advance(SettingsSync::debounce);
    QTRY_VERIFY(!h.sync.hasPendingPush());
    QVERIFY(h.nothingSent());
    h.defaults.sync();
    // After writing the file, no unconfirmed-changes entry exists at all.
    QVERIFY(!h.defaults.contains(Settings::unconfirmedKey));
}

void TestSettingsSync::changeReachesAServiceThatTakesOnlyTheFive_data()
{
    QTest::addColumn<QJsonObject>("record"); // what the account holds before
    // The five members a strict service accepts.
    const QJsonObject five{{QStringLiteral("enhancementEnabled"), true},
                           {QStringLiteral("translateTargetLanguage"), QStringLiteral("English")},
                           {QStringLiteral("showFloatingWindow"), true},
                           {QStringLiteral("floatingWindowPosition"), QStringLiteral("Top Right")},
                           {QStringLiteral("previewBeforeInsert"), false}};
    QJsonObject older = five;
    older.remove(QStringLiteral("previewBeforeInsert"));
    QJsonObject newer = five;
    newer.insert(QStringLiteral("soundVolume"), 3);
    // Each record differs from the five, so uploading it unchanged would be refused with 400.
    QTest::newRow("written by an older program, one member missing") << older;
    QTest::newRow("holding a member the service no longer takes") << newer;
    QTest::newRow("empty") << QJsonObject();
}

void TestSettingsSync::changeReachesAServiceThatTakesOnlyTheFive()
{
    QFETCH(QJsonObject, record);
    SyncHarness h;
    AccountRecord account;
    account.prefs = record;
    // strict makes the record refuse any body without exactly the five members.
    account.strict = true;
    account.serve(h.service);
    h.signIn();
    // The pull runs before the spy is made, so only the push's outcome is counted.
    QVERIFY(h.pull());
    QSignalSpy refused(&h.sync, &SettingsSync::preferencesRefusedChanged);

    h.settings.setEnhancementEnabled(false);
    h.settle();
    h.clock.advance(SettingsSync::debounce);
    QTRY_VERIFY(!h.sync.hasPendingPush());
    QVERIFY(!h.settings.hasUnsyncedChange());
    // The push sent exactly the five, with the changed value, so the strict service took it in
    // place of its odd record.
    QCOMPARE(*account.prefs, localFive(h.settings));
    QVERIFY(!account.prefs->value(QStringLiteral("enhancementEnabled")).toBool());
    QCOMPARE(refused.size(), 0);
}

void TestSettingsSync::refusedPreferencesWaitForAChange_data()
{
    QTest::addColumn<Setup>("upload"); // how the service answers the uploads of the preferences
    QTest::addColumn<bool>("refused");
    // Each row answers preference uploads with one status: 400 and 422 count as refusals, 500 and
    // 503 as failures to retry.
    const auto error = [](int status) {
        return answerUploads(
            Reply::json(QJsonObject{{QStringLiteral("error"), QStringLiteral("bad")}}, status));
    };
    QTest::newRow("400") << error(400) << true;
    QTest::newRow("422") << error(422) << true;
    QTest::newRow("500: tried again") << error(500) << false;
    QTest::newRow("503: tried again") << error(503) << false;
}

void TestSettingsSync::refusedPreferencesWaitForAChange()
{
    QFETCH(Setup, upload);
    QFETCH(bool, refused);
    SyncHarness h;
    upload(h);
    h.signIn();
    QSignalSpy told(&h.sync, &SettingsSync::preferencesRefusedChanged);
    // One full push: change, let the signal arrive, wait the debounce, then wait until no push is
    // pending.
    const auto push = [&h](const Assign& change) {
        change(h.settings);
        h.settle();
        h.clock.advance(SettingsSync::debounce);
        QTRY_VERIFY(!h.sync.hasPendingPush());
    };
    const auto preferencesSent = [&h] { return h.uploads("/api/me/preferences").size(); };
    // For a refusal the same values are not resent; otherwise each later push or pull sends them
    // once more.
    const qsizetype again = refused ? 0 : 1; // what each later sync adds of the same values

    // The first push is refused or fails, and the enhancement mark stays in every row.
    push([](Settings& s) { s.setEnhancementEnabled(false); });
    QCOMPARE(preferencesSent(), 1);
    QCOMPARE(h.sync.preferencesRefused(), refused);
    QCOMPARE(told.size(), refused ? 1 : 0);
    QVERIFY(h.settings.unconfirmed().values.testFlag(Settings::SyncedValue::enhancementEnabled));

    // A change of the word list pushes again, and so does a pull; the same preferences go only
    // when the service did not refuse them.
    push([](Settings& s) { s.setCustomDictionary({QStringLiteral("w")}); });
    QCOMPARE(h.uploads("/api/me/dictionary").size(), 1);
    QCOMPARE(preferencesSent(), 1 + again);
    // The pull adds one more preference upload when not refused.
    QVERIFY(h.pull());
    QCOMPARE(preferencesSent(), 1 + 2 * again);
    QCOMPARE(told.size(), refused ? 1 : 0);
    QVERIFY(h.settings.unconfirmed().values.testFlag(Settings::SyncedValue::enhancementEnabled));

    // Changed values are sent; once the service takes them, the refusal is over.
    h.service.setReply("PUT", "/api/me/preferences", Reply::json(QJsonObject{{QStringLiteral("ok"), true}}));
    // A new value change makes even a refused set go again; its acceptance clears the refusal and
    // every mark.
    push([](Settings& s) { s.setPreviewBeforeInsert(true); });
    QCOMPARE(preferencesSent(), 2 + 2 * again);
    QVERIFY(!h.sync.preferencesRefused());
    QVERIFY(!h.settings.hasUnsyncedChange());
    // For a refusal the signal fires twice: once when it was set and once when it cleared.
    QCOMPARE(told.size(), refused ? 2 : 0);
}

void TestSettingsSync::logoutForgetsARefusal()
{
    SyncHarness h;
    // Applies the Setup at once, so every preference upload is answered with 400.
    answerUploads(Reply::json(QJsonObject{{QStringLiteral("error"), QStringLiteral("bad")}}, 400))(h);
    h.signIn();
    h.settings.setEnhancementEnabled(false);
    h.settle();
    h.clock.advance(SettingsSync::debounce);
    // QTRY, since the refusal is known only after the debounced push's answer arrives.
    QTRY_VERIFY(h.sync.preferencesRefused());
    // Made after the refusal, so it counts only the clearing signal.
    QSignalSpy told(&h.sync, &SettingsSync::preferencesRefusedChanged);
    h.sync.cancelPendingPush(); // as the logout does
    QVERIFY(!h.sync.preferencesRefused());
    QCOMPARE(told.size(), 1);
}

// QTEST_MAIN supplies main(), which runs every private slot in declaration order.
QTEST_MAIN(TestSettingsSync)
#include "tst_settingssync.moc"
