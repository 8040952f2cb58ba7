#include "ManualClock.h"
#include "platform/AfterFirstWindow.h"
#include "platform/CancellationToken.h"
#include "platform/Clock.h"
#include "platform/PrivateFiles.h"
#include "platform/SerialQueue.h"
#include "platform/SystemClock.h"
#include "platform/UserDefaults.h"

#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(std::optional<QByteArray>)

// What is at the path before it is replaced.
enum class AtPath { nothing, fileOthersRead, linkElsewhere };
Q_DECLARE_METATYPE(AtPath)

namespace {

mode_t modeOf(const QString& path)
{
    struct stat info = {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The usual umask of a desktop session, which lets everybody read new files.
struct UsualUmask {
    mode_t saved = ::umask(022);
    ~UsualUmask() { ::umask(saved); }
};

} // namespace

class TestInfrastructure : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void manualClockFiresTimersInOrder();
    void sleepEndsAfterItsDelay();
    void sleepThrowsWhenCancelledMeanwhileOrBefore_data();
    void sleepThrowsWhenCancelledMeanwhileOrBefore();
    void exactTimerFiresAtItsTimeNeverEarly_data();
    void exactTimerFiresAtItsTimeNeverEarly();
    void linkedTokenFollowsEitherAndNotBack();
    void onCancelRunsOnceAndAtOnceWhenAlreadyCancelled();
    void serialQueueRunsInOrderOffTheCallingThread();
    void startupWorkWaitsWhileHeldAndRunsInOrder();
    void userDefaultsKeepTypesAcrossReload();
    void userDefaultsSetAsideUnreadableFile_data();
    void userDefaultsSetAsideUnreadableFile();
    void userDefaultsWriteNoFileOthersCanRead();
    void userDefaultsTellAFailedSaveOnce();
    void userDefaultsTellAFailureAgainAfterASave();
    void userDefaultsLeaveWhatTheirPathLeadsTo_data();
    void userDefaultsLeaveWhatTheirPathLeadsTo();
    void userDefaultsWriteNoFileTheyWouldNotRead_data();
    void userDefaultsWriteNoFileTheyWouldNotRead();
    void userDefaultsArePrivateWhateverTheUmask_data();
    void userDefaultsArePrivateWhateverTheUmask();
    void privateFilesLeaveLinksAndOthersFilesAlone();
    void privateFilesKeepUnreadableContentsAside_data();
    void privateFilesKeepUnreadableContentsAside();
    void privateFilesCannotKeepAsideWhereTheFolderIsAFile();
    void privateFilesSetAnUnreadableFileAside_data();
    void privateFilesSetAnUnreadableFileAside();
    void privateFilesSetWhatIsNoFileAsideUnopened_data();
    void privateFilesSetWhatIsNoFileAsideUnopened();
    void privateFilesLeaveWhatCannotBeSetAside_data();
    void privateFilesLeaveWhatCannotBeSetAside();
    void privateFilesReplaceAFileWhole_data();
    void privateFilesReplaceAFileWhole();
};

void TestInfrastructure::manualClockFiresTimersInOrder()
{
    ManualClock clock;
    QObject context;
    QStringList fired;
    auto a = clock.singleShot(300ms, &context, [&] { fired << QStringLiteral("a300"); });
    auto b =
        clock.repeating(100ms, &context, [&] { fired << QStringLiteral("b%1").arg(clock.monotonicMs()); });
    auto c = clock.singleShot(50ms, &context, [&] { fired << QStringLiteral("c50"); });
    c.reset(); // destroyed timers never fire
    clock.advance(250ms);
    QCOMPARE(fired, (QStringList{"b100", "b200"}));
    clock.advance(60ms);
    QCOMPARE(fired, (QStringList{"b100", "b200", "a300", "b300"})); // ties fire in the order started
    QCOMPARE(clock.monotonicMs(), 310);
    QCOMPARE(clock.now(), QDateTime(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC).addMSecs(310));
}

void TestInfrastructure::sleepEndsAfterItsDelay()
{
    ManualClock clock;
    bool done = false;
    auto task = [](ManualClock& clock, bool& done) -> QCoro::Task<void> {
        co_await cancellableSleep(clock, 600ms);
        done = true;
    }(clock, done);
    clock.advance(599ms);
    QVERIFY(!done);
    clock.advance(1ms);
    QVERIFY(done);
}

void TestInfrastructure::sleepThrowsWhenCancelledMeanwhileOrBefore_data()
{
    QTest::addColumn<bool>("before");
    QTest::addColumn<bool>("byClock");
    QTest::newRow("token, meanwhile") << false << false;
    QTest::newRow("token, before") << true << false;
    // The quit path ends every sleep on the clock.
    QTest::newRow("clock, meanwhile") << false << true;
    QTest::newRow("clock, before") << true << true;
}

void TestInfrastructure::sleepThrowsWhenCancelledMeanwhileOrBefore()
{
    QFETCH(bool, before);
    QFETCH(bool, byClock);
    ManualClock clock;
    CancellationToken token;
    const auto cancel = [&] { byClock ? clock.cancelSleeps() : token.cancel(); };
    if (before)
        cancel();
    int outcome = 0; // 1 finished, 2 cancelled
    auto task = [](ManualClock& clock, CancellationToken token, int& outcome) -> QCoro::Task<void> {
        try {
            co_await cancellableSleep(clock, 5000ms, token);
            outcome = 1;
        } catch (const CancellationError&) {
            outcome = 2;
        }
    }(clock, token, outcome);
    if (!before) {
        clock.advance(1000ms);
        QCOMPARE(outcome, 0);
        cancel();
    }
    QCOMPARE(outcome, 2);
    QCOMPARE(clock.activeTimerCount(), 0);
    clock.advance(10000ms);
    QCOMPARE(outcome, 2);
}

void TestInfrastructure::exactTimerFiresAtItsTimeNeverEarly_data()
{
    QTest::addColumn<bool>("singleShot");
    // Started again before it fired: due from the second start only.
    QTest::addColumn<bool>("startedAgain");
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<int>("firings"); // waited for, and no more after a pause
    QTest::newRow("single shot") << true << false << false << 1;
    QTest::newRow("single shot, started again") << true << true << false << 1;
    QTest::newRow("single shot, stopped") << true << false << true << 0;
    QTest::newRow("repeating") << false << false << false << 3;
    QTest::newRow("repeating, stopped") << false << false << true << 0;
}

void TestInfrastructure::exactTimerFiresAtItsTimeNeverEarly()
{
    QFETCH(bool, singleShot);
    QFETCH(bool, startedAgain);
    QFETCH(bool, stopped);
    QFETCH(int, firings);
    // Long beside the wait before a second start, so that a loaded machine cannot fire it first.
    constexpr auto interval = 100ms;
    SystemClock clock;
    auto timer = clock.createTimer();
    timer->setSingleShot(singleShot);
    timer->setAccuracy(Timer::Accuracy::exact);
    QElapsedTimer sinceStart;
    QList<qint64> firedAtNs;
    QObject::connect(timer.get(), &Timer::timeout, [&] { firedAtNs << sinceStart.nsecsElapsed(); });
    sinceStart.start();
    timer->start(interval);
    if (startedAgain) {
        // Some time passes before the second start: a fixed wait, the time itself is the point.
        QTest::qWait(10);
        QVERIFY(firedAtNs.isEmpty());
        sinceStart.restart();
        timer->start(interval);
    }
    QVERIFY(timer->isActive());
    if (stopped) {
        timer->stop();
        QVERIFY(!timer->isActive());
    }
    if (firings > 0)
        QTRY_COMPARE(firedAtNs.size(), firings);
    if (singleShot || stopped) {
        QTest::qWait(3 * interval.count()); // nothing more comes: a fixed wait, as nothing is to happen
        QCOMPARE(firedAtNs.size(), firings);
        QVERIFY(!timer->isActive());
    }
    for (qsizetype i = 0; i < firedAtNs.size(); ++i)
        QVERIFY2(firedAtNs[i] >= (i + 1) * std::chrono::nanoseconds(interval).count(),
                 qPrintable(QStringLiteral("firing %1 came %2 ns after the start").arg(i).arg(firedAtNs[i])));
}

void TestInfrastructure::linkedTokenFollowsEitherAndNotBack()
{
    for (int which : {0, 1}) {
        CancellationToken a, b;
        const CancellationToken linked = a.linkedWith(b);
        QVERIFY(!linked.isCancelled());
        (which == 0 ? a : b).cancel();
        QVERIFY(linked.isCancelled());
    }
    CancellationToken a, b;
    a.cancel();
    QVERIFY(a.linkedWith(b).isCancelled()); // cancelled already
    CancellationToken c;
    c.linkedWith(b).cancel();
    QVERIFY(!c.isCancelled());
    QVERIFY(!b.isCancelled());
}

void TestInfrastructure::onCancelRunsOnceAndAtOnceWhenAlreadyCancelled()
{
    QObject context;
    CancellationToken token;
    CancellationToken copy = token;
    int calls = 0;
    token.onCancel(&context, [&] { ++calls; });
    copy.cancel();
    copy.cancel();
    QCOMPARE(calls, 1);
    QVERIFY(token.isCancelled());
    QVERIFY_THROWS_EXCEPTION(CancellationError, token.throwIfCancelled());
    token.onCancel(&context, [&] { ++calls; });
    QCOMPARE(calls, 2);
    QVERIFY(!CancellationToken::none().isCancelled());
}

void TestInfrastructure::startupWorkWaitsWhileHeldAndRunsInOrder()
{
    QStringList ran;
    QObject context;

    // Not held: the work runs from the event loop, not inside the call.
    AfterFirstWindow::run(&context, [&ran] { ran << QStringLiteral("free"); });
    QVERIFY(ran.isEmpty());
    QTRY_COMPARE(ran, QStringList{QStringLiteral("free")});
    ran.clear();

    // Held: nothing runs until the release, then all in the order asked; work whose context is
    // gone by then is dropped.
    AfterFirstWindow::hold();
    QVERIFY(AfterFirstWindow::isHeld());
    auto gone = std::make_unique<QObject>();
    AfterFirstWindow::run(&context, [&ran] { ran << QStringLiteral("first"); });
    AfterFirstWindow::run(gone.get(), [&ran] { ran << QStringLiteral("gone"); });
    AfterFirstWindow::run(&context, [&ran] { ran << QStringLiteral("second"); });
    gone.reset();
    // Nothing may run while held: a fixed wait, as nothing is to happen.
    QTest::qWait(50);
    QVERIFY(ran.isEmpty());
    AfterFirstWindow::release();
    QVERIFY(!AfterFirstWindow::isHeld());
    QVERIFY(ran.isEmpty());
    QTRY_COMPARE(ran, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));

