/*
 * Tests the account store: the JSON form of its cached user record and how that record is kept in
 * user defaults, logout with its queued notifications, the keyring reached in the background
 * (held, failing and late answers), what quitting or destroying the store does to waiting calls,
 * the install id, and the userChanged signal. Most tests build a ServiceHarness, whose own store
 * starts reading the fake keyring at once. Tests that need a store starting from a chosen keyring
 * state close the harness store's keyring first, then build a FreshStore over the same fake
 * secrets and defaults. The fake's hold and release keep keyring calls waiting, and the QTRY
 * macros spin the event loop until background answers and queued notifications arrive.
 */
#include "ServiceHarness.h"
#include "foundation/Settings.h"
#include "service/SettingsSync.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

using namespace std::chrono_literals;
using CachedUser = AuthStore::CachedUser;
using Reason = AuthStore::LogoutReason;

// These types are data-driven columns, so QTest must be able to hold them in its rows and fetch
// them back.
Q_DECLARE_METATYPE(AuthStore::LogoutReason)
Q_DECLARE_METATYPE(std::optional<AuthStoreError::Kind>)
Q_DECLARE_METATYPE(std::optional<QString>)

class TestAuthStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cachedRecordJson_data();
    void cachedRecordJson();
    void recordSurvivesARestartAndBadBytesStay();
    void persistWithoutUserKeepsStoredRecord();
    void persistingAnUnchangedRecordWritesNothing();
    void logoutRunsItsStepsAndNotifiesAfterThem_data();
    void logoutRunsItsStepsAndNotifiesAfterThem();
    void logoutCancelsPendingPushAndResetsPreferences();
    void keyringIsReadOnceInTheBackground();
    void writesAndDeletionsReachTheKeyringInOrder();
    void readAnsweredAfterAWriteDoesNotUndoIt();
    void storeReportsTheKeyringsAnswer_data();
    void storeReportsTheKeyringsAnswer();
    void failedReadIsAskedAgainAndAnnounced();
    void quitEndsAWaitingKeyringCall();
    void storeGoingEndsTheTasksWaitingOnIt();
    void quitFinishesWritesOnTheirWay();
    void installIdIsCreatedOnceAndKept();
    void userChangedOnlyOnRealChange();
};

void TestAuthStore::cachedRecordJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("decodes");
    QTest::addColumn<QByteArray>("reencoded");
    // Only the two required fields; the record comes back byte for byte.
    QTest::newRow("minimal") << QByteArray(R"({"id":"u1","phone":"138****0000"})") << true
                             << QByteArray(R"({"id":"u1","phone":"138****0000"})");
    // The re-encoded keys come out in alphabetical order because QJsonObject keeps its keys
    // sorted, so the expected bytes list them that way rather than in input order.
    QTest::newRow("full")
        << QByteArray(R"({"id":"u1","phone":"1","totalChars":12,"latestClientVersion":"1.2",)"
                      R"("minClientVersion":"1.0","clientDownloadURL":"https://d","warnings":["a"]})")
        << true
        << QByteArray(R"({"clientDownloadURL":"https://d","id":"u1","latestClientVersion":"1.2",)"
                      R"("minClientVersion":"1.0","phone":"1","totalChars":12,"warnings":["a"]})");
    // An empty warnings array is kept as an empty list, not dropped as absent.
    QTest::newRow("empty warnings kept") << QByteArray(R"({"id":"u1","phone":"1","warnings":[]})") << true
                                         << QByteArray(R"({"id":"u1","phone":"1","warnings":[]})");
    // A null optional field decodes as absent, so it is left out when the record is written back.
    QTest::newRow("nulls read as missing") << QByteArray(R"({"id":"u1","phone":"1","totalChars":null})")
                                           << true << QByteArray(R"({"id":"u1","phone":"1"})");
    // The rows from here on expect rejection: a missing phone, an id that is not text, or a
    // totalChars that is text, a fraction or out of range.
    QTest::newRow("no phone") << QByteArray(R"({"id":"u1"})") << false << QByteArray();
    QTest::newRow("id a number") << QByteArray(R"({"id":1,"phone":"1"})") << false << QByteArray();
    QTest::newRow("totalChars text") << QByteArray(R"({"id":"u1","phone":"1","totalChars":"12"})") << false
                                     << QByteArray();
    // 1e19 is above the largest signed 64-bit value, 9223372036854775807, which the later row
    // accepts.
    QTest::newRow("totalChars out of range")
        << QByteArray(R"({"id":"u1","phone":"1","totalChars":1e19})") << false << QByteArray();
    QTest::newRow("totalChars a fraction")
        << QByteArray(R"({"id":"u1","phone":"1","totalChars":2.5})") << false << QByteArray();
    // The largest signed 64-bit value must be read and written back digit for digit.
    QTest::newRow("totalChars largest")
        << QByteArray(R"({"id":"u1","phone":"1","totalChars":9223372036854775807})") << true
        << QByteArray(R"({"id":"u1","phone":"1","totalChars":9223372036854775807})");
    // One non-text entry is enough to reject the whole record.
    QTest::newRow("warnings not all text")
        << QByteArray(R"({"id":"u1","phone":"1","warnings":["a",1]})") << false << QByteArray();
}

