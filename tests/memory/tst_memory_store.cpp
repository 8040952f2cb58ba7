#include "ManualMemoryStoreClock.h"
#include "memory/MemoryStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <sys/stat.h>
#include <thread>

using Event = MemoryEngine::ObserveEvent;

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Waits without running the event loop: what happens meanwhile happens on another thread.
template <typename Predicate> bool waitOffMainThread(Predicate predicate)
{
    for (int i = 0; i < 1000; ++i) {
        if (predicate())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2)); // between looks at the condition
    }
    return predicate();
}

QMap<QString, MemoryRule> byPattern(const QList<MemoryRule>& rules)
{
    QMap<QString, MemoryRule> out;
    for (const MemoryRule& rule : rules)
        out.insert(rule.pattern, rule);
    return out;
}

MemoryRule serverRule(const QString& id, const QString& pattern, const QString& replacement,
                      const QDateTime& updated, std::optional<QDateTime> deleted = std::nullopt)
{
    return MemoryRule{id, pattern, replacement, 7, deleted, updated.addDays(-1), updated};
}

const QDateTime t0(QDate(2026, 3, 4), QTime(5, 6, 7, 890), Qt::UTC);

// What is at the rule file's path before the store writes it.
enum class AtPath { nothing, fileOthersRead, linkElsewhere };

// A desktop session's usual umask (022) while it lives.
struct UsualUmask {
    mode_t saved = ::umask(022);
    ~UsualUmask() { ::umask(saved); }
};

} // namespace

Q_DECLARE_METATYPE(AtPath)

class TestMemoryStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void writtenFileReadsBackEqual();
    void ruleFileAndItsFolderArePrivate_data();
    void ruleFileAndItsFolderArePrivate();
    void burstOfChangesWritesOnceOffTheMainThread();
    void uncountedEditsWriteNothing();
    void flushNowReplacesArmedWrite();
    void setLastSyncAtAloneRewritesFile();
    void readingFiles_data();
    void readingFiles();
    void unreadableFileIsSetAsideNotOverwritten();
    void flushWriteFailureIsLogged();
    void failedWriteIsTriedAgainAfterAPause();
    void pipeAtThePathIsSetAsideUnread_data();
    void pipeAtThePathIsSetAsideUnread();
    void outsizedFileIsSetAsideUnread();
    void rulesTooLargeForTheFileLeaveItAsItWas();
    void unsyncedRulesAreLocalOldestFirst();
    void replaceLocalIDsKeepsServerRules();
    void mergeServerRules();
    void resetDeletesFileKeepsLastSync();
    void userIdStaysOneFileName_data();
    void userIdStaysOneFileName();
    void flushDuringDebouncedWriteLeavesNewestOnDisk();
    void changeDuringFlushIsWrittenLater();

private:
    QTemporaryDir m_dir;
    QString path(const QString& name = QStringLiteral("memory_u1.json")) const
    {
        return m_dir.filePath(name);
    }
};

