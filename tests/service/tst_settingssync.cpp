#include "ServiceHarness.h"
#include "foundation/Settings.h"
#include "service/SettingsSync.h"

#include <QJsonArray>
#include <QTimer>

using namespace std::chrono_literals;
using Reply = FakeKovaService::Reply;

namespace {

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

    QList<FakeKovaService::Request> uploads(const QByteArray& path) { return service.requests("PUT", path); }
    bool pull()
    {
        auto out = start(sync.pullFromServer());
        return finish(out) && !out->error;
    }
};

QJsonObject localFive(const Settings& s)
{
    return SettingsSync::collectPrefsBlob(s);
}

// How the service is set to answer a row's uploads.
using Setup = std::function<void(SyncHarness&)>;

} // namespace

Q_DECLARE_METATYPE(Setup)

class TestSettingsSync : public QObject {
    Q_OBJECT
private Q_SLOTS:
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
    void pullSendsAnUnconfirmedChangeInsteadOfTakingTheServices_data();
    void pullSendsAnUnconfirmedChangeInsteadOfTakingTheServices();
    void changeDuringAPullIsNotOverwritten();
    void markWithNobodySignedInIsDropped();
};

void TestSettingsSync::signedOutDoesNothing()
{
    SyncHarness h;
    QVERIFY(h.pull());
    h.settings.setEnhancementEnabled(false);
    h.settle();
    QVERIFY(!h.sync.hasPendingPush());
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
    QTest::newRow("empty prefs: nothing changes, nothing uploaded")
        << QByteArray(R"({"prefs":{}})") << true << "Bottom Right"
        << "English" << false;
    QTest::newRow("unknown position ignored, enhancement applied")
        << QByteArray(R"({"prefs":{"floatingWindowPosition":"Middle","enhancementEnabled":false}})") << false
        << "Bottom Right"
        << "English" << false;
    QTest::newRow("string true is not a boolean")
        << QByteArray(R"({"prefs":{"enhancementEnabled":"true","translateTargetLanguage":""}})") << true
        << "Bottom Right"
        << "" << false;
    QTest::newRow("all applied") << QByteArray(
                                        R"({"prefs":{"floatingWindowPosition":"Top Left",)"
                                        R"("translateTargetLanguage":"Klingon","enhancementEnabled":false}})")
                                 << false << "Top Left"
                                 << "Klingon" << false;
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
    h.service.setReply("GET", "/api/me/preferences", Reply::raw(reply, 200, "application/json"));
    QVERIFY(h.pull());
    QCOMPARE(h.settings.enhancementEnabled(), enhancement);
    QCOMPARE(rawValue(h.settings.floatingWindowPosition()), position);
    QCOMPARE(h.settings.translateTargetLanguage(), target);
    // Stored at once.
    QCOMPARE(Settings(h.defaults).enhancementEnabled(), enhancement);
    const auto uploads = h.uploads("/api/me/preferences");
    QCOMPARE(uploads.size(), localUploaded ? 1 : 0);
    if (localUploaded)
        QCOMPARE(uploads.first().json(), localFive(h.settings));
    h.settle();
    QVERIFY(!h.sync.hasPendingPush()); // applying asked for no push
}

void TestSettingsSync::pullMergesWordList_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("local");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QByteArray>("uploaded"); // the body of the word-list upload, or empty
    QTest::newRow("service empty, local one word")
        << QByteArray(R"({"entries":[]})") << QStringList{"Kova"} << QStringList{"Kova"}
        << QByteArray(R"({"words":["Kova"]})");
    QTest::newRow("service one word replaces local")
        << QByteArray(R"({"entries":[{"id":"1","word":"Talvori"}]})") << QStringList{"Kova"}
        << QStringList{"Talvori"} << QByteArray();
    QTest::newRow("both empty") << QByteArray(R"({"entries":[]})") << QStringList() << QStringList()
                                << QByteArray();
    QTest::newRow("fetch fails: local stays")
        << QByteArray("oops") << QStringList{"Kova"} << QStringList{"Kova"} << QByteArray();
}

void TestSettingsSync::pullMergesWordList()
{
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, local);
    QFETCH(QStringList, after);
    QFETCH(QByteArray, uploaded);
    SyncHarness h;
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
    QCOMPARE(uploads.size(), uploaded.isEmpty() ? 0 : 1);
    if (!uploaded.isEmpty())
        QCOMPARE(uploads.first().body, uploaded);
}

void TestSettingsSync::failedPreferenceFetchUploadsNothing_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<bool>("waitsOutTheTimeOut");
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
    h.settings.applyRemote([&] { h.settings.setPreviewBeforeInsert(true); });
    h.service.setReply("GET", "/api/me/preferences", reply);
    auto out = start(h.sync.pullFromServer());
    if (waitsOutTheTimeOut) {
        QTRY_COMPARE(h.service.requests("GET", "/api/me/preferences").size(), 1);
        QTRY_COMPARE(h.service.requests("GET", "/api/me/dictionary").size(), 1);
        h.clock.advance(10s);
    }
    QVERIFY(finish(out));
    QVERIFY(h.settings.previewBeforeInsert());
    QVERIFY(h.uploads("/api/me/preferences").isEmpty());
}

