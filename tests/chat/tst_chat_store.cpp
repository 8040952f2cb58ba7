#include "ChatFixture.h"
#include "chat/ChatComposer.h"
#include "chat/ChatErrorBanner.h"
#include "chat/ChatSessionsFileError.h"
#include "chat/ElidedTextView.h"
#include "foundation/L10n.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QSignalSpy>

#include <sys/stat.h>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(std::optional<int>)
using Reply = FakeKovaService::Reply;
// What happens once the disk takes writes again.
using AfterRecovery = std::function<void(ChatFixture&)>;
Q_DECLARE_METATYPE(AfterRecovery)
Q_DECLARE_METATYPE(std::optional<std::chrono::milliseconds>)

// The conversation store: its list, its file and its debounces, the uploads to the service, and
// what happens when the binding changes or a pull lands while the user changes things.
class TestChatStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void upsertKeepsThePlaceAndStampsTheTime();
    void orderOfEqualTimes();
    void writesWaitForAQuietPeriod();
    void fileForm();
    void filesAreTheUsersAlone();
    void loadsDatesWithoutFractions();
    void unreadableFileIsSetAside();
    void userIdStaysInTheFolder();
    void uploadsCoalescePerConversation_data();
    void uploadsCoalescePerConversation();
    void deletingAnUnknownIdStillWritesAndDeletes();
    void rebindingWritesTheLeavingUsersChangesToTheirFile();
    void rebindingDropsTheLeavingUsersUploads();
    void aPullForAnEarlierBindingIsDropped();
    void aPullKeepsWhatChangedWhileItRan();
    void aPullKeepsWhatFailedToUpload();
    void anUnsyncedConversationSurvivesARestart();
    void aPullReplacesOnlyWhatTheServiceConfirmed_data();
    void aPullReplacesOnlyWhatTheServiceConfirmed();
    void aRestoredFileOfUnlistedConversationsIsKept();
    void markersAreIgnoredByTheRecordRules();
    void anOversizedFileIsSetAsideUnread();
    void draftsLeftBehindGoAtTheNextBinding();
    void unboundStoreWritesAndPullsNothing();
    void aLargeAccountComesBackToANewComputer();
    void aLargeFileIsListedAndTheNextExchangeSaved();
    void changesWhileTheFileIsReadAreKept();
    void aFlushWhileTheFileIsReadTakesItInFirst();
    void aListTooLargeToFetchKeepsWhatIsHereAndSaysSo();
    void aReplyThatFillsTheFileCanBeFetchedBack();
    void aFullStoreTakesNoNewMessageUntilRoomIsMade();
    void aListLargerThanOtherRepliesComesBackWhole();
    void aListPulledAgainIsNotHeldTwice();
    void aLinkAtTheFilesPathIsReplacedNotWrittenThrough();
    void aListLargerThanTheFileKeepsItsNewestAndChats();
    void aFailedWriteIsTriedAgain_data();
    void aFailedWriteIsTriedAgain();
};

void TestChatStore::upsertKeepsThePlaceAndStampsTheTime()
{
    ChatFixture f;
    QVERIFY(f.bind(QStringLiteral("u1")));
    auto a = f.record(QStringLiteral("A"), 30);
    auto b = f.record(QStringLiteral("B"), 20);
    f.store->upsert(a);
    f.h.clock.advance(1s);
    f.store->upsert(b);
    f.h.clock.advance(1s);
    a.title = QStringLiteral("A2");
    a.updatedAt = QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC); // ignored
    f.store->upsert(a);
    const auto all = f.store->allSessions();
    QCOMPARE(all.size(), 2);
    QCOMPARE(all.at(0).title, QStringLiteral("A2"));
    QCOMPARE(all.at(0).updatedAt, f.h.clock.now());
    QCOMPARE(f.store->mostRecentSession()->id, a.id);
    // In the file, A keeps its place before B.
    const auto file = f.fileJson(QStringLiteral("u1"));
    QCOMPARE(file.size(), 2);
    QCOMPARE(file.at(0).toObject().value("title").toString(), QStringLiteral("A2"));
    QCOMPARE(file.at(1).toObject().value("title").toString(), QStringLiteral("B"));
}

void TestChatStore::orderOfEqualTimes()
{
    ChatFixture f;
    QVERIFY(f.bind(QStringLiteral("u1")));
    const auto a = f.record(QStringLiteral("A"));
    const auto b = f.record(QStringLiteral("B"));
    f.store->upsert(a);
    f.store->upsert(b); // the same "now": equal times
    QCOMPARE(f.store->mostRecentSession()->id, a.id);
    QCOMPARE(f.store->allSessions().at(0).id, a.id);
    QCOMPARE(f.store->allSessions().at(1).id, b.id);
    QVERIFY(!f.store->session(QUuid::createUuid()));
    QCOMPARE(f.store->session(b.id)->title, QStringLiteral("B"));
}

void TestChatStore::writesWaitForAQuietPeriod()
{
    ChatFixture f;
    QVERIFY(f.bind(QStringLiteral("u1")));
    auto a = f.record(QStringLiteral("first"));
    f.store->upsert(a);
    f.h.clock.advance(100ms);
    a.title = QStringLiteral("second");
    f.store->upsert(a);
    // 200 ms after the first change nothing is written: the second one restarted the wait.
    f.h.clock.advance(150ms);
    QVERIFY(f.store->writePending());
    QVERIFY(!QFile::exists(f.fileOf(QStringLiteral("u1"))));
    f.h.clock.advance(60ms);
    QVERIFY(!f.store->writePending());
    const auto file = f.fileJson(QStringLiteral("u1"));
    QCOMPARE(file.size(), 1);
    QCOMPARE(file.at(0).toObject().value("title").toString(), QStringLiteral("second"));
}