void TestMemoryStore::init()
{
    QVERIFY(m_dir.isValid());
    for (const QString& entry : QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(m_dir.filePath(entry));
}

void TestMemoryStore::writtenFileReadsBackEqual()
{
    ManualMemoryStoreClock clock;
    MemoryStore store(path(), 2, clock);
    QCOMPARE(store.observe("I love open ai", "I love OpenAI"), Event::pending);
    QCOMPARE(store.observe("I love open ai", "I love OpenAI"), Event::learned);
    QCOMPARE(store.observe("今天见张三了", "今天见张珊了"), Event::pending);
    store.mergeServerRules({serverRule("srv-1", "gpt", "GPT", t0)});
    store.setLastSyncAt(t0);
    store.flushNow();

    const QJsonObject root = QJsonDocument::fromJson(readFile(path())).object();
    QCOMPARE(root.keys(), (QStringList{"lastSyncAt", "pending", "rules", "version"}));
    QCOMPARE(root.value("version").toInt(), 1);
    QCOMPARE(root.value("lastSyncAt").toString(), QStringLiteral("2026-03-04T05:06:07.890Z"));

    MemoryStore loaded(path(), 2, clock);
    QCOMPARE(byPattern(loaded.allRules()), byPattern(store.allRules()));
    QCOMPARE(loaded.lastSyncAt(), std::optional<QDateTime>(t0));
    QCOMPARE(loaded.allRules().size(), 2);
    // The pending count survives: one more sighting learns.
    QCOMPARE(loaded.observe("我和张三", "我和张珊"), Event::learned);
    QCOMPARE(loaded.apply("gpt and open ai"), QStringLiteral("GPT and OpenAI"));
}

void TestMemoryStore::ruleFileAndItsFolderArePrivate_data()
{
    QTest::addColumn<AtPath>("before");
    QTest::newRow("nothing yet") << AtPath::nothing;
    QTest::newRow("a file left open by an earlier version") << AtPath::fileOthersRead;
    QTest::newRow("a link to a file elsewhere") << AtPath::linkElsewhere;
}

void TestMemoryStore::ruleFileAndItsFolderArePrivate()
{
    QFETCH(AtPath, before);
    const auto modeOf = [](const QString& p) {
        struct stat info = {};
        return ::stat(QFile::encodeName(p).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
    };
    const UsualUmask umask;
    ManualMemoryStoreClock clock;
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("data/Kova"));
    const QString file = folder + QStringLiteral("/memory_u1.json");
    // A rule file of the user's outside the folder, which a link at the path may point to.
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere.json"));
    const QByteArray elsewhereBytes = MemoryStore::encodeSnapshot({});
    writeFile(elsewhere, elsewhereBytes);
    switch (before) {
    case AtPath::nothing:
        break;
    case AtPath::fileOthersRead:
        writeFile(file, MemoryStore::encodeSnapshot({}));
        QCOMPARE(modeOf(folder), mode_t(0755));
        break;
    case AtPath::linkElsewhere:
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::link(elsewhere, file));
        break;
    }
    {
        MemoryStore store(file, 2, clock);
        store.mergeServerRules({serverRule("srv-1", "gpt", "GPT", t0)});
        store.flushNow();
        QCOMPARE(store.writeCount(), 1);
    }
    QCOMPARE(modeOf(folder), mode_t(0700));
    QVERIFY(!QFileInfo(file).isSymLink());
    QCOMPARE(modeOf(file), mode_t(0600));
    QCOMPARE(MemoryStore::decodeSnapshot(readFile(file)).rules.size(), 1);
    // What a link pointed to is as it was.
    QCOMPARE(readFile(elsewhere), elsewhereBytes);
    QCOMPARE(modeOf(elsewhere), mode_t(0644));
}

void TestMemoryStore::burstOfChangesWritesOnceOffTheMainThread()
{
    ManualMemoryStoreClock clock;
    MemoryStore store(path(), 2, clock);
    QCOMPARE(store.observe("I love open ai", "I love OpenAI"), Event::pending);
    clock.advance(100);
    QCOMPARE(store.observe("I love open ai", "I love OpenAI"), Event::learned);
    clock.advance(199);
    clock.settle();
    QCOMPARE(store.writeCount(), 0);
    QVERIFY(!QFile::exists(path()));
    clock.advance(1);
    // No event loop runs here: the write happens on the store's own worker.
    QVERIFY(waitOffMainThread([&] { return store.writeCount() == 1; }));
    QVERIFY(!store.writePending()); // nothing left that could write again
    QCOMPARE(MemoryStore::decodeSnapshot(readFile(path())).rules.size(), 1);
}

void TestMemoryStore::uncountedEditsWriteNothing()
{
    ManualMemoryStoreClock clock;
    MemoryStore store(path(), 2, clock);
    QCOMPARE(store.observe("same", "same"), Event::noChange);
    QCOMPARE(store.observe("thanks", "thanks Best regards"), Event::noLearn);
    QVERIFY(!store.forgetRule("nothing"));
    QVERIFY(!store.writePending());
    QCOMPARE(store.writeCount(), 0);
}