    // A second release runs nothing again.
    AfterFirstWindow::release();
    // Nothing is to happen: a fixed wait.
    QTest::qWait(20);
    QCOMPARE(ran, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
}

void TestInfrastructure::serialQueueRunsInOrderOffTheCallingThread()
{
    std::vector<int> order;
    std::atomic_bool offThread = true;
    const auto caller = std::this_thread::get_id();
    {
        SerialQueue queue(QStringLiteral("kova.test.io"));
        for (int i = 0; i < 100; ++i)
            queue.async([&, i] {
                if (std::this_thread::get_id() == caller)
                    offThread = false;
                order.push_back(i);
            });
        queue.waitUntilIdle();
        QCOMPARE(order.size(), size_t(100));
        int inside = -1;
        queue.sync([&] { queue.sync([&] { inside = 7; }); }); // nested sync must not deadlock
        QCOMPARE(inside, 7);
        queue.async([&] { order.push_back(1000); });
    } // the destructor runs what is still queued
    QCOMPARE(order.back(), 1000);
    QVERIFY(std::is_sorted(order.begin(), order.end()));
    QVERIFY(offThread);
}

void TestInfrastructure::userDefaultsKeepTypesAcrossReload()
{
    QTemporaryDir dir;
    const auto path = dir.filePath(QStringLiteral("Talvori/Talvori.json"));
    {
        UserDefaults defaults(path);
        defaults.setValue(QStringLiteral("show_floating_window"), false);
        defaults.setValue(QStringLiteral("keyboard_type"), QStringLiteral("windows"));
        defaults.setValue(QStringLiteral("count"), 42);
        defaults.setValue(QStringLiteral("ratio"), 0.25);
        defaults.setValue(QStringLiteral("shortcut_transcribe"), QByteArray("{\"keyCode\":59}\0x", 16));
        defaults.sync();
    }
    UserDefaults defaults(path);
    QCOMPARE(defaults.value(QStringLiteral("show_floating_window")).typeId(), QMetaType::Bool);
    QCOMPARE(defaults.boolValue(QStringLiteral("show_floating_window"), true), false);
    QCOMPARE(defaults.stringValue(QStringLiteral("keyboard_type")), QStringLiteral("windows"));
    QCOMPARE(defaults.value(QStringLiteral("count")).toLongLong(), 42);
    QCOMPARE(defaults.doubleValue(QStringLiteral("ratio")), 0.25);
    QCOMPARE(defaults.dataValue(QStringLiteral("shortcut_transcribe")),
             QByteArray("{\"keyCode\":59}\0x", 16));
    // A key of another type reads as missing.
    QCOMPARE(defaults.boolValue(QStringLiteral("keyboard_type"), true), true);
    QVERIFY(defaults.dataValue(QStringLiteral("keyboard_type")).isEmpty());
    defaults.remove(QStringLiteral("count"));
    QVERIFY(!defaults.contains(QStringLiteral("count")));
}

void TestInfrastructure::userDefaultsSetAsideUnreadableFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not JSON") << QByteArray("{ not json");
    // Well-formed, but far larger than preferences ever are: not read at all.
    QByteArray huge = "{\"a\": \"" + QByteArray(UserDefaults::maxFileBytes, 'x') + "\"}";
    QTest::newRow("over the size limit") << huge;
}

void TestInfrastructure::userDefaultsSetAsideUnreadableFile()
{
    QFETCH(QByteArray, content);
    const UsualUmask umask;
    QTemporaryDir dir;
    const auto path = dir.filePath(QStringLiteral("Talvori.json"));
    const auto other = dir.filePath(QStringLiteral("other.json"));
    for (const QString& name : {path, other}) {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QCOMPARE(modeOf(path), mode_t(0644));
    UserDefaults defaults(path);
    QVERIFY(!defaults.contains(QStringLiteral("a")));
    defaults.setValue(QStringLiteral("a"), true);
    defaults.sync();
    const auto entries = QDir(dir.path()).entryList({QStringLiteral("Talvori.json.unreadable*")});
    QCOMPARE(entries, QStringList{QStringLiteral("Talvori.json.unreadable")});
    const QString asidePath = dir.filePath(entries.first());
    QCOMPARE(defaults.setAsidePath(), asidePath);
    QFile aside(asidePath);
    QVERIFY(aside.open(QIODevice::ReadOnly));
    QCOMPARE(aside.size(), content.size());
    QVERIFY(aside.readAll() == content);
    // The copy kept for the user is theirs alone; the user's other files are untouched.
    QCOMPARE(modeOf(asidePath), mode_t(0600));
    QFile untouched(other);
    QVERIFY(untouched.open(QIODevice::ReadOnly));
    QVERIFY(untouched.readAll() == content);
    QCOMPARE(modeOf(other), mode_t(0644));
    QVERIFY(UserDefaults(path).boolValue(QStringLiteral("a")));
}

void TestInfrastructure::userDefaultsWriteNoFileOthersCanRead()
{
    // Every file that appears in the folder while the preferences are saved (the lock file, the
    // new file before it replaces the old) is looked at the moment it is made.
    const UsualUmask umask;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Talvori.json"));
    UserDefaults defaults(path);
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    QVERIFY(watch >= 0);
    QVERIFY(::inotify_add_watch(watch, QFile::encodeName(dir.path()).constData(), IN_CREATE) >= 0);
    std::atomic<bool> stop = false;
    QStringList seen;
    std::mutex seenLock;
    std::thread watcher([&] {
        alignas(inotify_event) char buffer[4096];
        while (!stop) {
            pollfd p{watch, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t n = ::read(watch, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + event->len);
                const QString name = dir.filePath(QFile::decodeName(event->name));
                struct stat info = {};
                if (::stat(QFile::encodeName(name).constData(), &info) == 0) {
                    std::lock_guard guard(seenLock);
                    seen << QStringLiteral("%1 %2")
                                .arg(QFileInfo(name).fileName())
                                .arg(info.st_mode & 0777, 0, 8);
                }
            }
        }
    });
    bool sawNewFile = false;
    for (int i = 0; i < 200 && !sawNewFile; ++i) {
        defaults.setValue(QStringLiteral("count"), i);
        // The write the preferences schedule themselves, as in the running program; the loop ends
        // as soon as the new file written beside the old one is seen, so each round waits only a
        // moment.
        QTest::qWait(1);
        QCoreApplication::processEvents();
        std::lock_guard guard(seenLock);
        sawNewFile = std::any_of(seen.begin(), seen.end(), [](const QString& s) {
            return s.startsWith(QLatin1String("Talvori.json."));
        });
    }
    stop = true;
    watcher.join();
    ::close(watch);
    QVERIFY2(sawNewFile, qPrintable(seen.join(u',')));
    for (const QString& entry : seen)
        QVERIFY2(entry.endsWith(QLatin1String(" 600")), qPrintable(entry));
    QCOMPARE(modeOf(path), mode_t(0600));
}

void TestInfrastructure::userDefaultsTellAFailedSaveOnce()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Talvori.json"));
    UserDefaults defaults(path);
    QSignalSpy failed(&defaults, &UserDefaults::saveFailed);
    defaults.setValue(QStringLiteral("a"), 1);
    defaults.sync();
    QCOMPARE(failed.count(), 0);
    // Nothing can be written there any more (a folder in its place stops root too).
    QVERIFY(QFile::remove(path));
    QVERIFY(QDir().mkdir(path));
    defaults.setValue(QStringLiteral("a"), 2);
    defaults.sync();
    QCOMPARE(failed.count(), 1);
    defaults.setValue(QStringLiteral("a"), 3);
    defaults.sync();
    QCOMPARE(failed.count(), 1);                                   // told once
    QCOMPARE(defaults.value(QStringLiteral("a")).toLongLong(), 3); // kept in memory
}

void TestInfrastructure::userDefaultsTellAFailureAgainAfterASave()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Talvori.json"));
    auto defaults = std::make_unique<UserDefaults>(path);
    QSignalSpy failed(defaults.get(), &UserDefaults::saveFailed);
    // A folder in its place stops root too; once it is gone again, saves go through.
    const auto blocked = [&](bool block) {
        return block ? QFile::remove(path) && QDir().mkdir(path) : QDir().rmdir(path);
    };
    QVERIFY(blocked(true));
    defaults->setValue(QStringLiteral("a"), 1);
    defaults->sync();
    QCOMPARE(failed.count(), 1);
    QVERIFY(blocked(false));
    defaults->setValue(QStringLiteral("a"), 2);
    defaults->sync();
    QCOMPARE(failed.count(), 1);
    QCOMPARE(UserDefaults(path).value(QStringLiteral("a")).toLongLong(), 2);
    QVERIFY(blocked(true));
    defaults->setValue(QStringLiteral("a"), 3);
    defaults->sync();
    QCOMPARE(failed.count(), 2); // a failure after a save is told again
    // The change that could not be saved is saved at the end, once it can be.
    QVERIFY(blocked(false));
    defaults.reset();
    QCOMPARE(failed.count(), 2);
    QCOMPARE(UserDefaults(path).value(QStringLiteral("a")).toLongLong(), 3);
}

