#include "ServiceHarness.h"
#include "foundation/Settings.h"
#include "service/SettingsSync.h"

#include <QJsonDocument>
#include <QRegularExpression>

using namespace std::chrono_literals;
using CachedUser = AuthStore::CachedUser;
using Reason = AuthStore::LogoutReason;

Q_DECLARE_METATYPE(AuthStore::LogoutReason)

class TestAuthStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cachedRecordJson_data();
    void cachedRecordJson();
    void recordSurvivesARestartAndBadBytesStay();
    void persistWithoutUserKeepsStoredRecord();
    void logoutRunsItsStepsAndNotifiesAfterThem_data();
    void logoutRunsItsStepsAndNotifiesAfterThem();
    void logoutCancelsPendingPushAndResetsPreferences();
    void tokenIsReadOnceAndKeptInMemory();
    void installIdIsCreatedOnceAndKept();
    void userChangedOnlyOnRealChange();
};

void TestAuthStore::cachedRecordJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("decodes");
    QTest::addColumn<QByteArray>("reencoded");
    QTest::newRow("minimal") << QByteArray(R"({"id":"u1","phone":"138****0000"})") << true
                             << QByteArray(R"({"id":"u1","phone":"138****0000"})");
    QTest::newRow("full")
        << QByteArray(R"({"id":"u1","phone":"1","totalChars":12,"latestClientVersion":"1.2",)"
                      R"("minClientVersion":"1.0","clientDownloadURL":"https://d","warnings":["a"]})")
        << true
        << QByteArray(R"({"clientDownloadURL":"https://d","id":"u1","latestClientVersion":"1.2",)"
                      R"("minClientVersion":"1.0","phone":"1","totalChars":12,"warnings":["a"]})");
    QTest::newRow("empty warnings kept") << QByteArray(R"({"id":"u1","phone":"1","warnings":[]})") << true
                                         << QByteArray(R"({"id":"u1","phone":"1","warnings":[]})");
    QTest::newRow("nulls read as missing") << QByteArray(R"({"id":"u1","phone":"1","totalChars":null})")
                                           << true << QByteArray(R"({"id":"u1","phone":"1"})");
    QTest::newRow("no phone") << QByteArray(R"({"id":"u1"})") << false << QByteArray();
    QTest::newRow("id a number") << QByteArray(R"({"id":1,"phone":"1"})") << false << QByteArray();
    QTest::newRow("totalChars text") << QByteArray(R"({"id":"u1","phone":"1","totalChars":"12"})") << false
                                     << QByteArray();
    QTest::newRow("totalChars out of range")
        << QByteArray(R"({"id":"u1","phone":"1","totalChars":1e19})") << false << QByteArray();
    QTest::newRow("totalChars a fraction")
        << QByteArray(R"({"id":"u1","phone":"1","totalChars":2.5})") << false << QByteArray();
    QTest::newRow("totalChars largest")
        << QByteArray(R"({"id":"u1","phone":"1","totalChars":9223372036854775807})") << true
        << QByteArray(R"({"id":"u1","phone":"1","totalChars":9223372036854775807})");
    QTest::newRow("warnings not all text")
        << QByteArray(R"({"id":"u1","phone":"1","warnings":["a",1]})") << false << QByteArray();
}

void TestAuthStore::cachedRecordJson()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, decodes);
    QFETCH(QByteArray, reencoded);
    const auto user = CachedUser::fromJson(QJsonDocument::fromJson(json).object());
    QCOMPARE(user.has_value(), decodes);
    if (decodes)
        QCOMPARE(QJsonDocument(user->toJson()).toJson(QJsonDocument::Compact), reencoded);
}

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
    const QByteArray bad = R"({"id":"u1"})";
    defaults.setValue(QStringLiteral("kova_cached_user"), bad);
    AuthStore afterBadBytes(secrets, defaults, QStringLiteral("com.kova.app"));
    QVERIFY(!afterBadBytes.user());
    QCOMPARE(defaults.dataValue(QStringLiteral("kova_cached_user")), bad);
}

void TestAuthStore::persistWithoutUserKeepsStoredRecord()
{
    ServiceHarness h;
    h.defaults.setValue(QStringLiteral("kova_cached_user"), QByteArray("kept"));
    h.auth.persistUser();
    QCOMPARE(h.defaults.dataValue(QStringLiteral("kova_cached_user")), QByteArray("kept"));
}

void TestAuthStore::logoutRunsItsStepsAndNotifiesAfterThem_data()
{
    QTest::addColumn<Reason>("reason");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("reasonText");
    QTest::newRow("user") << Reason::userInitiated << true << "";
    QTest::newRow("user, nobody signed in") << Reason::userInitiated << false << "";
    QTest::newRow("replaced") << Reason::sessionReplaced << true << "sessionReplaced";
    QTest::newRow("expired") << Reason::sessionExpired << true << "sessionExpired";
    QTest::newRow("banned") << Reason::banned << true << "banned";
    QTest::newRow("invalid, nobody signed in") << Reason::tokenInvalid << false << "tokenInvalid";
}