void TestMemoryStore::flushNowReplacesArmedWrite()
{
    ManualMemoryStoreClock clock;
    MemoryStore store(path(), 1, clock);
    QCOMPARE(store.observe("I love open ai", "I love OpenAI"), Event::learned);
    QVERIFY(store.writePending());
    store.flushNow();
    QCOMPARE(store.writeCount(), 1);
    QVERIFY(!store.writePending()); // nothing left that could write again
    QCOMPARE(MemoryStore::decodeSnapshot(readFile(path())).rules.size(), 1);
}

void TestMemoryStore::setLastSyncAtAloneRewritesFile()
{
    ManualMemoryStoreClock clock;
    MemoryStore store(path(), 1, clock);
    store.observe("I love open ai", "I love OpenAI");
    store.flushNow();
    const auto rulesBefore = MemoryStore::decodeSnapshot(readFile(path())).rules;
    store.setLastSyncAt(t0);
    clock.advance(200);
    QVERIFY(waitOffMainThread([&] { return store.writeCount() == 2; }));
    const auto snapshot = MemoryStore::decodeSnapshot(readFile(path()));
    QCOMPARE(snapshot.rules, rulesBefore);
    QCOMPARE(snapshot.lastSyncAt, std::optional<QDateTime>(t0));
}

void TestMemoryStore::readingFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QStringList>("patterns");
    QTest::addColumn<int>("pendingExpansions");

    const QByteArray rule = R"({"id":"srv","pattern":"gpt","replacement":"GPT","hits":2,
        "createdAt":"2026-01-01T00:00:00Z","updatedAt":"2026-01-02T00:00:00.5Z"})";
    const QByteArray good = R"({"id":"srv","pattern":"gpt","replacement":"GPT","hits":2,
        "createdAt":"2026-01-01T00:00:00Z","updatedAt":"2026-01-02T00:00:00.500Z","extra":true})";
    auto file = [](const QByteArray& rules, const QByteArray& rest = R"("pending":[],"version":1)") {
        return "{\"rules\":[" + rules + "]," + rest + "}";
    };
    QTest::newRow("dates without fraction, unknown members")
        << file(good, R"("pending":[],"version":2,"future":{})") << true << QStringList{"gpt"} << 0;
    QTest::newRow("deletedAt null is live")
        << file(QByteArray(good).replace("\"hits\"", "\"deletedAt\":null,\"hits\"")) << true
        << QStringList{"gpt"} << 0;
    QTest::newRow("deleted rule is skipped")
        << file(QByteArray(good).replace("\"hits\"", "\"deletedAt\":\"2026-01-03T00:00:00.000Z\",\"hits\""))
        << true << QStringList{} << 0;
    QTest::newRow("expansions of the wrong length are dropped")
        << file("", R"("pending":[{"count":1,"expansions":[["a"],["张三","张珊"],["a","b","c"]],
            "rawA":"三","rawB":"珊"}],"version":1)")
        << true << QStringList{} << 1;
    QTest::newRow("two digits of fraction") << file(rule) << false << QStringList{} << 0;
    QTest::newRow("date as a number")
        << file(QByteArray(good).replace("\"2026-01-01T00:00:00Z\"", "1767225600")) << false << QStringList{}
        << 0;
    QTest::newRow("bare date") << file(QByteArray(good).replace("2026-01-01T00:00:00Z", "2026-01-01"))
                               << false << QStringList{} << 0;
    QTest::newRow("hits as text") << file(QByteArray(good).replace("\"hits\":2", "\"hits\":\"2\"")) << false
                                  << QStringList{} << 0;
    QTest::newRow("no hits") << file(QByteArray(good).replace("\"hits\":2,", "")) << false << QStringList{}
                             << 0;
    QTest::newRow("no pending") << file(good, R"("version":1)") << false << QStringList{} << 0;
    QTest::newRow("expansion holding a number")
        << file("", R"("pending":[{"count":1,"expansions":[[1,"b"]],"rawA":"a","rawB":"b"}],"version":1)")
        << false << QStringList{} << 0;
    QTest::newRow("malformed json") << QByteArray("{\"rules\":[") << false << QStringList{} << 0;
}