namespace {

// What the preferences path leads to at the start.
enum class Leads { linkToFile, linkToEmptyFile, linkToDevice, pipe, linkToPipe };

// Makes `path` lead where `leads` says: a named pipe there, or a link to `elsewhere` (where a pipe
// is made for a link to one; a file there is the caller's) or to a device.
bool makePathLead(Leads leads, const QString& path, const QString& elsewhere)
{
    if ((leads == Leads::pipe || leads == Leads::linkToPipe) &&
        ::mkfifo(QFile::encodeName(leads == Leads::pipe ? path : elsewhere).constData(), 0644) != 0)
        return false;
    return leads == Leads::pipe ||
           QFile::link(leads == Leads::linkToDevice ? QStringLiteral("/dev/zero") : elsewhere, path);
}

bool isPipe(const QString& path, bool followLink)
{
    struct stat info = {};
    const QByteArray native = QFile::encodeName(path);
    return (followLink ? ::stat(native.constData(), &info) : ::lstat(native.constData(), &info)) == 0 &&
           S_ISFIFO(info.st_mode);
}

} // namespace

Q_DECLARE_METATYPE(Leads)

void TestInfrastructure::userDefaultsLeaveWhatTheirPathLeadsTo_data()
{
    QTest::addColumn<Leads>("leads");
    QTest::addColumn<bool>("read");     // the file's values are taken
    QTest::addColumn<bool>("setAside"); // what was at the path is kept aside, unopened
    QTest::newRow("a link to a file elsewhere") << Leads::linkToFile << true << false;
    QTest::newRow("a link to an empty file") << Leads::linkToEmptyFile << true << false;
    QTest::newRow("a link to a device") << Leads::linkToDevice << false << true;
    QTest::newRow("a named pipe") << Leads::pipe << false << true;
    QTest::newRow("a link to a named pipe") << Leads::linkToPipe << false << true;
}