void TestChatStore::fileForm()
{
    ChatFixture f;
    QVERIFY(f.bind(QStringLiteral("u1")));
    const QUuid id = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
    const QUuid messageId = QUuid::fromString(QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7"));
    const QDateTime created(QDate(2026, 1, 1), QTime(8, 30, 15, 42), Qt::UTC);
    f.store->upsert({id,
                     QStringLiteral("标题"),
                     created,
                     created,
                     {{messageId, QStringLiteral("user"), QStringLiteral("你好 <b>"), created}},
                     std::nullopt});
    f.store->upsert(
        {QUuid::createUuid(), QStringLiteral("quoted"), created, created, {}, QStringLiteral("上下文")});
    f.store->flush();
    QFile file(f.fileOf(QStringLiteral("u1")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // Pretty-printed, members sorted, ids upper-case, dates with milliseconds and "Z".
    const QString first = QStringLiteral(R"([
    {
        "createdAt": "2026-01-01T08:30:15.042Z",
        "id": "0F8FAD5B-D9CB-469F-A165-70867728950E",
        "messages": [
            {
                "content": "你好 <b>",
                "createdAt": "2026-01-01T08:30:15.042Z",
                "id": "7C9E6679-7425-40DE-944B-E07FC1F90AE7",
                "role": "user"
            }
        ],
        "title": "标题",
        "updatedAt": "2026-01-01T09:00:00.000Z"
    },
    {
        "attachedContext": "上下文",)");
    QVERIFY2(text.startsWith(first), qPrintable(text));
    // Read back as it was written.
    QCOMPARE(ChatSessionsStore::decodeFile(text.toUtf8()), f.store->allSessions());
}

void TestChatStore::filesAreTheUsersAlone()
{
    // Under a desktop session's usual umask, a folder that exists already open to others included.
    const mode_t savedUmask = ::umask(022);
    ChatFixture f;
    QVERIFY(QDir().mkpath(f.folder()));
    QVERIFY(QFile::setPermissions(f.folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                  QFile::ReadOther | QFile::ExeOther));
    QVERIFY(f.bind(QStringLiteral("u1")));
    f.store->upsert({QUuid::createUuid(),
                     QStringLiteral("t"),
                     QDateTime::currentDateTimeUtc(),
                     QDateTime::currentDateTimeUtc(),
                     {},
                     std::nullopt});
    f.store->flush();
    ::umask(savedUmask);
    const auto modeOf = [](const QString& p) {
        struct stat info = {};
        return ::stat(QFile::encodeName(p).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
    };
    QCOMPARE(modeOf(f.folder()), mode_t(0700));
    QCOMPARE(modeOf(f.fileOf(QStringLiteral("u1"))), mode_t(0600));
}

void TestChatStore::loadsDatesWithoutFractions()
{
    ChatFixture f;
    QVERIFY(f.writeFile(QStringLiteral("u1"), R"([{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","title":"t",
        "createdAt":"2025-12-31T10:00:00Z","updatedAt":"2025-12-31T11:00:00+01:00",
        "messages":[{"id":"7C9E6679-7425-40DE-944B-E07FC1F90AE7","role":"tool","content":"c",
                     "createdAt":"2025-12-31T10:00:00.5Z"}],"attachedContext":null}])"));
    QVERIFY(f.bind(QStringLiteral("u1")));
    const auto s =
        f.store->session(QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E")));
    QVERIFY(s);
    QCOMPARE(s->updatedAt, QDateTime(QDate(2025, 12, 31), QTime(10, 0), Qt::UTC));
    QCOMPARE(s->messages.size(), 1);
    QCOMPARE(s->messages.at(0).createdAt, QDateTime(QDate(2025, 12, 31), QTime(10, 0, 0, 500), Qt::UTC));
    QVERIFY(!s->attachedContext);
    QVERIFY(f.store->setAsidePath().isEmpty());
}

void TestChatStore::unreadableFileIsSetAside()
{
    ChatFixture f;
    const QString path = f.fileOf(QStringLiteral("u1"));
    // One bad date (a plain day) makes the whole file unreadable.
    const QByteArray bad = R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","title":"kept",
        "createdAt":"2025-12-31","updatedAt":"2025-12-31T10:00:00Z","messages":[]}])";
    QVERIFY(f.writeFile(QStringLiteral("u1"), bad));
    // Readable by everybody, as an older version may have left it.
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ReadGroup | QFileDevice::ReadOther));
    QFile::copy(path, path + QStringLiteral(".unreadable")); // one set aside before
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Failed to load .*Invalid date: 2025-12-31"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("set aside as .*unreadable-1"));
    QSignalSpy toldAside(f.store.get(), &ChatSessionsStore::fileSetAside);
    QVERIFY(f.bind(QStringLiteral("u1")));
    QCOMPARE(f.store->allSessions().size(), 0);
    QCOMPARE(f.store->setAsidePath(), path + QStringLiteral(".unreadable-1"));
    // The copy kept is the user's alone.
    QCOMPARE(QFileInfo(f.store->setAsidePath()).permissions() &
                 (QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions());
    // Told once, where the copy went; a later binding finds nothing to set aside.
    QCOMPARE(toldAside.size(), 1);
    QCOMPARE(toldAside.at(0).at(0).toString(), path + QStringLiteral(".unreadable-1"));
    QVERIFY(f.bind(QStringLiteral("u1")));
    QCOMPARE(toldAside.size(), 1);
    // The next write does not touch what was set aside.
    f.store->upsert(f.record(QStringLiteral("new")));
    QCOMPARE(f.fileJson(QStringLiteral("u1")).size(), 1);
    for (const QString& aside :
         {path + QStringLiteral(".unreadable"), path + QStringLiteral(".unreadable-1")}) {
        QFile file(aside);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bad);
    }
    // Other broken forms are unreadable too.
    for (const QByteArray& broken :
         {QByteArray("{}"), QByteArray("[{\"id\":\"x\"}]"), QByteArray("[1]"), QByteArray("not json"),
          QByteArray(
              R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","title":"t","createdAt":"2025-12-31T10:00:00Z",
                "updatedAt":"2025-12-31T10:00:00Z","messages":[{"id":"7C9E6679-7425-40DE-944B-E07FC1F90AE7",
                "role":"user","content":"c"}]}])")}) {
        bool threw = false;
        try {
            ChatSessionsStore::decodeFile(broken);
        } catch (const ChatSessionsFileError&) {
            threw = true;
        }
        QVERIFY2(threw, broken.constData());
    }
}

void TestChatStore::userIdStaysInTheFolder()
{
    ChatFixture f;
    QVERIFY(f.bind(QStringLiteral("../a/b%c")));
    f.store->upsert(f.record(QStringLiteral("x")));
    f.store->flush();
    const QFileInfo file(f.folder() + QStringLiteral("/chat_sessions_..%2Fa%2Fb%25c.json"));
    QVERIFY(file.exists());
    QCOMPARE(QDir(f.folder()).entryList(QDir::Files | QDir::NoDotAndDotDot).size(), 1);
}

void TestChatStore::uploadsCoalescePerConversation_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QStringList>("sent");
    QTest::newRow("upsert then delete") << "UD" << QStringList{"DELETE"};
    QTest::newRow("delete then upsert") << "DU" << QStringList{"PUT"};
    QTest::newRow("three upserts") << "UUU" << QStringList{"PUT"};
    QTest::newRow("upsert, wait, upsert") << "U.U" << QStringList{"PUT", "PUT"};
}

void TestChatStore::uploadsCoalescePerConversation()
{
    QFETCH(QString, steps);
    QFETCH(QStringList, sent);
    ChatFixture f;
    QVERIFY(f.bind(QStringLiteral("u1")));
    auto s = f.record(QStringLiteral("v0"));
    int version = 0;
    for (const QChar step : steps) {
        if (step == QLatin1Char('U')) {
            s.title = QStringLiteral("v%1").arg(++version);
            f.store->upsert(s);
        } else if (step == QLatin1Char('D')) {
            f.store->deleteSession(s.id);
        } else {
            f.passPushDebounce();
        }
        f.h.clock.advance(100ms);
    }
    f.passPushDebounce();
    QTRY_COMPARE(f.requests("PUT").size() + f.requests("DELETE").size(), sent.size());
    f.spin();
    QStringList methods;
    for (const auto& r : f.h.service.requests())
        if (r.path().startsWith("/api/me/chat/sessions/")) {
            methods << QString::fromLatin1(r.method);
            QCOMPARE(r.target, ChatFixture::target(s.id));
        }
    QCOMPARE(methods, sent);
    if (sent.last() == QLatin1String("PUT")) {
        // The record as it is when the upload goes, with no "id", "updatedAt" or empty quote.
        const QJsonObject body = f.requests("PUT").last().json();
        QCOMPARE(body.value("title").toString(), QStringLiteral("v%1").arg(version));
        QVERIFY(!body.contains("updatedAt") && !body.contains("id") && !body.contains("attachedContext"));
    }
    QCOMPARE(f.store->pendingPushCount(), 0);
}

void TestChatStore::deletingAnUnknownIdStillWritesAndDeletes()
{
    ChatFixture f;
    QVERIFY(f.bind(QStringLiteral("u1")));
    f.store->upsert(f.record(QStringLiteral("kept")));
    f.store->flush();
    QFile::remove(f.fileOf(QStringLiteral("u1")));
    const QUuid unknown = QUuid::createUuid();
    f.store->deleteSession(unknown);
    QCOMPARE(f.fileJson(QStringLiteral("u1")).size(), 1);
    f.passPushDebounce();
    QTRY_COMPARE(f.requests("DELETE").size(), 1);
    QCOMPARE(f.requests("DELETE").at(0).target, ChatFixture::target(unknown));
}