void TestMemoryStore::readingFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, readable);
    QFETCH(QStringList, patterns);
    QFETCH(int, pendingExpansions);
    writeFile(path(), content);
    if (!readable)
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^\\[MemoryStore\\] Failed to load .*memory_u1"));
    if (readable)
        QTest::failOnWarning(QRegularExpression("."));
    else
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^\\[MemoryStore\\] Unreadable rule file set aside"));
    MemoryStore store(path(), 2);
    QStringList loaded;
    for (const MemoryRule& rule : store.allRules())
        loaded.append(rule.pattern);
    QCOMPARE(loaded, patterns);
    QCOMPARE(store.setAsidePath().isEmpty(), readable);
    int expansions = 0;
    store.flushNow();
    for (const auto& entry : MemoryStore::decodeSnapshot(readFile(path())).pending)
        expansions += entry.expansions.size();
    QCOMPARE(expansions, pendingExpansions);
}

void TestMemoryStore::unreadableFileIsSetAsideNotOverwritten()
{
    const QByteArray broken = "{\"rules\": [], \"version\": 1}"; // no "pending"
    writeFile(path(), broken);
    // Readable by everybody, as an older version may have left it.
    QVERIFY(QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ReadGroup | QFileDevice::ReadOther));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[MemoryStore\\] Failed to load"));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^\\[MemoryStore\\] Unreadable rule file set aside"));
    {
        MemoryStore store(path(), 1);
        QVERIFY(store.allRules().isEmpty());
        QCOMPARE(store.setAsidePath(), path() + ".unreadable");
        // The copy kept is the user's alone.
        QCOMPARE(QFileInfo(store.setAsidePath()).permissions() &
                     (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());
        store.observe("I love open ai", "I love OpenAI");
        store.flushNow();
    }
    QCOMPARE(readFile(path() + ".unreadable"), broken);
    QCOMPARE(MemoryStore::decodeSnapshot(readFile(path())).rules.size(), 1);

    // A second broken file does not replace the first one set aside.
    writeFile(path(), "not json");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[MemoryStore\\] Failed to load"));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^\\[MemoryStore\\] Unreadable rule file set aside"));
    MemoryStore again(path(), 1);
    QCOMPARE(again.setAsidePath(), path() + ".unreadable-1");
    QCOMPARE(readFile(path() + ".unreadable"), broken);
    QCOMPARE(readFile(path() + ".unreadable-1"), QByteArray("not json"));
}

void TestMemoryStore::flushWriteFailureIsLogged()
{
    writeFile(path("blocker"), "a file where the folder should be");
    MemoryStore store(path("blocker/memory_u1.json"), 1);
    store.observe("I love open ai", "I love OpenAI");
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^\\[MemoryStore\\] Write failed: cannot create the folder "
                                            ".*blocker$"));
    store.flushNow();
    QCOMPARE(store.writeCount(), 0);
}

void TestMemoryStore::failedWriteIsTriedAgainAfterAPause()
{
    ManualMemoryStoreClock clock;
    MemoryStore store(path(), 1, clock);
    std::atomic_int tries = 0;
    store.setBeforeWriteHookForTesting([&] { ++tries; });
    // A folder in the file's place: no write goes through, whoever runs the test.
    QVERIFY(QDir().mkdir(path()));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[MemoryStore\\] Write failed"));
    store.observe("I love open ai", "I love OpenAI");
    clock.advance(MemoryStore::writeDelayMs);
    // The failed write is armed again, for after the pause, and not tried before it.
    QVERIFY(waitOffMainThread([&] { return tries == 1 && store.writePending(); }));
    clock.advance(MemoryStore::retryFirstDelayMs - 1);
    clock.settle();
    QCOMPARE(tries.load(), 1);
    QCOMPARE(store.writeCount(), 0);
    QVERIFY(QDir().rmdir(path()));
    clock.advance(1);
    QVERIFY(waitOffMainThread([&] { return store.writeCount() == 1; }));
    QVERIFY(!store.writePending());
    MemoryStore loaded(path(), 1, clock);
    QCOMPARE(loaded.allRules().size(), 1);
}