void TestAuthStore::cachedRecordJson()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, decodes);
    QFETCH(QByteArray, reencoded);
    // The row's bytes are parsed into an object first; fromJson gives no value when the object is
    // rejected.
    const auto user = CachedUser::fromJson(QJsonDocument::fromJson(json).object());
    QCOMPARE(user.has_value(), decodes);
    // Only decoded rows are written back, and they are compared in compact form.
    if (decodes)
        QCOMPARE(QJsonDocument(user->toJson()).toJson(QJsonDocument::Compact), reencoded);
}

// A record persisted by one store is read by the next store over the same defaults; a stored
// record that cannot be decoded leaves the new store without a user and is not removed.
void TestAuthStore::recordSurvivesARestartAndBadBytesStay()
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("d.json")));
    FakeSecretStore secrets;
    const CachedUser user{QStringLiteral("u1"), QStringLiteral("138****0000"), 5, {}, {}, {}, QStringList()};
    {
        AuthStore store(secrets, defaults, QStringLiteral("com.kova.app"));
        store.setUser(user);
        store.persistUser();
    }
    {
        AuthStore restarted(secrets, defaults, QStringLiteral("com.kova.app"));
        QCOMPARE(restarted.user(), std::optional<CachedUser>(user));
    }
    // These bytes lack a phone, the same shape the "no phone" row rejects.
    const QByteArray bad = R"({"id":"u1"})";
    defaults.setValue(QStringLiteral("kova_cached_user"), bad);
    AuthStore afterBadBytes(secrets, defaults, QStringLiteral("com.kova.app"));
    QVERIFY(!afterBadBytes.user());
    // The undecodable bytes are still there after the store has started.
    QCOMPARE(defaults.dataValue(QStringLiteral("kova_cached_user")), bad);
}

// With no user set, persistUser leaves the stored record alone, even bytes that are not a record
// at all.
void TestAuthStore::persistWithoutUserKeepsStoredRecord()
{
    ServiceHarness h;
    h.defaults.setValue(QStringLiteral("kova_cached_user"), QByteArray("kept"));
    h.auth.persistUser();
    QCOMPARE(h.defaults.dataValue(QStringLiteral("kova_cached_user")), QByteArray("kept"));
}

// A write is detected by deleting the defaults file after a sync and checking whether a later sync
// brings it back.
void TestAuthStore::persistingAnUnchangedRecordWritesNothing()
{
    ServiceHarness h;
    CachedUser user{QStringLiteral("u1"), QStringLiteral("1"), {}, {}, {}, {}, {}};
    h.auth.setUser(user);
    h.auth.persistUser();
    // sync puts the record on disk, so the file exists before it is removed.
    h.defaults.sync();
    const QString file = h.defaults.filePath();
    QVERIFY(QFile::remove(file));
    // The same record again (a refresh that brought nothing new): the file is not written.
    h.auth.persistUser();
    h.defaults.sync();
    QVERIFY(!QFile::exists(file));
    // A changed record is written.
    user.phone = QStringLiteral("2");
    h.auth.setUser(user);
    h.auth.persistUser();
    h.defaults.sync();
    QVERIFY(QFile::exists(file));
}