void TestChatStore::rebindingWritesTheLeavingUsersChangesToTheirFile()
{
    ChatFixture f;
    QVERIFY(f.bind(QStringLiteral("A")));
    const auto a = f.record(QStringLiteral("A's"));
    f.store->upsert(a);
    QSignalSpy willChange(f.store.get(), &ChatSessionsStore::currentUserWillChange);
    QVERIFY(f.bind(QStringLiteral("B")));
    QCOMPARE(willChange.size(), 1);
    // Written at once, to A's file; B starts empty and has no file yet.
    QCOMPARE(f.fileJson(QStringLiteral("A")).size(), 1);
    QCOMPARE(f.store->allSessions().size(), 0);
    QVERIFY(!QFile::exists(f.fileOf(QStringLiteral("B"))));
    // Bound to A again, the list is A's file.
    QVERIFY(f.bind(QStringLiteral("A")));
    QCOMPARE(f.store->allSessions().size(), 1);
    QCOMPARE(f.store->allSessions().at(0).id, a.id);
}

void TestChatStore::rebindingDropsTheLeavingUsersUploads()
{
    ChatFixture f;
    QVERIFY(f.bind(QStringLiteral("A")));
    f.store->upsert(f.record(QStringLiteral("A's")));
    QVERIFY(f.bind(QStringLiteral("B")));
    QCOMPARE(f.store->pendingPushCount(), 0);
    f.passPushDebounce();
    f.spin();
    QCOMPARE(f.requests("PUT").size(), 0);
}