void TestInfrastructure::userDefaultsLeaveWhatTheirPathLeadsTo()
{
    QFETCH(Leads, leads);
    QFETCH(bool, read);
    QFETCH(bool, setAside);
    const UsualUmask umask;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Talvori/Talvori.json"));
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    const QByteArray earlier =
        leads == Leads::linkToEmptyFile ? QByteArray() : QByteArray("{\"kept\": true}");
    if (leads == Leads::linkToFile || leads == Leads::linkToEmptyFile) {
        QFile file(elsewhere);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(earlier);
    }
    QVERIFY(makePathLead(leads, path, elsewhere));

    // Neither waits for a writer to the pipe nor reads the device without end.
    UserDefaults defaults(path);
    QCOMPARE(defaults.boolValue(QStringLiteral("kept")), read && !earlier.isEmpty());
    QCOMPARE(!defaults.setAsidePath().isEmpty(), setAside);
    defaults.setValue(QStringLiteral("new"), true);
    defaults.sync();

    // The path now holds a private file of its own with the values; what a link led to is as it was.
    QVERIFY(!QFileInfo(path).isSymLink());
    QCOMPARE(modeOf(path), mode_t(0600));
    UserDefaults reopened(path);
    QVERIFY(reopened.boolValue(QStringLiteral("new")));
    QCOMPARE(reopened.boolValue(QStringLiteral("kept")), read && !earlier.isEmpty());
    if (leads == Leads::linkToFile || leads == Leads::linkToEmptyFile) {
        QFile target(elsewhere);
        QVERIFY(target.open(QIODevice::ReadOnly));
        QCOMPARE(target.readAll(), earlier);
        QCOMPARE(modeOf(elsewhere), mode_t(0644));
    }
    if (leads == Leads::linkToPipe)
        QVERIFY(isPipe(elsewhere, false));
    if (setAside) // kept as it was: the pipe itself, or the link
        QCOMPARE(isPipe(defaults.setAsidePath(), false), leads == Leads::pipe);
}