namespace {

// What is at the rule file's path at the start.
enum class PipeAt { path, linkTarget };

bool isPipe(const QString& path)
{
    struct stat info = {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
}

} // namespace

Q_DECLARE_METATYPE(PipeAt)

void TestMemoryStore::pipeAtThePathIsSetAsideUnread_data()
{
    QTest::addColumn<PipeAt>("pipeAt");
    QTest::newRow("a named pipe") << PipeAt::path;
    QTest::newRow("a link to a named pipe") << PipeAt::linkTarget;
}

void TestMemoryStore::pipeAtThePathIsSetAsideUnread()
{
    QFETCH(PipeAt, pipeAt);
    const QString pipe = pipeAt == PipeAt::path ? path() : path("elsewhere");
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
    if (pipeAt == PipeAt::linkTarget)
        QVERIFY(QFile::link(pipe, path()));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[MemoryStore\\] Failed to load"));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^\\[MemoryStore\\] Unreadable rule file set aside"));
    ManualMemoryStoreClock clock;
    MemoryStore store(path(), 1, clock); // no writer ever comes: the start must not wait for one
    QCOMPARE(store.setAsidePath(), path() + ".unreadable");
    QCOMPARE(QFileInfo(store.setAsidePath()).isSymLink(), pipeAt == PipeAt::linkTarget);
    QVERIFY(isPipe(pipe == path() ? store.setAsidePath() : pipe));
    store.observe("I love open ai", "I love OpenAI");
    store.flushNow();
    QCOMPARE(store.writeCount(), 1);
    QVERIFY(!QFileInfo(path()).isSymLink());
    QCOMPARE(MemoryStore(path(), 1, clock).allRules().size(), 1);
}

void TestMemoryStore::outsizedFileIsSetAsideUnread()
{
    // Exactly at the limit: read.
    QByteArray atLimit = R"({"pending":[],"rules":[],"version":1,"lastSyncAt":"2026-03-04T05:06:07.890Z"})";
    atLimit.append(QByteArray(MemoryStore::maxFileBytes - atLimit.size(), ' '));
    writeFile(path(), atLimit);
    {
        QTest::failOnWarning(QRegularExpression("."));
        MemoryStore store(path(), 1);
        QCOMPARE(store.lastSyncAt(), std::optional<QDateTime>(t0));
    }
    // One byte more, and a 1 GiB file (sparse: nothing real to read): set aside as they are,
    // judged by their size.
    for (const qint64 size : {MemoryStore::maxFileBytes + 1, qint64(1) << 30}) {
        QFile::remove(path());
        QFile::remove(path() + ".unreadable");
        QFile file(path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(size));
        file.close();
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral("^\\[MemoryStore\\] Failed to load .*: The file holds "
                                              "%1 bytes, more than the %2 a rule file may hold$")
                                   .arg(size)
                                   .arg(MemoryStore::maxFileBytes)));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^\\[MemoryStore\\] Unreadable rule file set aside"));
        MemoryStore store(path(), 1);
        QVERIFY(store.allRules().isEmpty());
        QCOMPARE(QFileInfo(store.setAsidePath()).size(), size);
        QVERIFY(!QFile::exists(path()));
    }
}

void TestMemoryStore::rulesTooLargeForTheFileLeaveItAsItWas()
{
    MemoryStore store(path(), 1);
    store.observe("I love open ai", "I love OpenAI");
    store.flushNow();
    const QByteArray small = readFile(path());
    QList<MemoryRule> huge;
    for (int i = 0; i * (1 << 20) <= MemoryStore::maxFileBytes; ++i)
        huge.append(serverRule(QStringLiteral("srv-%1").arg(i), QStringLiteral("p%1").arg(i),
                               QString(1 << 20, u'x'), t0));
    store.mergeServerRules(huge);
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^\\[MemoryStore\\] Write failed: the rules take \\d+ "
                                            "bytes, more than the \\d+ a rule file may hold"));
    store.flushNow();
    QCOMPARE(readFile(path()), small);
    // Below the limit again, the file follows.
    QVERIFY(store.forgetRule("p0") && store.forgetRule("p1"));
    store.flushNow();
    QCOMPARE(MemoryStore::decodeSnapshot(readFile(path())).rules.size(), huge.size() - 1);
}