// Rows with signedIn false log out with no token stored; a row with no reason text expects only
// the login-state notification.
void TestAuthStore::logoutRunsItsStepsAndNotifiesAfterThem_data()
{
    QTest::addColumn<Reason>("reason");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<std::optional<QString>>("reasonText"); // none: no session notice
    using T = std::optional<QString>;
    QTest::newRow("user") << Reason::userInitiated << true << T();
    QTest::newRow("user, nobody signed in") << Reason::userInitiated << false << T();
    QTest::newRow("replaced") << Reason::sessionReplaced << true << T(QStringLiteral("sessionReplaced"));
    QTest::newRow("expired") << Reason::sessionExpired << true << T(QStringLiteral("sessionExpired"));
    QTest::newRow("banned") << Reason::banned << true << T(QStringLiteral("banned"));
    QTest::newRow("invalid, nobody signed in")
        << Reason::tokenInvalid << false << T(QStringLiteral("tokenInvalid"));
}

void TestAuthStore::logoutRunsItsStepsAndNotifiesAfterThem()
{
    QFETCH(Reason, reason);
    QFETCH(bool, signedIn);
    QFETCH(std::optional<QString>, reasonText);
    ServiceHarness h;
    if (signedIn)
        h.signIn();
    // Taken before the logout, to check that logging out keeps it.
    const auto installId = h.auth.installId();
    h.auth.setUser(CachedUser{QStringLiteral("u1"), QStringLiteral("1"), {}, {}, {}, {}, {}});
    h.auth.persistUser();
    // Built after the setup, so only the logout's notifications are logged; it listens to the
    // shared store, which the harness installs as h.auth.
    NotificationLog log;
    h.auth.logout(reason);
    QVERIFY(!h.signedIn());
    QVERIFY(!h.auth.user());
    QVERIFY(!h.defaults.contains(QStringLiteral("kova_cached_user")));
    // The notifications are queued, so none has arrived when logout returns.
    QVERIFY(log.received.isEmpty()); // delivered after the sequence, from the event loop
    // A logout with a reason tells it in a session notice after the login-state one.
    const QStringList expected =
        reasonText ? QStringList{kLoginStateDidChange, kSessionReplaced} : QStringList{kLoginStateDidChange};
    QTRY_COMPARE(log.names(), expected);
    // At every notification the user is already cleared.
    QCOMPARE(log.userPresent, QList<bool>(expected.size(), false));
    // Only the second notification carries user info, the reason; with a single notification there
    // is none to compare.
    const std::optional<QVariantMap> infoSent =
        log.received.size() > 1 ? std::optional(log.received.at(1).userInfo) : std::nullopt;
    const std::optional<QVariantMap> infoExpected =
        reasonText ? std::optional(QVariantMap{{QStringLiteral("reason"), *reasonText}}) : std::nullopt;
    QCOMPARE(infoSent, infoExpected);
    QCOMPARE(h.auth.installId(), installId);
    QVERIFY(!h.tokenInKeyringAfterwards());
}

// A local settings change schedules a push; the handler connected to loggedOut must cancel that
// push and reset the settings.
void TestAuthStore::logoutCancelsPendingPushAndResetsPreferences()
{
    ServiceHarness h;
    h.signIn();
    Settings settings(h.defaults);
    SettingsSync sync(settings, h.clock, h.api(), h.auth);
    QObject::connect(&settings, &Settings::localChangeWantsPush, &sync,
                     &SettingsSync::scheduleLocalChangePush);
    // The clean-up the application connects to the logout.
    QObject::connect(&h.auth, &AuthStore::loggedOut, &sync, [&] {
        sync.cancelPendingPush();
        settings.resetToDefaults();
    });
    settings.setPreviewBeforeInsert(true);
    settings.setCustomDictionary({QStringLiteral("Talvori")});
    // The push is scheduled from the event loop after the change, hence the wait.
    QTRY_VERIFY(sync.hasPendingPush());
    h.auth.logout(Reason::userInitiated);
    QTRY_VERIFY(!sync.hasPendingPush());
    QCOMPARE(settings.previewBeforeInsert(), false);
    QVERIFY(settings.customDictionary().isEmpty());
    // Advancing the manual clock lets a push still pending fire, so a request reaching the service
    // would show the cancel did not hold.
    h.clock.advance(5s);
    QVERIFY(h.nothingSent());
}