void TestChatStore::aPullForAnEarlierBindingIsDropped()
{
    ChatFixture f;
    f.h.service.setReply("GET", "/api/me/chat/sessions",
                         ChatFixture::heldList({f.record(QStringLiteral("A's"))}));
    QVERIFY(f.writeFile(QStringLiteral("B"), "[]\n"));
    QVERIFY(f.bind(QStringLiteral("A")));
    auto pull = start(f.store->pullFromServer());
    QTRY_COMPARE(f.h.service.heldChunkCount(), 1);
    QVERIFY(f.bind(QStringLiteral("B")));
    f.h.service.releaseChunks(1);
    QVERIFY(finish(pull));
    f.h.clock.advance(1s);
    QCOMPARE(f.store->allSessions().size(), 0);
    f.store->flush();
    QFile file(f.fileOf(QStringLiteral("B")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("[]\n"));
    QVERIFY(!QFile::exists(f.fileOf(QStringLiteral("A"))));
}

void TestChatStore::aPullKeepsWhatChangedWhileItRan()
{
    ChatFixture f;
    auto changed = f.record(QStringLiteral("changed here"), 50);
    auto deleted = f.record(QStringLiteral("deleted here"), 40);
    auto untouched = f.record(QStringLiteral("untouched"), 30);
    // All three as the service confirmed them.
    ChatSessionsStore::SyncStates confirmed;
    for (const auto& s : {changed, deleted, untouched})
        confirmed.insert(s.id, {s.updatedAt, false});
    QVERIFY(f.writeFile(QStringLiteral("u1"),
                        ChatSessionsStore::encodeFile({changed, deleted, untouched}, confirmed)));
    QVERIFY(f.bind(QStringLiteral("u1")));

    // The service's list: its own versions of the three, and one it alone knows.
    auto remoteChanged = changed;
    remoteChanged.title = QStringLiteral("service's title");
    auto remoteUntouched = untouched;
    remoteUntouched.title = QStringLiteral("service's untouched");
    const auto remoteOnly = f.record(QStringLiteral("from the service"), 10);
    f.h.service.setReply("GET", "/api/me/chat/sessions",
                         ChatFixture::heldList({remoteOnly, remoteChanged, deleted, remoteUntouched}));
    auto pull = start(f.store->pullFromServer());
    QTRY_COMPARE(f.h.service.heldChunkCount(), 1);

    // Meanwhile: a new conversation, a change, a deletion.
    const auto created = f.record(QStringLiteral("created meanwhile"));
    f.store->upsert(created);
    changed.title = QStringLiteral("local title");
    f.store->upsert(changed);
    f.store->deleteSession(deleted.id);
    f.h.service.releaseChunks(1);
    QVERIFY(finish(pull));

    QStringList titles;
    for (const auto& s : f.store->allSessions())
        titles << s.title;
    titles.sort();
    QCOMPARE(titles,
             (QStringList{"created meanwhile", "from the service", "local title", "service's untouched"}));
    QStringList fileTitles;
    for (const auto& v : f.fileJson(QStringLiteral("u1")))
        fileTitles << v.toObject().value("title").toString();
    fileTitles.sort();
    QCOMPARE(fileTitles, titles);

    // The uploads go as they were asked for: nothing of the new one turns into a deletion.
    f.passPushDebounce();
    QTRY_COMPARE(f.requests("PUT").size() + f.requests("DELETE").size(), 3);
    f.spin();
    QList<QByteArray> puts, deletes;
    for (const auto& r : f.requests("PUT"))
        puts << r.target;
    for (const auto& r : f.requests("DELETE"))
        deletes << r.target;
    std::sort(puts.begin(), puts.end());
    QList<QByteArray> expectedPuts{ChatFixture::target(created.id), ChatFixture::target(changed.id)};
    std::sort(expectedPuts.begin(), expectedPuts.end());
    QCOMPARE(puts, expectedPuts);
    QCOMPARE(deletes, QList<QByteArray>{ChatFixture::target(deleted.id)});
}

void TestChatStore::aPullKeepsWhatFailedToUpload()
{
    ChatFixture f;
    QVERIFY(f.bind(QStringLiteral("u1")));
    f.h.service.setReply("PUT", "/api/me/chat/sessions/*", Reply::json(QJsonObject{{"error", "busy"}}, 500));
    auto offline = f.record(QStringLiteral("not uploaded"));
    f.store->upsert(offline);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Push upsert failed"));
    f.passPushDebounce();
    QTRY_COMPARE(f.requests("PUT").size(), 1);
    f.spin();
    // The service does not know it: a pull keeps it anyway.
    f.h.service.setReply("GET", "/api/me/chat/sessions",
                         Reply::json(QJsonObject{{"sessions", QJsonArray()}}));
    auto pull = start(f.store->pullFromServer());
    QVERIFY(finish(pull));
    QCOMPARE(f.store->allSessions().size(), 1);
    QCOMPARE(f.store->allSessions().at(0).id, offline.id);
}

namespace {
// Small limits stand for the real ones, in the same proportion.
constexpr qint64 smallFileLimit = 100 * 1024;
constexpr qint64 smallListCap =
    smallFileLimit * (KovaAPI::chatSessionsMaxBodyBytes / ChatSessionsStore::maxFileBytes);

// The service's answer to the pull: these conversations.
Reply listOf(const QList<StoredChatSession>& sessions)
{
    return Reply::json(
        QJsonObject{{"sessions", QJsonDocument::fromJson(ChatSessionsStore::encodeFile(sessions)).array()}});
}
QStringList titlesOf(const QList<StoredChatSession>& sessions)
{
    QStringList titles;
    for (const auto& s : sessions)
        titles << s.title;
    titles.sort();
    return titles;
}
} // namespace

void TestChatStore::anUnsyncedConversationSurvivesARestart()
{
    ChatFixture f;
    QVERIFY(f.bind(QStringLiteral("u1")));
    f.h.service.setReply("PUT", "/api/me/chat/sessions/*", Reply::json(QJsonObject{{"error", "busy"}}, 500));
    const auto offline = f.record(QStringLiteral("offline note"), 0,
                                  {f.message(QStringLiteral("user"), QStringLiteral("offline note"))});
    f.store->upsert(offline);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Push upsert failed"));
    f.passPushDebounce();
    QTRY_COMPARE(f.requests("PUT").size(), 1);
    f.spin();
    QVERIFY(f.store->waitsForUpload(offline.id));
    // The program ends; the file says that the conversation still waits for its upload.
    const QJsonArray written = f.fileJson(QStringLiteral("u1"));
    QCOMPARE(written.size(), 1);
    QVERIFY(!written.at(0).toObject().contains("syncedAt"));
    QVERIFY(f.bind(std::nullopt));

    // The next start, the service healthy again and not knowing the conversation.
    f.h.service.setReply("PUT", "/api/me/chat/sessions/*", Reply::empty(204));
    ChatSessionsStore restarted(f.h.clock, f.h.api(), f.folder());
    QVERIFY(ChatFixture::bind(restarted, QStringLiteral("u1")));
    QVERIFY(finish(start(restarted.pullFromServer())));
    QCOMPARE(titlesOf(restarted.allSessions()), QStringList{QStringLiteral("offline note")});
    QCOMPARE(restarted.allSessions().at(0).messages.size(), 1);
    // Uploaded again, and confirmed in the file.
    f.passPushDebounce();
    QTRY_COMPARE(f.requests("PUT").size(), 2);
    QCOMPARE(f.requests("PUT").at(1).target, ChatFixture::target(offline.id));
    QTRY_VERIFY(!restarted.waitsForUpload(offline.id));
    f.h.clock.advance(1s);
    restarted.flush();
    QFile file(restarted.storeURL(QStringLiteral("u1")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    ChatSessionsStore::SyncStates states;
    const auto stored = ChatSessionsStore::decodeFile(file.readAll(), &states);
    QCOMPARE(stored.size(), 1);
    QCOMPARE(states.value(offline.id).syncedAt, std::optional<QDateTime>(stored.at(0).updatedAt));

    // From now on the service's list holds for it: deleted there, it goes here too.
    QVERIFY(finish(start(restarted.pullFromServer())));
    QCOMPARE(restarted.allSessions().size(), 0);
}

void TestChatStore::aPullReplacesOnlyWhatTheServiceConfirmed_data()
{
    // What the file says about the local conversation: how many seconds before its last change the
    // service confirmed it (0: confirmed as it is), or never.
    QTest::addColumn<std::optional<int>>("confirmedBefore");
    QTest::addColumn<bool>("listed");  // whether the service lists it (with its own title)
    QTest::addColumn<QString>("kept"); // the title after the pull; empty: dropped
    QTest::addColumn<bool>("uploaded");
    const std::optional<int> never;
    QTest::newRow("never confirmed, not listed") << never << false << "local" << true;
    QTest::newRow("never confirmed, listed") << never << true << "local" << true;
    QTest::newRow("confirmed, not listed") << std::optional(0) << false << "" << false;
    QTest::newRow("confirmed, listed") << std::optional(0) << true << "service's" << false;
    QTest::newRow("changed since confirmed, not listed") << std::optional(60) << false << "local" << true;
    QTest::newRow("changed since confirmed, listed") << std::optional(60) << true << "local" << true;
}

void TestChatStore::aPullReplacesOnlyWhatTheServiceConfirmed()
{
    QFETCH(std::optional<int>, confirmedBefore);
    QFETCH(bool, listed);
    QFETCH(QString, kept);
    QFETCH(bool, uploaded);
    ChatFixture f;
    const auto mine =
        f.record(QStringLiteral("local"), 30, {f.message(QStringLiteral("user"), QStringLiteral("hi"))});
    ChatSessionsStore::SyncStates states;
    if (confirmedBefore)
        states.insert(mine.id, {mine.updatedAt.addSecs(-*confirmedBefore), false});
    QVERIFY(f.writeFile(QStringLiteral("u1"), ChatSessionsStore::encodeFile({mine}, states)));
    QVERIFY(f.bind(QStringLiteral("u1")));
    auto theirs = mine;
    theirs.title = QStringLiteral("service's");
    f.h.service.setReply("GET", "/api/me/chat/sessions",
                         listOf(listed ? QList{theirs} : QList<StoredChatSession>{}));
    QVERIFY(finish(start(f.store->pullFromServer())));

    QCOMPARE(titlesOf(f.store->allSessions()), kept.isEmpty() ? QStringList() : QStringList{kept});
    QCOMPARE(
        titlesOf(ChatSessionsStore::decodeFile(QJsonDocument(f.fileJson(QStringLiteral("u1"))).toJson())),
        kept.isEmpty() ? QStringList() : QStringList{kept});
    f.passPushDebounce();
    f.spin();
    QCOMPARE(f.requests("PUT").size(), uploaded ? 1 : 0);
    QCOMPARE(f.requests("DELETE").size(), 0);
}

void TestChatStore::aRestoredFileOfUnlistedConversationsIsKept()
{
    // A file put back from a backup: valid, without markers, and the service lists none of it.
    ChatFixture f;
    QList<StoredChatSession> restored;
    for (int i = 0; i < 100; ++i)
        restored << f.record(QStringLiteral("restored %1").arg(i), 100 - i,
                             {f.message(QStringLiteral("user"), QStringLiteral("question %1").arg(i))});
    QVERIFY(f.writeFile(QStringLiteral("u1"), ChatSessionsStore::encodeFile(restored)));
    QVERIFY(f.bind(QStringLiteral("u1")));
    QVERIFY(finish(start(f.store->pullFromServer())));
    QCOMPARE(f.store->allSessions().size(), 100);
    QCOMPARE(f.fileJson(QStringLiteral("u1")).size(), 100);
    // Each is uploaded, and then confirmed.
    f.passPushDebounce();
    QTRY_COMPARE_WITH_TIMEOUT(f.requests("PUT").size(), 100, 20000);
    QTRY_VERIFY(std::none_of(restored.cbegin(), restored.cend(),
                             [&](const StoredChatSession& s) { return f.store->waitsForUpload(s.id); }));
    QCOMPARE(f.store->allSessions().size(), 100);
}

void TestChatStore::markersAreIgnoredByTheRecordRules()
{
    // What this program adds to a conversation in the file is invisible to the file's record rules
    // and to the service's row rules: both read the same conversations with or without it.
    ChatFixture f;
    const auto a =
        f.record(QStringLiteral("a"), 10, {f.message(QStringLiteral("user"), QStringLiteral("x"))});
    const auto b = f.record(QStringLiteral("b"), 5);
    const ChatSessionsStore::SyncStates states{{a.id, {a.updatedAt, false}}, {b.id, {std::nullopt, true}}};
    const QByteArray marked = ChatSessionsStore::encodeFile({a, b}, states);
    QVERIFY(marked.contains("\"syncedAt\"") && marked.contains("\"draft\": true"));
    QCOMPARE(ChatSessionsStore::decodeFile(marked), (QList<StoredChatSession>{a, b}));
    QCOMPARE(ChatSessionsStore::encodeFile({a, b}),
             ChatSessionsStore::encodeFile(ChatSessionsStore::decodeFile(marked)));
    const QJsonArray rows = QJsonDocument::fromJson(marked).array();
    QCOMPARE(KovaAPI::decodeStoredSession(rows.at(0).toObject()), std::optional(a));
    QCOMPARE(KovaAPI::decodeStoredSession(rows.at(1).toObject()), std::optional(b));
    // Read back with the markers.
    ChatSessionsStore::SyncStates read;
    ChatSessionsStore::decodeFile(marked, &read);
    QCOMPARE(read, states);
    // A marker of the wrong form counts as absent and does not make the file unreadable.
    QByteArray odd = marked;
    odd.replace("\"draft\": true", "\"draft\": \"yes\"");
    odd.replace("\"syncedAt\": \"", "\"syncedAt\": \"not a date ");
    ChatSessionsStore::SyncStates oddStates;
    QCOMPARE(ChatSessionsStore::decodeFile(odd, &oddStates).size(), 2);
    QVERIFY(oddStates.isEmpty());
}

void TestChatStore::anOversizedFileIsSetAsideUnread()
{
    ChatFixture f;
    const QString path = f.fileOf(QStringLiteral("u1"));
    // A small limit stands for the real one. Valid JSON all the way, one byte over the limit.
    constexpr qint64 limit = 1024 * 1024;
    f.store->setFileLimit(limit);
    QByteArray big = "[" + QByteArray(limit - 1, ' ') + "]";
    QVERIFY(f.writeFile(QStringLiteral("u1"), big));
    big.clear();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Failed to load .*more than the 1048576"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("set aside as .*unreadable"));
    QVERIFY(f.bind(QStringLiteral("u1")));
    QCOMPARE(f.store->allSessions().size(), 0);
    QCOMPARE(f.store->setAsidePath(), path + QStringLiteral(".unreadable"));
    QCOMPARE(QFileInfo(f.store->setAsidePath()).size(), limit + 1);
    QVERIFY(!QFile::exists(path));
}

void TestChatStore::draftsLeftBehindGoAtTheNextBinding()
{
    // Left by a quit (or a logout) with the chat window open on a new, unused conversation: a
    // draft, an empty conversation that came from the service, and a used one.
    ChatFixture f;
    QVERIFY(f.bind(QStringLiteral("u1")));
    f.controller->show(std::nullopt);
    const QUuid draft = f.controller->session()->id();
    const auto fromService = f.record(QStringLiteral("新对话"), 20);
    const auto used =
        f.record(QStringLiteral("used"), 10, {f.message(QStringLiteral("user"), QStringLiteral("q"))});
    f.h.service.setReply("GET", "/api/me/chat/sessions", listOf({fromService, used}));
    QVERIFY(finish(start(f.store->pullFromServer())));
    QCOMPARE(f.store->allSessions().size(), 3);
    QVERIFY(f.store->syncState(draft).draft);
    const StoredChatSession draftRecord = *f.store->session(draft);
    // The program ends before the new conversation's upload.
    QVERIFY(f.bind(std::nullopt));
    f.h.service.clearRequests();

    // The next start (which binds the account twice, as a sign-in may).
    ChatSessionsStore restarted(f.h.clock, f.h.api(), f.folder());
    QVERIFY(ChatFixture::bind(restarted, QStringLiteral("u1")));
    QVERIFY(ChatFixture::bind(restarted, QStringLiteral("u1")));
    QVERIFY(!restarted.session(draft));
    QVERIFY(restarted.session(fromService.id));
    QVERIFY(restarted.session(used.id));
    // Deleted on the service too, and a pull does not bring it back meanwhile.
    f.h.service.setReply("GET", "/api/me/chat/sessions", listOf({draftRecord, fromService, used}));
    QVERIFY(finish(start(restarted.pullFromServer())));
    QVERIFY(!restarted.session(draft));
    f.passPushDebounce();
    QTRY_COMPARE(f.requests("DELETE").size(), 1);
    QCOMPARE(f.requests("DELETE").at(0).target, ChatFixture::target(draft));
    QCOMPARE(f.requests("PUT").size(), 0);
    // Once the service has confirmed the deletion, the file forgets the draft too.
    QTRY_VERIFY([&] {
        f.h.clock.advance(1s);
        restarted.flush();
        QFile file(restarted.storeURL(QStringLiteral("u1")));
        return file.open(QIODevice::ReadOnly) &&
               !file.readAll().contains(ChatFixture::idText(draft).toLatin1());
    }());
}

void TestChatStore::unboundStoreWritesAndPullsNothing()
{
    ChatFixture f;
    f.store->upsert(f.record(QStringLiteral("in memory")));
    QCOMPARE(f.store->allSessions().size(), 1);
    auto pull = start(f.store->pullFromServer());
    QVERIFY(finish(pull));
    f.h.clock.advance(1s);
    f.store->flush();
    QVERIFY(!QDir(f.folder()).exists());
    QCOMPARE(f.h.service.requests("GET", "/api/me/chat/sessions").size(), 0);
    QCOMPARE(f.store->allSessions().size(), 1);
}

QTEST_MAIN(TestChatStore)
void TestChatStore::aLargeAccountComesBackToANewComputer()
{
    // An account whose conversations take far more than any other reply of the service.
    ChatFixture f;
    const QList<StoredChatSession> theirs = f.heavyHistory(12, 6 * 1024 * 1024);
    const Reply list = listOf(theirs);
    QVERIFY(list.body.size() > 6 * 1024 * 1024);
    f.h.service.setReply("GET", "/api/me/chat/sessions", list);
    // A new data folder: nothing here yet.
    QVERIFY(f.bind(QStringLiteral("u1")));
    QVERIFY(finish(start(f.store->pullFromServer())));
    QCOMPARE(f.store->allSessions().size(), theirs.size());
    for (const auto& s : theirs) {
        const auto here = f.store->session(s.id);
        QVERIFY(here);
        QCOMPARE(*here, s);
    }
    QVERIFY(f.store->storageNotice() == std::nullopt);
    // And they are kept here.
    f.store->flush();
    ChatSessionsStore restarted(f.h.clock, f.h.api(), f.folder());
    QVERIFY(ChatFixture::bind(restarted, QStringLiteral("u1")));
    QCOMPARE(restarted.allSessions(), f.store->allSessions());
}

void TestChatStore::aLargeFileIsListedAndTheNextExchangeSaved()
{
    ChatFixture f;
    const QList<StoredChatSession> stored = f.heavyHistory(40, 20 * 1024 * 1024);
    const QByteArray bytes = ChatSessionsStore::encodeFile(stored);
    QVERIFY(bytes.size() > 20 * 1024 * 1024);
    QVERIFY(f.writeFile(QStringLiteral("u1"), bytes));
    // The file is read on the store's queue: binding returns before it is in.
    f.store->setCurrentUser(QStringLiteral("u1"));
    QVERIFY(f.store->isLoading());
    QTRY_VERIFY_WITH_TIMEOUT(!f.store->isLoading(), 30000);
    QCOMPARE(f.store->allSessions().size(), stored.size());
    QCOMPARE(f.store->mostRecentSession()->id, stored.last().id);
    QVERIFY(f.store->setAsidePath().isEmpty());

    // The next exchange, in the most recent conversation, reaches the file.
    f.h.service.setReply("POST", "/api/llm/chat", ChatFixture::reply({QStringLiteral("the answer")}));
    ChatSession session(*f.store->mostRecentSession(), *f.store, f.h.api());
    session.send(QStringLiteral("one more question"));
    QTRY_VERIFY(!session.isBusy());
    f.h.clock.advance(ChatSessionsStore::writeDelay);
    f.store->flush();
    QFile file(f.fileOf(QStringLiteral("u1")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<StoredChatSession> reread = ChatSessionsStore::decodeFile(file.readAll());
    QCOMPARE(reread.size(), stored.size());
    const auto& last = reread.last();
    QCOMPARE(last.id, stored.last().id);
    QCOMPARE(last.messages.size(), stored.last().messages.size() + 2);
    QCOMPARE(last.messages.at(last.messages.size() - 2).content, QStringLiteral("one more question"));
    QCOMPARE(last.messages.last().content, QStringLiteral("the answer"));
    QCOMPARE(reread.first(), stored.first());
    QVERIFY(f.store->storageNotice() == std::nullopt);
}

void TestChatStore::changesWhileTheFileIsReadAreKept()
{
    ChatFixture f;
    auto a = f.record(QStringLiteral("A"), 30);
    const auto b = f.record(QStringLiteral("B"), 20);
    const auto c = f.record(QStringLiteral("C"), 10);
    const QByteArray before = ChatSessionsStore::encodeFile({a, b, c}, {{c.id, {c.updatedAt, false}}});
    QVERIFY(f.writeFile(QStringLiteral("u1"), before));
    f.store->setCurrentUser(QStringLiteral("u1"));
    QVERIFY(f.store->isLoading());
    // Changed before the file is in (nothing has come back from the queue yet).
    a.title = QStringLiteral("A, renamed");
    f.store->upsert(a);
    f.store->deleteSession(b.id);
    const auto d = f.record(QStringLiteral("D"));
    f.store->upsert(d);
    // Nothing is written over the file meanwhile.
    f.h.clock.advance(ChatSessionsStore::writeDelay * 2);
    QFile file(f.fileOf(QStringLiteral("u1")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    file.close();

    QSignalSpy loaded(f.store.get(), &ChatSessionsStore::sessionsLoaded);
    QTRY_VERIFY(!f.store->isLoading());
    QCOMPARE(loaded.size(), 1);
    QCOMPARE(titlesOf(f.store->allSessions()), (QStringList{"A, renamed", "C", "D"}));
    // What the file knew of C stays.
    QCOMPARE(f.store->syncState(c.id).syncedAt, std::optional<QDateTime>(c.updatedAt));
    const QJsonArray written = f.fileJson(QStringLiteral("u1"));
    QStringList order;
    for (const auto& v : written)
        order << v.toObject().value("title").toString();
    QCOMPARE(order, (QStringList{"A, renamed", "C", "D"}));
}

void TestChatStore::aFlushWhileTheFileIsReadTakesItInFirst()
{
    // A quit or a rebinding flushes at once, before the read's own report comes back.
    ChatFixture f;
    auto a = f.record(QStringLiteral("A"), 30);
    const auto b = f.record(QStringLiteral("B"), 20);
    QVERIFY(f.writeFile(QStringLiteral("u1"), ChatSessionsStore::encodeFile({a, b}, {})));
    f.store->setCurrentUser(QStringLiteral("u1"));
    QVERIFY(f.store->isLoading());
    a.title = QStringLiteral("A, renamed");
    f.store->upsert(a);
    f.store->flush();
    QVERIFY(!f.store->isLoading());
    QCOMPARE(titlesOf(f.store->allSessions()), (QStringList{"A, renamed", "B"}));
    QStringList order;
    for (const auto& v : f.fileJson(QStringLiteral("u1")))
        order << v.toObject().value("title").toString();
    QCOMPARE(order, (QStringList{"A, renamed", "B"}));
}

void TestChatStore::aListTooLargeToFetchKeepsWhatIsHereAndSaysSo()
{
    ChatFixture f;
    const auto mine =
        f.record(QStringLiteral("mine"), 5, {f.message(QStringLiteral("user"), QStringLiteral("q"))});
    const QByteArray before = ChatSessionsStore::encodeFile({mine}, {{mine.id, {mine.updatedAt, false}}});
    QVERIFY(f.writeFile(QStringLiteral("u1"), before));
    QVERIFY(f.bind(QStringLiteral("u1")));
    f.controller->show(std::nullopt);
    QVERIFY(f.errorBanner());
    QVERIFY(!f.errorBanner()->isVisibleTo(f.controller->window()));

    // More than the client reads for the list: it is cut off. (A small cap stands for the real one.)
    f.h.api().setChatSessionsMaxBodyBytes(smallListCap);
    f.h.service.setReply(
        "GET", "/api/me/chat/sessions",
        Reply::raw("{\"sessions\":[]" + QByteArray(smallListCap, ' ') + "}", 200, "application/json"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("larger than .* cut off"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Pull failed"));
    QVERIFY(finish(start(f.store->pullFromServer())));
    // Told, in the chat window; nothing here changed.
    const QString told = loc(QStringLiteral(
        "Your conversations on the server are too large to download; those on this computer are kept."));
    QCOMPARE(f.store->storageNotice(), std::optional<QString>(told));
    QVERIFY(f.errorBanner()->isVisibleTo(f.controller->window()));
    QCOMPARE(f.errorBanner()->textView()->text(), told);
    QCOMPARE(f.store->allSessions(), QList{mine});
    f.store->flush();
    QFile file(f.fileOf(QStringLiteral("u1")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);

    // A list that comes whole ends the notice.
    f.h.service.setReply("GET", "/api/me/chat/sessions", listOf({mine}));
    QVERIFY(finish(start(f.store->pullFromServer())));
    QVERIFY(f.store->storageNotice() == std::nullopt);
    QVERIFY(!f.errorBanner()->isVisibleTo(f.controller->window()));
}

namespace {

// Stands in for the service's own keeping of the conversations: what is uploaded is listed (as of
// its upload), what is deleted goes, and the list answers the pull.
class KeptConversations {
public:
    explicit KeptConversations(FakeKovaService& service)
    {
        const QByteArray prefix = "/api/me/chat/sessions/";
        service.setHandler("PUT", prefix + "*", [this, prefix](const FakeKovaService::Request& r) {
            QJsonObject row = r.json();
            row.insert("id", QString::fromLatin1(r.path().mid(prefix.size())));
            row.insert("updatedAt", row.value("createdAt"));
            const auto kept = std::find_if(m_rows.begin(), m_rows.end(), [&](const QJsonObject& o) {
                return o.value("id") == row.value("id");
            });
            if (kept != m_rows.end())
                *kept = row;
            else
                m_rows.append(row);
            return Reply::empty(204);
        });
        service.setHandler("DELETE", prefix + "*", [this, prefix](const FakeKovaService::Request& r) {
            const QString id = QString::fromLatin1(r.path().mid(prefix.size()));
            m_rows.removeIf([&](const QJsonObject& o) { return o.value("id").toString() == id; });
            return Reply::empty(204);
        });
        service.setHandler("GET", "/api/me/chat/sessions", [this](const FakeKovaService::Request&) {
            QJsonArray rows;
            for (const auto& row : std::as_const(m_rows))
                rows.append(row);
            return Reply::json(QJsonObject{{"sessions", rows}});
        });
    }
    std::optional<QJsonObject> row(const QUuid& id) const
    {
        for (const auto& r : m_rows)
            if (r.value("id").toString() == ChatFixture::idText(id))
                return r;
        return std::nullopt;
    }

private:
    QList<QJsonObject> m_rows;
};

// The conversation file's text now (empty when there is none).
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

void TestChatStore::aReplyThatFillsTheFileCanBeFetchedBack()
{
    ChatFixture f;
    const KeptConversations service(f.h.service);
    f.store->setFileLimit(smallFileLimit);
    f.h.api().setChatSessionsMaxBodyBytes(smallListCap);
    QVERIFY(f.bind(QStringLiteral("u1")));
    const auto old = f.heavyHistory(2, 40 * 1024);
    for (const auto& s : old)
        f.store->upsert(s);
    f.h.clock.advance(ChatSessionsStore::writeDelay);
    f.store->flush();
    const QByteArray before = fileBytes(f.fileOf(QStringLiteral("u1")));
    QCOMPARE(ChatSessionsStore::decodeFile(before).size(), 2);
    f.passPushDebounce();
    QTRY_VERIFY(service.row(old.first().id) && service.row(old.last().id));

    // The next exchange takes the conversations past what the file may hold.
    const QString reply = f.heavyHistory(1, 96 * 1024).first().messages.last().content;
    f.h.service.setReply("POST", "/api/llm/chat", ChatFixture::reply({reply}));
    ChatSession session(*f.store->session(old.last().id), *f.store, f.h.api());
    session.send(QStringLiteral("one more question"));
    QTRY_VERIFY(!session.isBusy());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Write failed: the conversations take"));
    f.h.clock.advance(ChatSessionsStore::writeDelay);
    f.store->flush();
    QTRY_VERIFY(f.store->isFull());
    // The file keeps all it held.
    QCOMPARE(fileBytes(f.fileOf(QStringLiteral("u1"))), before);

    // The reply reached the service ...
    f.passPushDebounce();
    QTRY_VERIFY(service.row(session.id()) && service.row(session.id())->value("messages").toArray().size() ==
                                                 old.last().messages.size() + 2);
    // ... and another computer fetches it back, with all the rest.
    QTemporaryDir elsewhere;
    ChatSessionsStore other(f.h.clock, f.h.api(), elsewhere.path());
    QVERIFY(ChatFixture::bind(other, QStringLiteral("u1")));
    QVERIFY(finish(start(other.pullFromServer())));
    QVERIFY(other.storageNotice() == std::nullopt);
    QCOMPARE(other.allSessions().size(), 2);
    QCOMPARE(other.session(session.id())->messages.last().content, reply);
    QCOMPARE(other.session(old.first().id)->messages, old.first().messages);
}

void TestChatStore::aFullStoreTakesNoNewMessageUntilRoomIsMade()
{
    ChatFixture f;
    f.store->setFileLimit(smallFileLimit);
    QVERIFY(f.bind(QStringLiteral("u1")));
    const auto old = f.heavyHistory(2, 40 * 1024);
    for (const auto& s : old)
        f.store->upsert(s);
    f.h.clock.advance(1s);
    // The conversation that fills it.
    const auto last = f.heavyHistory(1, 48 * 1024).first();
    f.store->upsert(last);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Write failed: the conversations take"));
    f.h.clock.advance(ChatSessionsStore::writeDelay);
    f.store->flush();
    QTRY_VERIFY(f.store->isFull());
    const QString told = loc(QStringLiteral(
        "Your conversations have reached the size this computer keeps. Delete old conversations before "
        "sending new messages; your latest messages are saved on the server."));
    QCOMPARE(f.store->storageNotice(), std::optional<QString>(told));

    // Told in the chat window; an error of the conversation's own shows before it ...
    f.controller->show(std::nullopt);
    ChatSession* session = f.controller->session();
    QCOMPARE(session->id(), last.id);
    QVERIFY(f.errorBanner()->isVisibleTo(f.controller->window()));
    QCOMPARE(f.errorBanner()->textView()->text(), told);
    session->setErrorMessage(QStringLiteral("网络错误，请稍后重试。"));
    QCOMPARE(f.errorBanner()->textView()->text(), QStringLiteral("网络错误，请稍后重试。"));
    // ... until a message is sent: it is not taken, the notice shows again, and the typed text
    // stays in the field.
    const qsizetype shown = session->messages().size();
    auto* input = f.controller->window()->findChild<ChatComposer*>()->input();
    input->setText(QStringLiteral("one more question"));
    QTest::keyClick(input, Qt::Key_Return);
    f.spin();
    QCOMPARE(input->text(), QStringLiteral("one more question"));
    QCOMPARE(session->messages().size(), shown);
    QVERIFY(!session->isBusy());
    QCOMPARE(f.h.service.requests("POST", "/api/llm/chat").size(), 0);
    QCOMPARE(f.errorBanner()->textView()->text(), told);

    // Room made: the file is written, the notice ends, and messages are sent again.
    f.store->deleteSession(old.first().id);
    f.h.clock.advance(ChatSessionsStore::writeDelay);
    f.store->flush();
    QTRY_VERIFY(!f.store->isFull());
    QVERIFY(f.store->storageNotice() == std::nullopt);
    QVERIFY(!f.errorBanner()->isVisibleTo(f.controller->window()));
    QCOMPARE(titlesOf(ChatSessionsStore::decodeFile(fileBytes(f.fileOf(QStringLiteral("u1"))))),
             titlesOf({old.last(), last}));
    f.h.service.setReply("POST", "/api/llm/chat", ChatFixture::reply({QStringLiteral("the answer")}));
    session->send(QStringLiteral("one more question"));
    QTRY_VERIFY(!session->isBusy());
    QCOMPARE(session->messages().size(), shown + 2);
    QCOMPARE(f.h.service.requests("POST", "/api/llm/chat").size(), 1);
}

void TestChatStore::aListLargerThanOtherRepliesComesBackWhole()
{
    // More than the 64 MiB the list once had, from the service to a new data folder. The replies
    // share one text here, so that the test itself holds little beside the list.
    ChatFixture f;
    QString reply;
    while (reply.size() < 256 * 1024)
        reply += QStringLiteral("下面是实现，它以线性时间运行，并且不需要额外的内存。It runs in O(n).\n");
    QList<StoredChatSession> theirs;
    for (int i = 0; i < 64; ++i) {
        QList<StoredChatMessage> messages;
        for (int m = 0; m < 2; ++m)
            messages << f.message(QStringLiteral("user"), QStringLiteral("question %1.%2").arg(i).arg(m))
                     << f.message(QStringLiteral("assistant"), reply);
        theirs << f.record(QStringLiteral("history %1").arg(i), 64 - i, messages);
    }
    {
        QBuffer body;
        QVERIFY(body.open(QIODevice::WriteOnly));
        body.write("{\"sessions\":");
        ChatSessionsFile::encode(body, theirs);
        body.write("}");
        QVERIFY(body.size() > 64 * 1024 * 1024);
        f.h.service.setReply("GET", "/api/me/chat/sessions",
                             Reply::raw(body.data(), 200, "application/json"));
    }
    QVERIFY(f.bind(QStringLiteral("u1")));
    auto pull = start(f.store->pullFromServer());
    QVERIFY(QTest::qWaitFor([&] { return pull->done; }, 120000));
    QVERIFY(f.store->storageNotice() == std::nullopt);
    QCOMPARE(f.store->allSessions().size(), theirs.size());
    for (const auto& s : theirs)
        QCOMPARE(f.store->session(s.id), std::optional(s));
    f.h.service.setReply("GET", "/api/me/chat/sessions",
                         Reply::json(QJsonObject{{"sessions", QJsonArray()}}));

    // Kept here: the next start has them all without the service.
    f.h.clock.advance(ChatSessionsStore::writeDelay);
    f.store->flush();
    QVERIFY(!f.store->isFull());
    QVERIFY(f.bind(std::nullopt));
    ChatSessionsStore restarted(f.h.clock, f.h.api(), f.folder());
    restarted.setCurrentUser(QStringLiteral("u1"));
    QVERIFY(QTest::qWaitFor([&] { return !restarted.isLoading(); }, 120000));
    QVERIFY(restarted.setAsidePath().isEmpty());
    QCOMPARE(restarted.allSessions().size(), theirs.size());
    for (const auto& s : theirs)
        QCOMPARE(restarted.session(s.id), std::optional(s));
}

void TestChatStore::aListPulledAgainIsNotHeldTwice()
{
    // The service lists the conversations as this computer holds them, and one more.
    ChatFixture f;
    const auto held = f.heavyHistory(3, 64 * 1024);
    ChatSessionsStore::SyncStates confirmed;
    for (const auto& s : held)
        confirmed.insert(s.id, {s.updatedAt, false});
    QVERIFY(f.writeFile(QStringLiteral("u1"), ChatSessionsStore::encodeFile(held, confirmed)));
    QVERIFY(f.bind(QStringLiteral("u1")));
    const QList<StoredChatSession> before = f.store->allSessions();
    const auto added =
        f.record(QStringLiteral("added"), 0, {f.message(QStringLiteral("user"), QStringLiteral("q"))});
    f.h.service.setReply("GET", "/api/me/chat/sessions", listOf(held + QList{added}));
    QVERIFY(finish(start(f.store->pullFromServer())));
    QCOMPARE(f.store->allSessions().size(), 4);
    // What was held already is the same text in memory, not a second copy of it.
    for (const auto& mine : before) {
        const auto now = f.store->session(mine.id);
        QVERIFY(now);
        QCOMPARE(*now, mine);
        QVERIFY(now->messages.last().content.isSharedWith(mine.messages.last().content));
    }
    QCOMPARE(f.store->session(added.id), std::optional(added));
}

void TestChatStore::aLinkAtTheFilesPathIsReplacedNotWrittenThrough()
{
    // The file's path is a symbolic link to a readable file outside the data folder.
    const mode_t savedUmask = ::umask(022);
    ChatFixture f;
    QTemporaryDir outside;
    const QString target = outside.filePath(QStringLiteral("elsewhere.json"));
    const auto stored = f.record(QStringLiteral("stored"), 10);
    const QByteArray contents = ChatSessionsStore::encodeFile({stored});
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(contents), contents.size());
    }
    ::umask(savedUmask);
    const QString path = f.fileOf(QStringLiteral("u1"));
    QVERIFY(QDir().mkpath(f.folder()));
    QVERIFY(QFile::link(target, path));
    const auto modeOf = [](const QString& p) {
        struct stat info = {};
        return ::lstat(QFile::encodeName(p).constData(), &info) == 0 ? info.st_mode : mode_t(0);
    };

    QVERIFY(f.bind(QStringLiteral("u1")));
    QCOMPARE(f.store->allSessions(), QList{stored});
    const auto added = f.record(QStringLiteral("added"));
    f.store->upsert(added);
    f.h.clock.advance(ChatSessionsStore::writeDelay);
    f.store->flush();

    // What the link pointed to is as it was ...
    QCOMPARE(fileBytes(target), contents);
    QCOMPARE(modeOf(target) & 07777, mode_t(0644));
    // ... and the path is now a file of its own, the user's alone, holding both.
    QVERIFY(S_ISREG(modeOf(path)));
    QCOMPARE(modeOf(path) & 07777, mode_t(0600));
    QCOMPARE(titlesOf(ChatSessionsStore::decodeFile(fileBytes(path))), titlesOf({stored, added}));
    QCOMPARE(QDir(f.folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
             QStringList{QFileInfo(path).fileName()});
}

void TestChatStore::aListLargerThanTheFileKeepsItsNewestAndChats()
{
    // A new computer for an account whose conversations on the service take more than the file
    // may hold (a small limit stands for the real one).
    ChatFixture f;
    f.store->setFileLimit(smallFileLimit);
    const QList<StoredChatSession> theirs = f.heavyHistory(12, 120 * 1024); // oldest first
    const QByteArray whole = ChatSessionsStore::encodeFile(theirs);
    QVERIFY(whole.size() > smallFileLimit);
    f.h.service.setReply("GET", "/api/me/chat/sessions", listOf(theirs));
    QVERIFY(f.bind(QStringLiteral("u1")));
    QVERIFY(finish(start(f.store->pullFromServer())));

    // The newest that fit are kept, with room left; the rest stay on the service, and the chat
    // says so without refusing anything.
    const QStringList kept = titlesOf(f.store->allSessions());
    QVERIFY2(kept.size() > 1 && kept.size() < theirs.size(), qPrintable(kept.join(u',')));
    QCOMPARE(kept, titlesOf(theirs.mid(theirs.size() - kept.size())));
    const QString told = loc(
        QStringLiteral("This computer keeps your most recent conversations; older ones stay on the server."));
    QCOMPARE(f.store->storageNotice(), std::optional<QString>(told));
    f.h.clock.advance(ChatSessionsStore::writeDelay);
    f.store->flush();
    const QByteArray written = fileBytes(f.fileOf(QStringLiteral("u1")));
    QCOMPARE(titlesOf(ChatSessionsStore::decodeFile(written)), kept);
    QVERIFY(written.size() <= ChatSessionsStore::pulledRoom(smallFileLimit));
    QTRY_VERIFY(!f.store->isFull());
    f.passPushDebounce();
    QCOMPARE(f.requests("PUT").size(), 0);
    QCOMPARE(f.requests("DELETE").size(), 0);

    // The next start has them at once from the file; its pull keeps the same ones and sends
    // nothing back.
    ChatSessionsStore restarted(f.h.clock, f.h.api(), f.folder());
    restarted.setFileLimit(smallFileLimit);
    QVERIFY(ChatFixture::bind(restarted, QStringLiteral("u1")));
    QCOMPARE(titlesOf(restarted.allSessions()), kept);
    QVERIFY(finish(start(restarted.pullFromServer())));
    QCOMPARE(titlesOf(restarted.allSessions()), kept);
    QCOMPARE(restarted.storageNotice(), std::optional<QString>(told));
    f.passPushDebounce();
    QCOMPARE(f.requests("PUT").size(), 0);

    // A question is taken, answered and kept.
    f.h.service.setReply("POST", "/api/llm/chat", ChatFixture::reply({QStringLiteral("the answer")}));
    ChatSession session(*restarted.mostRecentSession(), restarted, f.h.api());
    const qsizetype before = session.messages().size();
    QVERIFY(session.send(QStringLiteral("one more question")));
    QTRY_VERIFY(!session.isBusy());
    QCOMPARE(session.messages().size(), before + 2);
    QCOMPARE(f.h.service.requests("POST", "/api/llm/chat").size(), 1);
    f.h.clock.advance(ChatSessionsStore::writeDelay);
    restarted.flush();
    QTRY_VERIFY(!restarted.isFull());
    const auto saved = ChatSessionsStore::decodeFile(fileBytes(f.fileOf(QStringLiteral("u1"))));
    const auto asked = std::find_if(saved.begin(), saved.end(),
                                    [&](const StoredChatSession& s) { return s.id == session.id(); });
    QVERIFY(asked != saved.end());
    QCOMPARE(asked->messages.last().content, QStringLiteral("the answer"));
}

void TestChatStore::aFailedWriteIsTriedAgain_data()
{
    QTest::addColumn<int>("moreFailures");
    // Time that passes once the disk takes writes again without the next try being due yet.
    QTest::addColumn<std::optional<std::chrono::milliseconds>>("tooEarly");
    QTest::addColumn<AfterRecovery>("recover");
    const AfterRecovery aSecondLater = [](ChatFixture& f) {
        f.h.clock.advance(ChatSessionsStore::writeRetryFirst);
    };
    const AfterRecovery quit = [](ChatFixture& f) { f.store->flush(); };
    QTest::newRow("a second later") << 0 << std::optional<std::chrono::milliseconds>() << aSecondLater;
    QTest::newRow("at quit, before the next try") << 0 << std::optional<std::chrono::milliseconds>() << quit;
    QTest::newRow("after a second failure, two seconds later")
        << 1 << std::optional(ChatSessionsStore::writeRetryFirst) << aSecondLater;
}

void TestChatStore::aFailedWriteIsTriedAgain()
{
    QFETCH(int, moreFailures);
    QFETCH(std::optional<std::chrono::milliseconds>, tooEarly);
    QFETCH(AfterRecovery, recover);
    ChatFixture f;
    // The upload is not confirmed meanwhile: its mark would be one more write of the file.
    f.h.service.setReply("PUT", "/api/me/chat/sessions/*", Reply::stall());
    QVERIFY(f.bind(QStringLiteral("u1")));
    // A folder where the file goes: no write can take its place, as on a full disk.
    const QString path = f.fileOf(QStringLiteral("u1"));
    QVERIFY(QDir().mkpath(path));
    for (int i = 0; i <= moreFailures; ++i)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Write failed"));
    const auto exchange =
        f.record(QStringLiteral("exchange"), 0, {f.message(QStringLiteral("user"), QStringLiteral("q"))});
    f.store->upsert(exchange);
    f.h.clock.advance(ChatSessionsStore::writeDelay);
    QTRY_COMPARE(f.store->failedWriteCount(), 1);
    for (int i = 0; i < moreFailures; ++i) {
        f.h.clock.advance(ChatSessionsStore::writeRetryFirst * (1 << i));
        QTRY_COMPARE(f.store->failedWriteCount(), i + 2);
    }
    QVERIFY(QDir().rmdir(path));

    if (tooEarly) {
        f.h.clock.advance(*tooEarly);
        f.spin();
        QVERIFY(!QFile::exists(path));
    }
    recover(f);
    QTRY_VERIFY(QFileInfo(path).isFile());
    f.store->flush();
    QCOMPARE(titlesOf(ChatSessionsStore::decodeFile(fileBytes(path))),
             QStringList{QStringLiteral("exchange")});
    QTRY_COMPARE(f.store->failedWriteCount(), 0);
}

#include "tst_chat_store.moc"