void TestInfrastructure::userDefaultsWriteNoFileTheyWouldNotRead_data()
{
    QTest::addColumn<qint64>("beyondLimit"); // bytes the new file would have over the read limit
    QTest::addColumn<bool>("saved");
    QTest::newRow("exactly the read limit") << qint64(0) << true;
    QTest::newRow("one byte more") << qint64(1) << false;
}

void TestInfrastructure::userDefaultsWriteNoFileTheyWouldNotRead()
{
    QFETCH(qint64, beyondLimit);
    QFETCH(bool, saved);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Talvori.json"));
    const QString key = QStringLiteral("a");
    UserDefaults defaults(path);
    QSignalSpy failed(&defaults, &UserDefaults::saveFailed);
    defaults.setValue(key, QStringLiteral("x"));
    defaults.sync();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray lastGood = file.readAll();
    file.close();

    // The rest of the file is the same whatever the length of the value.
    const qint64 length = UserDefaults::maxFileBytes - (lastGood.size() - 1) + beyondLimit;
    const QString large(length, u'x');
    defaults.setValue(key, large);
    defaults.sync();
    QCOMPARE(failed.count(), saved ? 0 : 1);
    QCOMPARE(defaults.stringValue(key), large); // kept in memory either way
    if (saved) {
        QCOMPARE(QFileInfo(path).size(), UserDefaults::maxFileBytes);
    } else {
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll() == lastGood);
        file.close();
    }
    // The next start reads what is on disk: what was saved, or the last file that could be.
    const QString nextStart = dir.filePath(QStringLiteral("next-start.json"));
    QVERIFY(QFile::copy(path, nextStart));
    UserDefaults reopened(nextStart);
    QVERIFY(reopened.setAsidePath().isEmpty());
    QCOMPARE(reopened.stringValue(key).size(), saved ? length : 1);
}