void TestMemoryStore::unsyncedRulesAreLocalOldestFirst()
{
    MemoryStore store(path(), 1);
    MemoryRule newer = MemoryRule::newLocal("b", "B", 0, t0.addSecs(10));
    MemoryRule older = MemoryRule::newLocal("a", "A", 0, t0);
    store.mergeServerRules({newer, older, serverRule("srv-9", "c", "C", t0.addSecs(-5))});
    const auto unsynced = store.unsyncedRules();
    QCOMPARE(unsynced.size(), 2);
    QCOMPARE(unsynced.at(0), older);
    QCOMPARE(unsynced.at(1), newer);
}

void TestMemoryStore::replaceLocalIDsKeepsServerRules()
{
    ManualMemoryStoreClock clock;
    MemoryStore store(path(), 1, clock);
    const MemoryRule local = MemoryRule::newLocal("a", "A", 0, t0);
    const MemoryRule confirmed = serverRule("srv-1", "b", "B", t0);
    store.mergeServerRules({local, confirmed});
    store.flushNow();
    const int writes = store.writeCount();
    store.replaceLocalIDs(
        {{"a", "srv-2", t0.addSecs(60)}, {"b", "srv-3", t0.addSecs(60)}, {"zz", "srv-4", t0}});
    const auto rules = byPattern(store.allRules());
    QCOMPARE(rules.value("a").id, QStringLiteral("srv-2"));
    QCOMPARE(rules.value("a").updatedAt, t0.addSecs(60));
    QCOMPARE(rules.value("a").createdAt, local.createdAt);
    QCOMPARE(rules.value("b"), confirmed);
    // Even a list that changes nothing rewrites the file.
    store.replaceLocalIDs({});
    clock.advance(200);
    QVERIFY(waitOffMainThread([&] { return store.writeCount() == writes + 1; }));
}

void TestMemoryStore::mergeServerRules()
{
    MemoryStore store(path(), 1);
    store.observe("I love open ai", "I love OpenAI");
    const MemoryRule local = store.allRules().first();
    // A tombstone of an unknown pattern changes nothing.
    store.mergeServerRules({serverRule("srv-0", "nope", "x", t0, t0)});
    QCOMPARE(store.allRules(), QList<MemoryRule>{local});
    // The service wins over a newer local rule of the same pattern.
    const MemoryRule older = serverRule("srv-1", "open ai", "Open AI", local.updatedAt.addYears(-1));
    store.mergeServerRules({older});
    QCOMPARE(store.allRules(), QList<MemoryRule>{older});
    QCOMPARE(store.apply("use open ai"), QStringLiteral("use Open AI"));
    // A live rule, then its tombstone: nothing left.
    store.mergeServerRules(
        {serverRule("srv-2", "gpt", "GPT", t0), serverRule("srv-2", "gpt", "GPT", t0, t0)});
    QVERIFY(!byPattern(store.allRules()).contains("gpt"));
    // "Deleted at the distant past" means never deleted, also after the file is read back.
    store.mergeServerRules({serverRule("srv-3", "kube", "Kube", t0, MemoryDate::distantPast())});
    store.flushNow();
    MemoryStore loaded(path(), 1);
    QVERIFY(byPattern(loaded.allRules()).contains("kube"));
    QCOMPARE(loaded.apply("kube ctl"), QStringLiteral("Kube ctl"));
}