namespace {

// The fake keyring's key for the token: the store's service name paired with the account "jwt".
const QPair<QString, QString> jwtItem{QStringLiteral("com.kova.app"), QStringLiteral("jwt")};

// An account store of its own over the harness's keyring, as the program builds it at start.
struct FreshStore {
    // Same service name as the harness's store, so it reads and writes the same keyring items.
    explicit FreshStore(ServiceHarness& h) : store(h.secrets, h.defaults, QStringLiteral("com.kova.app")) {}
    AuthStore store;
    // Declared after the store, so the scope ends before the store is destroyed.
    Installed<AuthStore>::Scope installed{store};
};

} // namespace

// While the keyring has not answered, reads return nothing without blocking; once it answers, the
// value is served from memory and the keyring is read only once.
void TestAuthStore::keyringIsReadOnceInTheBackground()
{
    ServiceHarness h;
    h.auth.closeKeyring(std::chrono::hours(1)); // the harness's own store is done with the keyring
    h.secrets.items.insert(jwtItem, QStringLiteral("stored"));
    const int readsBefore = h.secrets.readCount;
    h.secrets.hold(); // the keyring prompts and the user has not answered yet
    FreshStore f(h);
    // Nothing waits for it meanwhile, and nobody counts as signed in or out yet.
    QCOMPARE(f.store.readSecret(AuthStore::jwtAccount), std::nullopt);
    QVERIFY(f.store.isKeyringPending());
    // The store's read reaches the fake and waits there, so the read runs in the background.
    QTRY_COMPARE(h.secrets.waitingCalls(), 1);
    h.secrets.release();
    QTRY_VERIFY(!f.store.isKeyringPending());
    for (int i = 0; i < 5; ++i)
        QCOMPARE(f.store.readSecret(QStringLiteral("jwt")), QStringLiteral("stored"));
    f.store.closeKeyring(std::chrono::hours(1));
    // Five look-ups and one close, yet a single keyring read.
    QCOMPARE(h.secrets.readCount - readsBefore, 1);
}

// Operations made while the keyring is held are queued and applied in order; readSecret answers
// from the memory copy meanwhile.
void TestAuthStore::writesAndDeletionsReachTheKeyringInOrder()
{
    ServiceHarness h;
    QTRY_VERIFY(!h.auth.isKeyringPending());
    h.secrets.hold();
    h.auth.writeSecret(QStringLiteral("first"), AuthStore::jwtAccount);
    h.auth.deleteSecret(AuthStore::jwtAccount);
    h.auth.writeSecret(QStringLiteral("second"), AuthStore::jwtAccount);
    // The memory copy at once, whatever the keyring is doing.
    QCOMPARE(h.auth.readSecret(AuthStore::jwtAccount), QStringLiteral("second"));
    h.secrets.release();
    // Closing with a long grace waits for the queued write, delete and write to land.
    h.auth.closeKeyring(std::chrono::hours(1));
    QCOMPARE(h.secrets.items.value(jwtItem), QStringLiteral("second"));
    // Two writes and the deletion between them reached the keyring, ending with "second".
    QCOMPARE(h.secrets.writeCount, 2);
    // A restarted program reads it back.
    FreshStore f(h);
    QTRY_COMPARE(f.store.readSecret(AuthStore::jwtAccount), QStringLiteral("second"));
}

// The fresh store's first read is held with "old" in the keyring; a write made meanwhile must win
// over that read's late answer.
void TestAuthStore::readAnsweredAfterAWriteDoesNotUndoIt()
{
    ServiceHarness h;
    h.auth.closeKeyring(std::chrono::hours(1));
    h.secrets.items.insert(jwtItem, QStringLiteral("old"));
    h.secrets.hold();
    FreshStore f(h);
    QTRY_COMPARE(h.secrets.waitingCalls(), 1); // the first read waits
    f.store.writeSecret(QStringLiteral("new"), AuthStore::jwtAccount);
    h.secrets.release();
    f.store.closeKeyring(std::chrono::hours(1));
    // Delivers the held read's answer, which is queued to the store.
    QCoreApplication::sendPostedEvents();
    // The held read's late answer is taken in; nothing outside shows it, so the events are just run.
    QTest::qWait(0);
    QCOMPARE(f.store.readSecret(AuthStore::jwtAccount), QStringLiteral("new"));
    QCOMPARE(h.secrets.items.value(jwtItem), QStringLiteral("new"));
}