void TestInfrastructure::userDefaultsArePrivateWhateverTheUmask_data()
{
    QTest::addColumn<std::optional<QByteArray>>("earlier"); // the file there before, if any
    QTest::addColumn<bool>("foreign");                      // the file belongs to another user
    const std::optional<QByteArray> readable("{\"kova_cached_user\": true}");
    QTest::newRow("nothing yet, parents missing") << std::optional<QByteArray>() << false;
    QTest::newRow("left open by an earlier version") << readable << false;
    QTest::newRow("unreadable file set aside") << std::optional<QByteArray>("{ not json") << false;
    QTest::newRow("another user's world-readable file") << readable << true;
}

void TestInfrastructure::userDefaultsArePrivateWhateverTheUmask()
{
    QFETCH(std::optional<QByteArray>, earlier);
    QFETCH(bool, foreign);
    if (foreign && ::geteuid() != 0)
        QSKIP("Only root can hand a file to somebody else");
    const UsualUmask umask;
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("config"));
    const QString folder = config + QStringLiteral("/Talvori");
    const QString path = folder + QStringLiteral("/Talvori.json");
    if (earlier) {
        QVERIFY(QDir().mkpath(folder));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(*earlier);
        file.close();
        QCOMPARE(modeOf(folder), mode_t(0755));
        QCOMPARE(modeOf(path), mode_t(0644));
    }
    if (foreign)
        QCOMPARE(::chown(QFile::encodeName(path).constData(), 4242, 4242), 0);
    UserDefaults defaults(path);
    // Already before anything is written (another user's file is not ours to change).
    QCOMPARE(modeOf(folder), mode_t(0700));
    if (!earlier) // the missing parents are made private too
        QCOMPARE(modeOf(config), mode_t(0700));
    QCOMPARE(modeOf(path), mode_t(foreign ? 0644 : 0600));
    // Every save replaces the file; each new one is private too.
    for (const QString& phone : {QStringLiteral("13800138000"), QStringLiteral("13900139000")}) {
        defaults.setValue(QStringLiteral("phone"), phone);
        defaults.sync();
        QCOMPARE(modeOf(path), mode_t(0600));
    }
    QCOMPARE(UserDefaults(path).stringValue(QStringLiteral("phone")), QStringLiteral("13900139000"));
}

void TestInfrastructure::privateFilesLeaveLinksAndOthersFilesAlone()
{
    const UsualUmask umask;
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("target"));
    QFile file(target);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QCOMPARE(modeOf(target), mode_t(0644));
    const QString link = dir.filePath(QStringLiteral("link"));
    QVERIFY(QFile::link(target, link));
    QString error;
    QVERIFY(!PrivateFiles::makeFile(link, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(modeOf(target), mode_t(0644));
    if (::geteuid() == 0) {
        // Only root can hand a file to somebody else.
        QCOMPARE(::chown(QFile::encodeName(target).constData(), 4242, 4242), 0);
        QVERIFY(PrivateFiles::makeFile(target));
        QCOMPARE(modeOf(target), mode_t(0644));
    }
    QVERIFY(!PrivateFiles::makeFolder(target + QStringLiteral("/below")));
    QVERIFY(!PrivateFiles::makeFolder(target));
}

void TestInfrastructure::privateFilesKeepUnreadableContentsAside_data()
{
    QTest::addColumn<QStringList>("copies"); // earlier copies beside "history"
    QTest::addColumn<QStringList>("links");  // links beside "history", to a file that is not there
    QTest::addColumn<QString>("expected");   // the name written

    QTest::newRow("first copy") << QStringList{} << QStringList{} << "history.unreadable";
    QTest::newRow("an earlier copy is kept") << QStringList{"history.unreadable", "history.unreadable-1"}
                                             << QStringList{} << "history.unreadable-2";
    QTest::newRow("a link in the way is not followed")
        << QStringList{} << QStringList{"history.unreadable"} << "history.unreadable-1";
}

void TestInfrastructure::privateFilesKeepUnreadableContentsAside()
{
    QFETCH(QStringList, copies);
    QFETCH(QStringList, links);
    QFETCH(QString, expected);
    const UsualUmask umask;
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("config"));
    QVERIFY(QDir().mkpath(folder));
    const QByteArray earlier("earlier copy");
    for (const QString& name : copies) {
        QFile file(folder + u'/' + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(earlier);
    }
    for (const QString& name : links)
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("elsewhere")), folder + u'/' + name));
    static const char damaged[] = "\x00[{\"id\": damaged";
    const QByteArray contents(damaged, sizeof damaged - 1);
    QString error;
    const QString written = PrivateFiles::keepAside(folder + QStringLiteral("/history"), contents, &error);
    QCOMPARE(written, folder + u'/' + expected);
    QCOMPARE(modeOf(written), mode_t(0600));
    QFile file(written);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), contents);
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("elsewhere"))));
    for (const QString& name : copies) {
        QFile other(folder + u'/' + name);
        QVERIFY(other.open(QIODevice::ReadOnly));
        QCOMPARE(other.readAll(), earlier);
    }
}