void TestSettingsSync::pullOfAReplacedAccountChangesNothing()
{
    SyncHarness h;
    h.signIn();
    auto slow = Reply::events({R"({"prefs":{"enhancementEnabled":false}})"});
    slow.holdChunks = true;
    h.service.setReply("GET", "/api/me/preferences", slow);
    h.service.setReply(
        "GET", "/api/me/dictionary",
        Reply::json(QJsonObject{{QStringLiteral("entries"),
                                 QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("1")},
                                                        {QStringLiteral("word"), QStringLiteral("old")}}}}}));
    auto out = start(h.sync.pullFromServer());
    QTRY_COMPARE(h.service.heldChunkCount(), 1);
    h.signIn(QStringLiteral("another-account"));
    h.service.releaseChunks(1);
    QVERIFY(finish(out));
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
    QTRY_VERIFY(h.sync.hasPendingPush());
    h.clock.advance(1500ms);
    h.settings.setFloatingWindowPosition(FloatingWindowPosition::topLeft);
    h.settle();
    h.clock.advance(1500ms);
    h.settings.setCustomDictionary({QStringLiteral("Kova")});
    h.settle();
    h.clock.advance(1999ms);
    QVERIFY(h.nothingSent());
    h.clock.advance(1ms);
    QTRY_COMPARE(h.uploads("/api/me/preferences").size(), 1);
    QTRY_COMPARE(h.uploads("/api/me/dictionary").size(), 1);
    QCOMPARE(h.uploads("/api/me/preferences").first().json(), localFive(h.settings));
    QCOMPARE(h.uploads("/api/me/preferences")
                 .first()
                 .json()
                 .value(QStringLiteral("floatingWindowPosition"))
                 .toString(),
             QStringLiteral("Top Left"));
    QCOMPARE(h.uploads("/api/me/dictionary").first().body, QByteArray(R"({"words":["Kova"]})"));
    QTRY_VERIFY(!h.sync.hasPendingPush());
    h.clock.advance(10s);
    QCOMPARE(h.openRequests(), 0);
    QCOMPARE(h.service.requests().size(), 2);
}

void TestSettingsSync::pushOfAReplacedAccountIsDropped()
{
    SyncHarness h;
    h.signIn();
    h.settings.setPreviewBeforeInsert(true);
    QTRY_VERIFY(h.sync.hasPendingPush());
    h.signIn(QStringLiteral("another-account")); // replaced without a logout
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
    h.sync.cancelPendingPush();
    h.settings.applyRemote([&] {
        SettingsSync::applyPrefsBlob(QJsonObject{{QStringLiteral("showFloatingWindow"), false}}, h.settings);
    });
    h.settle();
    QVERIFY(!h.sync.hasPendingPush());
    QVERIFY(!h.settings.showFloatingWindow());
}

void TestSettingsSync::unconfirmedChangeIsSentAtQuit_data()
{
    QTest::addColumn<Setup>("upload"); // how the service answers the uploads
    QTest::addColumn<bool>("stalls");
    QTest::addColumn<bool>("confirmed");
    const auto answer = [](Reply reply) {
        return Setup([reply](SyncHarness& h) { h.service.setReply("PUT", "/api/me/preferences", reply); });
    };
    QTest::newRow("confirmed") << Setup([](SyncHarness&) {}) << false << true;
    QTest::newRow("refused") << answer(Reply::raw("down", 500)) << false << false;
    QTest::newRow("no answer within the limit") << answer(Reply::stall()) << true << false;
}

void TestSettingsSync::unconfirmedChangeIsSentAtQuit()
{
    QFETCH(Setup, upload);
    QFETCH(bool, stalls);
    QFETCH(bool, confirmed);
    SyncHarness h;
    h.signIn();
    upload(h);
    h.settings.setPreviewBeforeInsert(true);
    QTRY_VERIFY(h.sync.hasPendingPush());
    h.clock.advance(500ms); // the quit comes well before the push's 2 s

    // The quit path: other handlers run between the two steps, the upload meanwhile. Without an
    // answer the wait ends at the limit.
    h.sync.beginQuitPush();
    QTimer::singleShot(0, [&] {
        if (!stalls)
            return;
        QTRY_COMPARE(h.uploads("/api/me/preferences").size(), 1);
        h.clock.advance(SettingsSync::quitPushLimit);
    });
    const qint64 before = h.clock.monotonicMs();
    h.sync.finishQuitPush();
    QVERIFY(h.clock.monotonicMs() - before <= 2000);

    const auto sent = h.uploads("/api/me/preferences");
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().json().value(QStringLiteral("previewBeforeInsert")), QJsonValue(true));
    QCOMPARE(h.uploads("/api/me/dictionary").size(), 1);
    // Only a confirmed push lets the mark go; else the next start sends the change.
    QCOMPARE(h.settings.hasUnsyncedChange(), !confirmed);
    h.defaults.sync();
    QCOMPARE(Settings(h.defaults).hasUnsyncedChange(), !confirmed);
    // The debounced push does not follow, nor does the aborted one linger.
    h.clock.advance(3s);
    QCOMPARE(h.openRequests(), 0);
    QCOMPARE(h.uploads("/api/me/preferences").size(), 1);
}