void TestMemoryStore::resetDeletesFileKeepsLastSync()
{
    ManualMemoryStoreClock clock;
    MemoryStore store(path(), 1, clock);
    store.observe("I love open ai", "I love OpenAI");
    store.setLastSyncAt(t0);
    store.flushNow();
    QVERIFY(QFile::exists(path()));
    store.observe("use Kubernets now", "use Kubernetes now"); // armed, then dropped by reset
    store.reset();
    QVERIFY(!QFile::exists(path()));
    QVERIFY(store.allRules().isEmpty());
    QVERIFY(!store.writePending());
    store.observe("I love open ai", "I love OpenAI");
    clock.advance(200);
    QVERIFY(waitOffMainThread([&] { return QFile::exists(path()); }));
    QCOMPARE(MemoryStore::decodeSnapshot(readFile(path())).lastSyncAt, std::optional<QDateTime>(t0));
}

void TestMemoryStore::userIdStaysOneFileName_data()
{
    QTest::addColumn<QString>("userId");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("plain") << "user-42"
                           << "memory_user-42.json";
    QTest::newRow("slash") << "a/b"
                           << "memory_a%2Fb.json";
    QTest::newRow("parent folder") << "../../etc/x"
                                   << "memory_..%2F..%2Fetc%2Fx.json";
    QTest::newRow("percent kept distinct") << "a%2Fb"
                                           << "memory_a%252Fb.json";
    QTest::newRow("lone dots") << ".."
                               << "memory_...json";
}

void TestMemoryStore::userIdStaysOneFileName()
{
    QFETCH(QString, userId);
    QFETCH(QString, fileName);
    const QString url = MemoryStore::defaultStoreURL(userId);
    QCOMPARE(QFileInfo(url).fileName(), fileName);
    QCOMPARE(QFileInfo(url).absolutePath(), QFileInfo(MemoryStore::memoryDir()).absoluteFilePath());
    {
        MemoryStore store(url, 1);
        store.observe("I love open ai", "I love OpenAI");
        store.flushNow();
    }
    QVERIFY(QFile::exists(MemoryStore::memoryDir() + "/" + fileName));
    QCOMPARE(QDir(MemoryStore::memoryDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{});
    QVERIFY(QFile::remove(url));
}

// A debounced write that took its snapshot before a flush must not land after the flush.
void TestMemoryStore::flushDuringDebouncedWriteLeavesNewestOnDisk()
{
    ManualMemoryStoreClock clock;
    MemoryStore store(path(), 1, clock);
    std::atomic_bool workerHolding = false;
    std::atomic_bool release = false;
    store.setBeforeWriteHookForTesting([&] {
        // Hold the first write (the worker's) until the flush has been started.
        if (!workerHolding.exchange(true))
            waitOffMainThread([&] { return release.load(); });
    });
    store.observe("I love open ai", "I love OpenAI");
    clock.advance(200);
    QVERIFY(waitOffMainThread([&] { return workerHolding.load(); }));
    store.setLastSyncAt(t0); // newer than what the worker is about to write
    std::thread flusher([&] { store.flushNow(); });
    // Lets the flush start and wait behind the held write; nothing shows that it has: a fixed wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release = true;
    flusher.join();
    QCOMPARE(MemoryStore::decodeSnapshot(readFile(path())).lastSyncAt, std::optional<QDateTime>(t0));
}

// A change that comes in while a flush is writing gets its own write.
void TestMemoryStore::changeDuringFlushIsWrittenLater()
{
    ManualMemoryStoreClock clock;
    MemoryStore store(path(), 1, clock);
    bool once = true;
    store.setBeforeWriteHookForTesting([&] {
        if (std::exchange(once, false))
            std::thread([&] { store.setLastSyncAt(t0); }).join();
    });
    store.observe("I love open ai", "I love OpenAI");
    store.flushNow();
    QCOMPARE(MemoryStore::decodeSnapshot(readFile(path())).lastSyncAt, std::nullopt);
    QVERIFY(store.writePending());
    clock.advance(200);
    QVERIFY(waitOffMainThread([&] { return store.writeCount() == 2; }));
    QCOMPARE(MemoryStore::decodeSnapshot(readFile(path())).lastSyncAt, std::optional<QDateTime>(t0));
}

QTEST_GUILESS_MAIN(TestMemoryStore)
#include "tst_memory_store.moc"