void TestInfrastructure::privateFilesCannotKeepAsideWhereTheFolderIsAFile()
{
    const UsualUmask umask;
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("plain"));
    {
        QFile file(folder);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    static const char damaged[] = "\x00[{\"id\": damaged";
    const QByteArray contents(damaged, sizeof damaged - 1);
    QString error;
    const QString written = PrivateFiles::keepAside(folder + QStringLiteral("/history"), contents, &error);
    QVERIFY(written.isEmpty());
    QVERIFY(!error.isEmpty());
}

namespace {

// What lies at the store's path before it is set aside.
enum class Found { file, linkToFile, danglingLink, nothing };

} // namespace

Q_DECLARE_METATYPE(Found)

void TestInfrastructure::privateFilesSetAnUnreadableFileAside_data()
{
    QTest::addColumn<Found>("found");
    QTest::addColumn<QStringList>("earlierCopies"); // files beside it already
    QTest::addColumn<QStringList>("linksInTheWay"); // links beside it, to nothing
    QTest::addColumn<QString>("expected");          // the name it moves to

    QTest::newRow("a file of the user's")
        << Found::file << QStringList{} << QStringList{} << "words.json.unreadable";
    QTest::newRow("an earlier copy is kept")
        << Found::file << QStringList{"words.json.unreadable"} << QStringList{} << "words.json.unreadable-1";
    QTest::newRow("a link in the way is not followed")
        << Found::file << QStringList{} << QStringList{"words.json.unreadable"} << "words.json.unreadable-1";
    // What the link points to is copied; the link goes, its target stays as it was.
    QTest::newRow("a link to a file")
        << Found::linkToFile << QStringList{} << QStringList{} << "words.json.unreadable";
}

void TestInfrastructure::privateFilesSetAnUnreadableFileAside()
{
    QFETCH(Found, found);
    QFETCH(QStringList, earlierCopies);
    QFETCH(QStringList, linksInTheWay);
    QFETCH(QString, expected);
    const UsualUmask umask;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("words.json"));
    const QString target = dir.filePath(QStringLiteral("elsewhere.json"));
    const QByteArray earlier("earlier copy");
    static const char damaged[] = "\x00[{\"pattern\": damaged";
    const QByteArray contents(damaged, sizeof damaged - 1);
    // The files beside the path, with their contents: nothing may change them.
    QList<QPair<QString, QByteArray>> beside;

    const QString written = found == Found::file ? path : target;
    QFile file(written);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
    file.close();
    QCOMPARE(modeOf(written), mode_t(0644));
    if (found == Found::linkToFile) {
        QVERIFY(QFile::link(target, path));
        beside << qMakePair(target, contents);
    }
    for (const QString& name : earlierCopies) {
        QFile copy(dir.filePath(name));
        QVERIFY(copy.open(QIODevice::WriteOnly));
        copy.write(earlier);
        beside << qMakePair(dir.filePath(name), earlier);
    }
    for (const QString& name : linksInTheWay)
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere")), dir.filePath(name)));

    QString error;
    const QString aside = PrivateFiles::setAside(path, &error);
    // Nothing is lost and nothing outside the path changes: a link's target keeps its contents
    // and mode, earlier copies stay, a link in the way is not followed.
    for (const auto& [name, before] : std::as_const(beside)) {
        QCOMPARE(modeOf(name), mode_t(0644));
        QFile untouched(name);
        QVERIFY(untouched.open(QIODevice::ReadOnly));
        QCOMPARE(untouched.readAll(), before);
    }
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("nowhere"))));
    QCOMPARE(aside, dir.filePath(expected));
    QVERIFY(error.isEmpty());
    QVERIFY(!QFileInfo::exists(path) && !QFileInfo(path).isSymLink());
    QVERIFY(!QFileInfo(aside).isSymLink());
    QCOMPARE(modeOf(aside), mode_t(0600));
    QFile kept(aside);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), contents);
}