// A refused write and a missing keyring service each fail with their own kind and leave the
// earlier token; an accepted write replaces it.
void TestAuthStore::storeReportsTheKeyringsAnswer_data()
{
    QTest::addColumn<bool>("refusesWrites");
    QTest::addColumn<bool>("noService");
    QTest::addColumn<std::optional<AuthStoreError::Kind>>("error");
    QTest::addColumn<QString>("readBack"); // the token the store holds afterwards
    QTest::newRow("keeps it") << false << false << std::optional<AuthStoreError::Kind>() << "after";
    QTest::newRow("refuses it") << true << false << std::optional(AuthStoreError::Kind::keychainWriteFailed)
                                << "before";
    QTest::newRow("no Secret Service")
        << false << true << std::optional(AuthStoreError::Kind::noKeyring) << "before";
}

void TestAuthStore::storeReportsTheKeyringsAnswer()
{
    QFETCH(bool, refusesWrites);
    QFETCH(bool, noService);
    QFETCH(std::optional<AuthStoreError::Kind>, error);
    QFETCH(QString, readBack);
    ServiceHarness h;
    h.signIn(QStringLiteral("before"));
    h.auth.closeKeyring(std::chrono::hours(1));
    FreshStore f(h);
    // The fresh store must have loaded "before" before the write is tried.
    QTRY_COMPARE(f.store.readSecret(AuthStore::jwtAccount), QStringLiteral("before"));
    h.secrets.failWrites = refusesWrites;
    h.secrets.noService = noService;
    // Unlike writeSecret, storeSecret is a task that ends with the keyring's answer; finish spins
    // the loop for up to 10 seconds.
    auto out = start(f.store.storeSecret(QStringLiteral("after"), AuthStore::jwtAccount));
    QVERIFY(finish(out));
    const auto e = errorAs<AuthStoreError>(out);
    // The error must appear exactly when the row expects one, and be an AuthStoreError; on failure
    // the message shows what was thrown.
    QVERIFY2(bool(out->error) == bool(error) && bool(e) == bool(error), qPrintable(errorText(out)));
    QVERIFY(!e || e->kind() == *error);
    // After a failure the previous state stands.
    QCOMPARE(f.store.readSecret(AuthStore::jwtAccount), readBack);
}

// While the keyring service is down, the store counts as signed out; once the service is back, a
// later look-up reads the token and the store announces it as a sign-in.
void TestAuthStore::failedReadIsAskedAgainAndAnnounced()
{
    ServiceHarness h;
    h.auth.closeKeyring(std::chrono::hours(1));
    h.secrets.items.insert(jwtItem, QStringLiteral("tok"));
    h.secrets.noService = true; // the keyring daemon is not up yet
    FreshStore f(h);
    NotificationLog log(f.store);
    QTRY_VERIFY(!f.store.isKeyringPending());
    QVERIFY(!f.store.isSignedIn()); // a failed read counts as signed out ...
    h.secrets.noService = false;
    // ... until the keyring answers: each look-up asks it again, and the session it then finds is
    // announced as a sign-in.
    QTRY_COMPARE(f.store.readSecret(AuthStore::jwtAccount), QStringLiteral("tok"));
    QTRY_COMPARE(log.names(), QStringList{kLoginStateDidChange});
}