void TestSettingsSync::pullSendsAnUnconfirmedChangeInsteadOfTakingTheServices_data()
{
    QTest::addColumn<int>("uploadStatus");
    QTest::newRow("confirmed") << 200;
    QTest::newRow("refused") << 500;
}

void TestSettingsSync::pullSendsAnUnconfirmedChangeInsteadOfTakingTheServices()
{
    QFETCH(int, uploadStatus);
    SyncHarness h;
    // What a program killed before its push leaves: the new values and the mark, in the file.
    h.defaults.setValue(Settings::previewBeforeInsertKey, true);
    h.defaults.setValue(Settings::customDictionaryKey, QByteArray(R"(["new"])"));
    h.defaults.setValue(Settings::pushPendingKey, true);
    h.signIn();
    Settings settings(h.defaults);
    SettingsSync sync(settings, h.clock, h.api(), h.auth);
    QVERIFY(settings.hasUnsyncedChange());
    // The service still holds the values from before.
    h.service.setReply(
        "GET", "/api/me/preferences",
        Reply::json(QJsonObject{
            {QStringLiteral("prefs"), QJsonObject{{QStringLiteral("previewBeforeInsert"), false},
                                                  {QStringLiteral("enhancementEnabled"), false}}}}));
    h.service.setReply(
        "GET", "/api/me/dictionary",
        Reply::json(QJsonObject{{QStringLiteral("entries"),
                                 QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("1")},
                                                        {QStringLiteral("word"), QStringLiteral("old")}}}}}));
    if (uploadStatus != 200)
        h.service.setReply("PUT", "/api/me/preferences", Reply::raw("down", uploadStatus));

    auto out = start(sync.pullFromServer());
    QVERIFY(finish(out) && !out->error);
    // The local values stay and go to the service.
    QVERIFY(settings.previewBeforeInsert());
    QVERIFY(settings.enhancementEnabled());
    QCOMPARE(settings.customDictionary(), QStringList{QStringLiteral("new")});
    const auto prefs = h.uploads("/api/me/preferences");
    QCOMPARE(prefs.size(), 1);
    QCOMPARE(prefs.first().json(), localFive(settings));
    QCOMPARE(h.uploads("/api/me/dictionary").size(), 1);
    QCOMPARE(h.uploads("/api/me/dictionary").first().body, QByteArray(R"({"words":["new"]})"));
    QCOMPARE(settings.hasUnsyncedChange(), uploadStatus != 200);
}

void TestSettingsSync::changeDuringAPullIsNotOverwritten()
{
    SyncHarness h;
    h.signIn();
    auto slow = Reply::events({R"({"prefs":{"previewBeforeInsert":false}})"});
    slow.holdChunks = true;
    h.service.setReply("GET", "/api/me/preferences", slow);
    auto out = start(h.sync.pullFromServer());
    QTRY_COMPARE(h.service.heldChunkCount(), 1);
    h.settings.setPreviewBeforeInsert(true);
    h.settle();
    h.service.releaseChunks(1);
    QVERIFY(finish(out));
    QVERIFY(h.settings.previewBeforeInsert());
    QVERIFY(h.uploads("/api/me/preferences").isEmpty()); // the pending push sends it
    h.clock.advance(SettingsSync::debounce);
    QTRY_COMPARE(h.uploads("/api/me/preferences").size(), 1);
    QCOMPARE(h.uploads("/api/me/preferences").first().json(), localFive(h.settings));
    QTRY_VERIFY(!h.settings.hasUnsyncedChange());
}

void TestSettingsSync::markWithNobodySignedInIsDropped()
{
    SyncHarness h;
    h.defaults.setValue(Settings::pushPendingKey, true);
    Settings settings(h.defaults);
    SettingsSync sync(settings, h.clock, h.api(), h.auth);
    // Changes of no account's: a later sign-in takes that account's values.
    QTRY_VERIFY(!settings.hasUnsyncedChange());
    sync.beginQuitPush();
    sync.finishQuitPush();
    QVERIFY(h.nothingSent());
}

QTEST_MAIN(TestSettingsSync)
#include "tst_settingssync.moc"