void TestAuthStore::logoutRunsItsStepsAndNotifiesAfterThem()
{
    QFETCH(Reason, reason);
    QFETCH(bool, signedIn);
    QFETCH(QString, reasonText);
    ServiceHarness h;
    if (signedIn)
        h.signIn();
    const auto installId = AuthStore::installId();
    h.auth.setUser(CachedUser{QStringLiteral("u1"), QStringLiteral("1"), {}, {}, {}, {}, {}});
    h.auth.persistUser();
    NotificationLog log;
    h.auth.logout(reason);
    QVERIFY(!h.signedIn());
    QVERIFY(h.secrets.items.isEmpty());
    QVERIFY(!h.auth.user());
    QVERIFY(!h.defaults.contains(QStringLiteral("kova_cached_user")));
    QVERIFY(log.received.isEmpty()); // delivered after the sequence, from the event loop
    QStringList expected{kLoginStateDidChange};
    if (!reasonText.isEmpty())
        expected << kSessionReplaced;
    QTRY_COMPARE(log.names(), expected);
    QCOMPARE(log.userPresent, QList<bool>(expected.size(), false));
    if (!reasonText.isEmpty())
        QCOMPARE(log.received.at(1).userInfo, (QVariantMap{{QStringLiteral("reason"), reasonText}}));
    QCOMPARE(AuthStore::installId(), installId);
}

void TestAuthStore::logoutCancelsPendingPushAndResetsPreferences()
{
    ServiceHarness h;
    h.signIn();
    Settings settings(h.defaults);
    SettingsSync sync(settings, h.clock);
    settings.setPushRequester([&sync] { sync.scheduleLocalChangePush(); });
    // The clean-up the application connects to the logout.
    QObject::connect(&h.auth, &AuthStore::loggedOut, &sync, [&] {
        sync.cancelPendingPush();
        settings.resetToDefaults();
    });
    settings.setPreviewBeforeInsert(true);
    settings.setCustomDictionary({QStringLiteral("Talvori")});
    QTRY_VERIFY(sync.hasPendingPush());
    h.auth.logout(Reason::userInitiated);
    QTRY_VERIFY(!sync.hasPendingPush());
    QCOMPARE(settings.previewBeforeInsert(), false);
    QVERIFY(settings.customDictionary().isEmpty());
    h.clock.advance(5s);
    QVERIFY(h.nothingSent());
}

void TestAuthStore::tokenIsReadOnceAndKeptInMemory()
{
    ServiceHarness h;
    h.secrets.items.insert({QStringLiteral("com.kova.app"), QStringLiteral("jwt")}, QStringLiteral("stored"));
    for (int i = 0; i < 5; ++i)
        QCOMPARE(AuthStore::keychainReadString(QStringLiteral("jwt")),
                 std::optional<QString>(QStringLiteral("stored")));
    QCOMPARE(h.secrets.readCount, 1);
    QVERIFY(AuthStore::keychainWriteString(QStringLiteral("new"), QStringLiteral("jwt")));
    QCOMPARE(AuthStore::keychainReadString(QStringLiteral("jwt")),
             std::optional<QString>(QStringLiteral("new")));
    QCOMPARE(h.secrets.readCount, 1);
    // The keyring holds it too: a restarted program reads it back.
    QCOMPARE(
        AuthStore(h.secrets, h.defaults, QStringLiteral("com.kova.app")).readSecret(QStringLiteral("jwt")),
        std::optional<QString>(QStringLiteral("new")));
    h.secrets.failWrites = true;
    QVERIFY(!AuthStore::keychainWriteString(QStringLiteral("refused"), QStringLiteral("jwt")));
    QCOMPARE(AuthStore::keychainReadString(QStringLiteral("jwt")),
             std::optional<QString>(QStringLiteral("new")));
    AuthStore::keychainDelete(QStringLiteral("jwt"));
    QVERIFY(!AuthStore::isSignedIn());
}

void TestAuthStore::installIdIsCreatedOnceAndKept()
{
    ServiceHarness h;
    const auto id = AuthStore::installId();
    QVERIFY(
        QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
            .match(id)
            .hasMatch());
    QCOMPARE(h.defaults.stringValue(QStringLiteral("kova_install_id")), id);
    h.auth.logout(Reason::userInitiated);
    QCOMPARE(AuthStore::installId(), id);
    h.defaults.setValue(QStringLiteral("kova_install_id"), QString());
    QCOMPARE(AuthStore::installId(), QString()); // an empty stored id is returned as it is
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
    QCOMPARE(changes, 2);
}

QTEST_MAIN(TestAuthStore)
#include "tst_authstore.moc"