void TestAuthStore::quitEndsAWaitingKeyringCall()
{
    ServiceHarness h;
    h.auth.closeKeyring(std::chrono::hours(1));
    h.secrets.hold(); // a prompt nobody answers
    auto f = std::make_unique<FreshStore>(h);
    QTRY_COMPARE(h.secrets.waitingCalls(), 1);
    // The tasks that wait for its answer end now, with what they refer to still alive, and a
    // later one does not wait at all.
    const auto waiting = start(f->store.secretWhenKnown());
    QVERIFY(!waiting->done);
    // endWaits ends the waiting task at once, with a CancellationError.
    f->store.endWaits();
    QVERIFY(waiting->done);
    QVERIFY(errorAs<CancellationError>(waiting));
    // After endWaits a new wait does not start: it ends at once with a CancellationError.
    const auto later = start(f->store.secretWhenKnown());
    QVERIFY(later->done);
    QVERIFY(errorAs<CancellationError>(later));
    // However long the grace for writes, a read is not waited for: the call is ended.
    f.reset();
    QCOMPARE(h.secrets.waitingCalls(), 0);
}

// Destroying the store with no endWaits before still cancels the tasks waiting on it and ends the
// held read.
void TestAuthStore::storeGoingEndsTheTasksWaitingOnIt()
{
    ServiceHarness h;
    h.auth.closeKeyring(std::chrono::hours(1));
    h.secrets.hold(); // a prompt nobody answers
    auto f = std::make_unique<FreshStore>(h);
    QTRY_COMPARE(h.secrets.waitingCalls(), 1);
    const auto waiting = start(f->store.secretWhenKnown());
    QVERIFY(!waiting->done);
    // Gone without a quit before: the task ends rather than wait for ever.
    f.reset();
    QVERIFY(waiting->done);
    QVERIFY(errorAs<CancellationError>(waiting));
    QCOMPARE(h.secrets.waitingCalls(), 0);
}

void TestAuthStore::quitFinishesWritesOnTheirWay()
{
    ServiceHarness h;
    QTRY_VERIFY(!h.auth.isKeyringPending());
    h.auth.logout(Reason::userInitiated);
    h.auth.writeSecret(QStringLiteral("kept"), AuthStore::jwtAccount);
    // quitGrace lets the write queued after the logout reach the keyring before closeKeyring
    // returns.
    h.auth.closeKeyring(AuthStore::quitGrace);
    QCOMPARE(h.secrets.items.value(jwtItem), QStringLiteral("kept"));

    // A write the keyring holds up beyond the grace is given up.
    ServiceHarness held;
    QTRY_VERIFY(!held.auth.isKeyringPending());
    held.secrets.hold();
    held.auth.writeSecret(QStringLiteral("never"), AuthStore::jwtAccount);
    QTRY_COMPARE(held.secrets.waitingCalls(), 1);
    // A zero grace gives up the held write: the call is ended and nothing is stored.
    held.auth.closeKeyring(std::chrono::milliseconds(0));
    QCOMPARE(held.secrets.waitingCalls(), 0);
    QVERIFY(!held.secrets.items.contains(jwtItem));
}

void TestAuthStore::installIdIsCreatedOnceAndKept()
{
    ServiceHarness h;
    const auto id = h.auth.installId();
    // The id has the upper-case 8-4-4-4-12 hexadecimal form of a UUID.
    QVERIFY(
        QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
            .match(id)
            .hasMatch());
    // It is stored under this key, so later calls return the same id.
    QCOMPARE(h.defaults.stringValue(QStringLiteral("kova_install_id")), id);
    h.auth.logout(Reason::userInitiated);
    QCOMPARE(h.auth.installId(), id);
    h.defaults.setValue(QStringLiteral("kova_install_id"), QString());
    // An empty stored id is returned as it is, not replaced by a new one.
    QCOMPARE(h.auth.installId(), QString()); // an empty stored id is returned as it is
}

void TestAuthStore::userChangedOnlyOnRealChange()
{
    ServiceHarness h;
    int changes = 0;
    QObject::connect(&h.auth, &AuthStore::userChanged, [&] { ++changes; });
    const CachedUser user{QStringLiteral("u1"), QStringLiteral("1"), {}, {}, {}, {}, {}};
    h.auth.setUser(user);
    h.auth.setUser(user);
    h.auth.setUser(std::nullopt);
    h.auth.setUser(std::nullopt);
    // Two changes: u1 once, then u1 again with no change, then nothing, then nothing again with no
    // change.
    QCOMPARE(changes, 2);
}

QTEST_MAIN(TestAuthStore)
#include "tst_authstore.moc"