void TestInfrastructure::privateFilesSetWhatIsNoFileAsideUnopened_data()
{
    QTest::addColumn<Leads>("leads");
    QTest::newRow("a named pipe") << Leads::pipe;
    QTest::newRow("a link to a named pipe") << Leads::linkToPipe;
    QTest::newRow("a link to a device") << Leads::linkToDevice;
}

void TestInfrastructure::privateFilesSetWhatIsNoFileAsideUnopened()
{
    QFETCH(Leads, leads);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("words.json"));
    const QString pipe = leads == Leads::pipe ? path : dir.filePath(QStringLiteral("elsewhere"));
    QVERIFY(makePathLead(leads, path, pipe));

    QFile file(path);
    QString error;
    QVERIFY(!PrivateFiles::openForReading(file, &error)); // at once, without a writer
    QVERIFY(!error.isEmpty());
    error.clear();
    const QString aside = PrivateFiles::setAside(path, &error);
    QCOMPARE(aside, dir.filePath(QStringLiteral("words.json.unreadable")));
    QVERIFY(error.isEmpty());
    QVERIFY(!QFileInfo::exists(path) && !QFileInfo(path).isSymLink());
    // The entry itself moved: the pipe, or the link, which still leads where it did.
    QCOMPARE(QFileInfo(aside).isSymLink(), leads != Leads::pipe);
    QCOMPARE(isPipe(aside, true), leads != Leads::linkToDevice);
    if (leads == Leads::linkToPipe)
        QVERIFY(isPipe(pipe, false));
}

void TestInfrastructure::privateFilesLeaveWhatCannotBeSetAside_data()
{
    QTest::addColumn<Found>("found");
    QTest::newRow("a link to nothing stays") << Found::danglingLink;
    QTest::newRow("no file") << Found::nothing;
}

void TestInfrastructure::privateFilesLeaveWhatCannotBeSetAside()
{
    QFETCH(Found, found);
    const UsualUmask umask;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("words.json"));
    const bool isLink = found == Found::danglingLink;
    if (isLink)
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("elsewhere.json")), path));

    QString error;
    const QString aside = PrivateFiles::setAside(path, &error);
    QVERIFY(aside.isEmpty());
    QVERIFY(!error.isEmpty());
    QCOMPARE(QFileInfo(path).isSymLink(), isLink);
}

void TestInfrastructure::privateFilesReplaceAFileWhole_data()
{
    QTest::addColumn<AtPath>("before");
    QTest::addColumn<bool>("writerGivesUp");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<int>("mode");
    QTest::newRow("no file yet") << AtPath::nothing << false << QByteArray("new") << 0600;
    QTest::newRow("a file others could read") << AtPath::fileOthersRead << false << QByteArray("new") << 0600;
    QTest::newRow("a link to a file elsewhere")
        << AtPath::linkElsewhere << false << QByteArray("new") << 0600;
    QTest::newRow("the writer gives up") << AtPath::fileOthersRead << true << QByteArray("old") << 0644;
}

void TestInfrastructure::privateFilesReplaceAFileWhole()
{
    QFETCH(AtPath, before);
    QFETCH(bool, writerGivesUp);
    QFETCH(QByteArray, after);
    QFETCH(int, mode);
    const UsualUmask umask;
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("data"));
    const QString path = folder + QStringLiteral("/file.json");
    // A file of the user's outside the folder, which a link at the path may point to.
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere.json"));
    const auto put = [](const QString& name) {
        QDir().mkpath(QFileInfo(name).absolutePath());
        QFile f(name);
        return f.open(QIODevice::WriteOnly) && f.write("old") == 3;
    };
    const auto contents = [](const QString& name) {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    QVERIFY(put(elsewhere));
    QVERIFY(QDir().mkpath(folder));
    switch (before) {
    case AtPath::nothing:
        break;
    case AtPath::fileOthersRead:
        QVERIFY(put(path));
        break;
    case AtPath::linkElsewhere:
        QVERIFY(QFile::link(elsewhere, path));
        break;
    }
    QString error;
    const bool replaced = PrivateFiles::replaceFile(
        path,
        [&](QIODevice& file) {
            file.write("new");
            return !writerGivesUp;
        },
        &error);
    QCOMPARE(replaced, !writerGivesUp);
    QCOMPARE(error, QString());
    QCOMPARE(contents(path), after);
    QVERIFY(!QFileInfo(path).isSymLink());
    QCOMPARE(modeOf(path), mode_t(mode));
    QCOMPARE(modeOf(folder), mode_t(0700));
    // What a link pointed to is as it was, and nothing is left of the file written beside.
    QCOMPARE(contents(elsewhere), QByteArray("old"));
    QCOMPARE(modeOf(elsewhere), mode_t(0644));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::System), QStringList{QStringLiteral("file.json")});
}

QTEST_GUILESS_MAIN(TestInfrastructure)
#include "tst_infrastructure.moc"
