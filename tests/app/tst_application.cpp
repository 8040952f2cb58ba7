/*
 * Exercises the application object through Qt Test: each test builds an Application over services
 * taken from m_fake, claims the single instance, starts it, and then drives a quit, a socket
 * message, a damaged file, a setting change or a tray action, checking windows, notices, alerts
 * and service requests. qApp and the shared singletons (MainWindowController, Settings,
 * SettingsSync, MemorySyncManager, ChatSessionsStore, TranscriptionHistory) live across tests, so
 * each test brings them to a known state itself, and cleanup() delivers deferred deletes between
 * tests. The order within a test is claimSingleInstance(), then start(), then
 * QCoreApplication::exec() wherever the quit path must end a running loop. Tests that damage files
 * remove the copies and files they made and call prepareSignedInStart() again, so the next test
 * starts from the same signed-in state.
 */
#include "FakeKovaService.h"
#include "FakePlatform.h"
#include "app/Application.h"
#include "app/MainWindowController.h"
#include "app/MenuBarExtra.h"
#include "app/SingleInstance.h"
#include "chat/ChatSessionsStore.h"
#include "dashboard/MainView.h"
#include "dashboard/SettingsPage.h"
#include "dashboard/ShortcutRecorderRow.h"
#include "foundation/AppState.h"
#include "foundation/Settings.h"
#include "foundation/TranscriptionHistory.h"
#include "memory/MemoryStore.h"
#include "memory/MemorySyncManager.h"
#include "panel/FloatingPanel.h"
#include "panel/FloatingWindowManager.h"
#include "platform/AfterFirstWindow.h"
#include "platform/PlatformServices.h"
#include "platform/UserDefaults.h"
#include "service/AuthStore.h"
#include "service/SettingsSync.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

// The application object: its quit path from every trigger, the single-instance hand-over
// protocol, the light look, and the tray item's icon and popup.
class TestApplication : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the first test; tests that rewrite the start's files call
    // prepareSignedInStart() again at their end rather than relying on this.
    void initTestCase();
    void cleanup();

    void quitPathRunsHandlersOnce_data();
    void quitPathRunsHandlersOnce();
    void handlerOfDestroyedContextIsSkipped();
    void quitEndsTheLoopWhateverTheWindowsSay();
    void signalWhileStartingIsTheSameQuit();
    void aQuitThatDidNotEndTheLoopDoesNotBlockTheNext();

    void reopenShowsMainWindowUnlessAWindowIsVisible_data();
    void reopenShowsMainWindowUnlessAWindowIsVisible();
    void foreignMessagesAreIgnored_data();
    void foreignMessagesAreIgnored();
    void staleSocketFileIsReplaced();
    void aStartWhileAnotherStartsWaitsForItAndHandsOver();
    void noTrayMainWindowCarriesQuit();
    void heldStartupWorkRunsOnceTheFirstWindowIsOnScreen();
    void localChangeAsksTheSharedSyncForAPush();
    void logoutCleansUpTheAccount();
    void preferencesTroubleIsToldOnce_data();
    void preferencesTroubleIsToldOnce();
    void unreadableFilesAreToldWhereTheyWent_data();
    void unreadableFilesAreToldWhereTheyWent();
    void damagedHistoryIsToldWhereItWent();
    void settingChangedJustBeforeTheEndIsKeptAndSent_data();
    void settingChangedJustBeforeTheEndIsKeptAndSent();
    void inputMethodNoticeLeadsToTheShortcutSettings();
    void anotherLayoutChecksTheInputMethodsKeysAnew();

    void lightAppearanceOverridesDarkPalette();

    void iconFollowsRecordingState();
    void popupTogglesAndOffersQuit();
    void popupContentComesFromFactory();
    void popupFollowsItsViewsSize();

private:
    // Shared by every test, so its alerts list keeps growing; tests compare against a count taken
    // beforehand, never against zero.
    FakePlatform m_fake;
};

void TestApplication::initTestCase()
{
    m_fake.prepareSignedInStart();
}

void TestApplication::cleanup()
{
    // Each test's application has freed its windows with the rest of what it built.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// twice raises SIGTERM and queues a menu Quit behind it, so a second quit request arrives while
// the first one is under way.
enum class Trigger { sigterm, sigint, quitAction, trayQuit, twice };
Q_DECLARE_METATYPE(Trigger)

void TestApplication::quitPathRunsHandlersOnce_data()
{
    QTest::addColumn<Trigger>("trigger");
    QTest::newRow("SIGTERM") << Trigger::sigterm;
    QTest::newRow("SIGINT") << Trigger::sigint;
    QTest::newRow("menu Quit") << Trigger::quitAction;
    QTest::newRow("tray item's Quit") << Trigger::trayQuit;
    QTest::newRow("SIGTERM then menu Quit") << Trigger::twice;
}

void TestApplication::quitPathRunsHandlersOnce()
{
    QFETCH(Trigger, trigger);
    PlatformServices services = m_fake.services();
    Application app(*qApp, services);
    QVERIFY(app.claimSingleInstance());
    app.start();

    QStringList ran;
    QObject context;
    // Both handlers hang on a context that outlives the quit; the expected list {"first",
    // "waited"} shows they ran in connection order and once each, even when two triggers fire.
    connect(&app, &Application::willTerminate, &context, [&] { ran << QStringLiteral("first"); });
    // The second handler spins a nested event loop and records whether a queued call reached it,
    // proving queued work still runs during the quit.
    connect(&app, &Application::willTerminate, &context, [&] {
        // A handler may wait for work the event loop carries (a last upload): a local loop runs
        // queued calls while the application is quitting.
        QEventLoop loop;
        bool delivered = false;
        QMetaObject::invokeMethod(
            &loop,
            [&] {
                delivered = true;
                loop.quit();
            },
            Qt::QueuedConnection);
        loop.exec();
        ran << (delivered ? QStringLiteral("waited") : QStringLiteral("not delivered"));
    });

    // Queued so that the trigger fires only once exec() below is running; raised earlier, the quit
    // would have no loop to end.
    QMetaObject::invokeMethod(
        qApp,
        [&] {
            switch (trigger) {
            case Trigger::sigterm:
                ::raise(SIGTERM);
                break;
            case Trigger::sigint:
                ::raise(SIGINT);
                break;
            case Trigger::quitAction:
                app.quitAction()->trigger();
                break;
            case Trigger::trayQuit:
                Q_EMIT app.menuBarExtra()->quitRequested();
                break;
            case Trigger::twice:
                ::raise(SIGTERM);
                QMetaObject::invokeMethod(
                    qApp, [&] { app.quitAction()->trigger(); }, Qt::QueuedConnection);
                break;
            }
        },
        Qt::QueuedConnection);
    // exec() returns only if the quit path ends the loop, and the status must be 0 for every
    // trigger.
    const int status = QCoreApplication::exec();

    QCOMPARE(status, 0);
    // "not delivered" would mean the nested loop never got its queued call; a third entry would
    // mean the handlers ran twice.
    QCOMPARE(ran, (QStringList{QStringLiteral("first"), QStringLiteral("waited")}));
}

// The first window shows while the rest is still being built: SIGTERM then (a session ending, a
// test harness stopping the program) must not end the process before its quit path.
void TestApplication::signalWhileStartingIsTheSameQuit()
{
    PlatformServices services = m_fake.services(); // no tray: the main window shows at the start
    Application app(*qApp, services);
    QVERIFY(app.claimSingleInstance());

    // Raises SIGTERM as the first window of the program shows, in the middle of start().
    struct RaiseOnFirstShow : QObject {
        // Guards the raise so only the first Show of a top-level widget triggers it.
        bool raised = false;
        // Sees every event of the application while installed; returning false lets the show go on
        // untouched.
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (!raised && event->type() == QEvent::Show && watched->isWidgetType() &&
                static_cast<QWidget*>(watched)->isWindow()) {
                raised = true;
                ::raise(SIGTERM);
            }
            return false;
        }
    } raiseOnShow;
    // Installed only around start(), so the signal necessarily lands while start() is still
    // running.
    qApp->installEventFilter(&raiseOnShow);
    int told = 0;
    connect(&app, &Application::willTerminate, &app, [&] { ++told; });
    app.start();
    qApp->removeEventFilter(&raiseOnShow);
    QVERIFY(raiseOnShow.raised);

    // The signal raised during start() must neither end the process early nor be lost: once the
    // loop runs, it ends with status 0 and the handlers are told exactly once.
    QCOMPARE(QCoreApplication::exec(), 0);
    QCOMPARE(told, 1);
}

void TestApplication::handlerOfDestroyedContextIsSkipped()
{
    PlatformServices services = m_fake.services();
    Application app(*qApp, services);
    QVERIFY(app.claimSingleInstance());
    app.start();
    int ran = 0;
    {
        // gone dies at the end of this block, which drops the connection it is context of; kept's
        // handler alone adds 10, so ran is 10, not 11.
        QObject gone;
        connect(&app, &Application::willTerminate, &gone, [&] { ++ran; });
    }
    QObject kept;
    connect(&app, &Application::willTerminate, &kept, [&] { ran += 10; });
    QMetaObject::invokeMethod(
        qApp, [&] { app.quit(); }, Qt::QueuedConnection);
    QCOMPARE(QCoreApplication::exec(), 0);
    QCOMPARE(ran, 10);
}

namespace {
// A window that refuses every close, as a window with a fade-out of its own does.
class RefusingWindow : public QWidget {
protected:
    // Ignoring the close means a quit that waited for all windows to close would never end the
    // loop.
    void closeEvent(QCloseEvent* e) override { e->ignore(); }
};
// Runs the event loop until it ends, or gives up after 5 s (status -1).
int runLoop()
{
    // Without this watchdog a quit that fails to end the loop would hang the test instead of
    // failing it with -1.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    watchdog.start(5000);
    return QCoreApplication::exec();
}
} // namespace

void TestApplication::quitEndsTheLoopWhateverTheWindowsSay()
{
    PlatformServices services = m_fake.services();
    Application app(*qApp, services);
    QVERIFY(app.claimSingleInstance());
    app.start();
    RefusingWindow window;
    window.show();
    int ran = 0;
    // The refusing window is the handler's context: the handler still runs once although the
    // window never closes.
    connect(&app, &Application::willTerminate, &window, [&] { ++ran; });
    QMetaObject::invokeMethod(
        qApp, [&] { app.quit(); }, Qt::QueuedConnection);
    QCOMPARE(runLoop(), 0);
    QCOMPARE(ran, 1);
}

void TestApplication::aQuitThatDidNotEndTheLoopDoesNotBlockTheNext()
{
    PlatformServices services = m_fake.services();
    Application app(*qApp, services);
    QVERIFY(app.claimSingleInstance());
    app.start();
    int ran = 0;
    QObject context;
    // Counts how often the handlers run across both quit attempts below.
    connect(&app, &Application::willTerminate, &context, [&] { ++ran; });
    // Asked for before the event loop runs: it has nothing to end yet.
    app.quit();
    // The handlers run at once even though no loop is running to end.
    QCOMPARE(ran, 1);
    // The next quit (a signal, the menu) still ends the program; the handlers do not run again.
    QMetaObject::invokeMethod(
        qApp, [] { ::raise(SIGTERM); }, Qt::QueuedConnection);
    // The second quit ends the loop with 0 while ran stays 1: the handlers are not run again.
    QCOMPARE(runLoop(), 0);
    QCOMPARE(ran, 1);
}

namespace {
// Sends one message to the running instance and returns what it answered.
QByteArray sendToInstance(const QByteArray& message)
{
    QLocalSocket socket;
    socket.connectToServer(SingleInstance::socketPath());
    // Returns a marker no test expects, so a missing server fails the comparison.
    if (!socket.waitForConnected(5000))
        return QByteArrayLiteral("<no connection>");
    socket.write(message);
    socket.flush();
    QByteArray answer;
    // qWaitFor processes events and polls until its default timeout; data accumulates until the
    // server closes the socket or a newline ends the answer.
    const bool ended = QTest::qWaitFor([&] {
        answer += socket.readAll();
        return socket.state() == QLocalSocket::UnconnectedState || answer.endsWith('\n');
    });
    // A server that closes without writing yields an empty array, which is what the
    // ignored-message test expects; a timeout yields the marker.
    return ended ? answer : QByteArrayLiteral("<no end>");
}
} // namespace

enum class Showing { nothing, history, panel, foreign };
Q_DECLARE_METATYPE(Showing)

void TestApplication::reopenShowsMainWindowUnlessAWindowIsVisible_data()
{
    // foreign stands for any top-level window the application did not open, such as the tray
    // icon's.
    QTest::addColumn<Showing>("showing"); // what is on screen when a second start asks
    QTest::addColumn<bool>("opensMainWindow");
    QTest::newRow("nothing") << Showing::nothing << true;
    QTest::newRow("the history window") << Showing::history << false;
    // The panel stays up while the program works; it is no window the user opened.
    QTest::newRow("only the floating panel") << Showing::panel << true;
    // A tray icon is a top-level window of Qt's own, shown for the whole run.
    QTest::newRow("only a window that is none of ours") << Showing::foreign << true;
}

void TestApplication::reopenShowsMainWindowUnlessAWindowIsVisible()
{
    QFETCH(Showing, showing);
    QFETCH(bool, opensMainWindow);
    PlatformServices services = m_fake.services();
    Application app(*qApp, services);
    QVERIFY(app.claimSingleInstance());
    app.start();
    // The main window is closed and its deletion delivered first, so window() is null and any main
    // window afterwards was opened by the message.
    MainWindowController& windows = MainWindowController::shared();
    windows.close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Built for every row but shown only in the foreign row; it is destroyed with this scope.
    QWidget foreign(nullptr, Qt::Window | Qt::FramelessWindowHint);
    switch (showing) {
    case Showing::nothing:
        break;
    case Showing::history:
        windows.showHistory();
        break;
    case Showing::panel:
        FloatingWindowManager::shared().show(app.appState());
        QVERIFY(FloatingWindowManager::shared().panel());
        QVERIFY(FloatingWindowManager::shared().panel()->isVisible());
        break;
    case Showing::foreign:
        foreign.show();
        break;
    }

    // Every row is answered "ok\n"; the rows differ only in whether the main window opens.
    QCOMPARE(sendToInstance(SingleInstance::showMainWindowMessage), QByteArrayLiteral("ok\n"));
    if (opensMainWindow) {
        QVERIFY(windows.window());
        QVERIFY(windows.window()->isVisible());
    } else {
        // With the history window on screen, the message brings nothing new up and the main window
        // stays absent.
        QCOMPARE(windows.window(), nullptr);
        QVERIFY(windows.historyWindow()->isVisible());
    }
}

void TestApplication::foreignMessagesAreIgnored_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("unknown command") << QByteArrayLiteral("quit\n");
    QTest::newRow("command with a trailing argument") << QByteArrayLiteral("show-main-window; rm -rf ~\n");
    // 4096 bytes with no newline: a line that never ends must get no answer either.
    QTest::newRow("endless line") << QByteArray(4096, 'x');
}

void TestApplication::foreignMessagesAreIgnored()
{
    QFETCH(QByteArray, message);
    PlatformServices services = m_fake.services();
    Application app(*qApp, services);
    QVERIFY(app.claimSingleInstance());
    app.start();
    // Closed and deleted before the message, so a null window() afterwards shows the message
    // opened nothing.
    MainWindowController::shared().close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // An empty answer means the server closed the connection without writing.
    QCOMPARE(sendToInstance(message), QByteArray()); // no answer: the connection is dropped
    QCOMPARE(MainWindowController::shared().window(), nullptr);
}

void TestApplication::staleSocketFileIsReplaced()
{
    // Left behind by a run that was killed: nobody listens on it.
    {
        // An empty file at the socket path; claiming must still succeed and the new server must
        // answer.
        QFile stale(SingleInstance::socketPath());
        QVERIFY(stale.open(QIODevice::WriteOnly));
    }
    PlatformServices services = m_fake.services();
    Application app(*qApp, services);
    QVERIFY(app.claimSingleInstance());
    app.start();
    MainWindowController::shared().close();
    QCOMPARE(sendToInstance(SingleInstance::showMainWindowMessage), QByteArrayLiteral("ok\n"));
}

void TestApplication::aStartWhileAnotherStartsWaitsForItAndHandsOver()
{
    // The other start holds the start lock and does not listen yet: this one must not decide to be
    // the first meanwhile.
    const QString path = SingleInstance::socketPath();
    // The start lock is the socket path plus ".lock"; taking it here plays the part of another
    // start under way.
    const int held = ::open(QFile::encodeName(path + QStringLiteral(".lock")).constData(),
                            O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(held >= 0);
    // A non-blocking exclusive flock returns 0 only if nobody else holds the lock.
    QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);
    QByteArray received;
    // After 300 ms the thread becomes the running instance: it clears any leftover server file,
    // listens, and only then closes the lock descriptor, which releases the flock, so the lock
    // frees only once a server listens.
    std::thread other([&path, held, &received] {
        // Time for the start below to reach the lock; should it come later, it finds the server at
        // once and the test holds all the same.
        std::this_thread::sleep_for(300ms);
        QLocalServer::removeServer(path);
        QLocalServer server;
        const bool listening = server.listen(path);
        ::close(held);
        // On any failure the thread returns with received still empty, which fails the comparison
        // below.
        if (!listening || !server.waitForNewConnection(5000))
            return;
        QLocalSocket* socket = server.nextPendingConnection();
        // Waits until a whole line is buffered or 5 s pass with no new data.
        while (!socket->canReadLine() && socket->waitForReadyRead(5000)) {
        }
        // Reads at most 256 bytes, enough for the show message.
        received = socket->readLine(256);
        // Answers as a running instance would, so the waiting start sees its hand-over accepted.
        socket->write("ok\n");
        socket->waitForBytesWritten(5000);
        socket->waitForDisconnected(5000);
    });
    PlatformServices services = m_fake.services();
    Application app(*qApp, services);
    // Expected to return false, having passed the show message to the server that appeared,
    // instead of claiming to be the first while the lock was held.
    const bool first = app.claimSingleInstance();
    // Joined before asserting, so received is fully written and the thread is done with held.
    other.join();
    QVERIFY(!first);
    QCOMPARE(received, SingleInstance::showMainWindowMessage);
}

void TestApplication::noTrayMainWindowCarriesQuit()
{
    PlatformServices services = m_fake.services();
    Application app(*qApp, services);
    QVERIFY(app.claimSingleInstance());
    app.start(); // the offscreen platform has no tray
    QWidget* main = MainWindowController::shared().window();
    QVERIFY(main && main->isVisible());
    // With no tray, the main window's actions must include the application's quit action so the
    // user can still quit.
    QVERIFY(main->actions().contains(app.quitAction()));
    QVERIFY(!app.menuBarExtra()->trayIcon());
}

void TestApplication::heldStartupWorkRunsOnceTheFirstWindowIsOnScreen()
{
    // As main() does: work asked for while the parts are built waits for the first window.
    AfterFirstWindow::hold();
    std::optional<bool> windowWasOnScreen;
    QObject context;
    // Records whether the main window's native window was exposed at the moment the held work ran.
    AfterFirstWindow::run(&context, [&windowWasOnScreen] {
        const QWidget* main = MainWindowController::shared().window();
        windowWasOnScreen = main && main->windowHandle() && main->windowHandle()->isExposed();
    });
    PlatformServices services = m_fake.services();
    Application app(*qApp, services);
    QVERIFY(app.claimSingleInstance());
    app.start(); // no tray: the main window is the first window
    // Right after start() the work must not have run yet.
    QVERIFY(!windowWasOnScreen);
    // Waits up to QTRY's default timeout for the held work to run.
    QTRY_VERIFY(windowWasOnScreen.has_value());
    QVERIFY(*windowWasOnScreen);
    QVERIFY(!AfterFirstWindow::isHeld());
}

void TestApplication::localChangeAsksTheSharedSyncForAPush()
{
    PlatformServices services = m_fake.services();
    Application app(*qApp, services);
    QVERIFY(app.claimSingleInstance());
    app.start();
    // Flipping the stored value makes this a change whatever the value was.
    Settings::shared().setPreviewBeforeInsert(!Settings::shared().previewBeforeInsert());
    QTRY_VERIFY(SettingsSync::shared().hasPendingPush());
}

void TestApplication::logoutCleansUpTheAccount()
{
    PlatformServices services = m_fake.services();
    Application app(*qApp, services);
    QVERIFY(app.claimSingleInstance());
    app.start();
    MemorySyncManager& memory = MemorySyncManager::shared();
    // Binds the memory synchronisation to a user so the logout below has something to unbind.
    memory.setCurrentUser(QStringLiteral("carol"));
    QCOMPARE(memory.currentUserId(), std::optional<QString>("carol"));
    // A local change leaves a push pending that the logout must drop.
    Settings::shared().setCustomDictionary({QStringLiteral("Talvori")});
    QTRY_VERIFY(SettingsSync::shared().hasPendingPush());

    AuthStore::shared().logout(AuthStore::LogoutReason::userInitiated);
    QTRY_COMPARE(memory.currentUserId(), std::nullopt);
    // After logout the memory store points at the file used when no account is bound.
    QCOMPARE(QFileInfo(memory.store()->storeURL()).fileName(), QStringLiteral("memory_unbound.json"));
    QVERIFY(!SettingsSync::shared().hasPendingPush());
    // The dictionary set above is cleared from the preferences with the account.
    QVERIFY(Settings::shared().customDictionary().isEmpty());
}

enum class PreferencesTrouble { unreadableAtStart, saveFails };
Q_DECLARE_METATYPE(PreferencesTrouble)

void TestApplication::preferencesTroubleIsToldOnce_data()
{
    QTest::addColumn<PreferencesTrouble>("trouble");
    QTest::addColumn<QString>("notice");
    QTest::newRow("unreadable file at start")
        << PreferencesTrouble::unreadableAtStart
        << QStringLiteral(
               "Your preferences file could not be read and was set aside; the defaults are used.");
    QTest::newRow("a save fails")
        << PreferencesTrouble::saveFails
        << QStringLiteral("Your preferences could not be saved; the file keeps those saved last. Saving is "
                          "tried again with your next change and when you quit.");
}

void TestApplication::preferencesTroubleIsToldOnce()
{
    QFETCH(PreferencesTrouble, trouble);
    QFETCH(QString, notice);
    const QString path = UserDefaults::defaultFilePath();
    if (trouble == PreferencesTrouble::unreadableAtStart) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Invalid JSON written over the preferences before start(), for the unreadable row.
        file.write("{ not json");
    }
    // Taken before start(), since m_fake's alerts keep entries from earlier tests.
    const qsizetype alertsBefore = m_fake.alerts.alerts.size();
    {
        PlatformServices services = m_fake.services();
        Application app(*qApp, services);
        QVERIFY(app.claimSingleInstance());
        app.start();
        if (trouble == PreferencesTrouble::saveFails) {
            QVERIFY(!app.appState().lastNotice());
            // Nothing can be written there any more.
            QVERIFY(QFile::remove(path));
            QVERIFY(QDir().mkdir(path));
            Settings::shared().setPreviewBeforeInsert(!Settings::shared().previewBeforeInsert());
        }
        // The notice must match exactly; QTRY waits because saving and reading may finish on later
        // event-loop turns.
        QTRY_COMPARE(app.appState().lastNotice(), std::optional<QString>(notice));
        // Said without holding anything up: no alert.
        QCOMPARE(m_fake.alerts.alerts.size(), alertsBefore);
        // Told once: a later save that fails again says nothing new. The preferences write their
        // change on the next turn of the event loop: delivered here and now.
        app.appState().setLastNotice(std::nullopt);
        Settings::shared().setPreviewBeforeInsert(!Settings::shared().previewBeforeInsert());
        // Delivers the queued write now, so the check just below sees its outcome rather than
        // nothing yet.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        QVERIFY(!app.appState().lastNotice());
    }
    // Removes the directory left by the saveFails row.
    QDir(path).removeRecursively();
    // Removes the copies set aside next to the preferences file, named with ".unreadable".
    for (const QString& aside :
         QDir(QFileInfo(path).absolutePath()).entryList({QStringLiteral("*.unreadable*")}))
        QFile::remove(QFileInfo(path).absolutePath() + QLatin1Char('/') + aside);
    // Restores the signed-in start for the tests that follow.
    m_fake.prepareSignedInStart();
}

enum class DamagedFile { preferences, unboundWords, accountWords, conversations };
Q_DECLARE_METATYPE(DamagedFile)

void TestApplication::unreadableFilesAreToldWhereTheyWent_data()
{
    QTest::addColumn<QList<DamagedFile>>("damaged");
    // Compared with startsWith, since a line goes on with the copy's path after " as: ".
    QTest::addColumn<QStringList>("told"); // the notice's lines, each up to where the copy is

    const QString words = QStringLiteral("Your learned words file could not be read and was set aside as: ");
    const QString chats = QStringLiteral("Your conversations file could not be read and was set aside as: ");
    QTest::newRow("learned words, read at the start")
        << QList{DamagedFile::unboundWords} << QStringList{words};
    QTest::newRow("learned words, read when the account is bound")
        << QList{DamagedFile::accountWords} << QStringList{words};
    QTest::newRow("conversations, read when the account is bound")
        << QList{DamagedFile::conversations} << QStringList{chats};
    QTest::newRow("preferences and conversations: neither hides the other")
        << QList{DamagedFile::preferences, DamagedFile::conversations}
        << QStringList{
               QStringLiteral(
                   "Your preferences file could not be read and was set aside; the defaults are used."),
               chats};
}

void TestApplication::unreadableFilesAreToldWhereTheyWent()
{
    QFETCH(QList<DamagedFile>, damaged);
    QFETCH(QStringList, told);
    const QString user = QStringLiteral("frank");
    const QString dataFolder = MemoryStore::memoryDir();
    QVERIFY(QDir().mkpath(dataFolder));
    // Each damaged-file kind maps to the file it stands for; the account's files belong to the
    // user bound below.
    const QMap<DamagedFile, QString> files = {
        {DamagedFile::preferences, UserDefaults::defaultFilePath()},
        {DamagedFile::unboundWords, MemoryStore::defaultStoreURL(std::nullopt)},
        {DamagedFile::accountWords, MemoryStore::defaultStoreURL(user)},
        {DamagedFile::conversations, dataFolder + QStringLiteral("/chat_sessions_frank.json")},
    };
    for (const DamagedFile which : damaged) {
        QFile file(files[which]);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{ not json");
    }
    // Collects every set-aside copy in the data folder and in the preferences folder.
    const auto asides = [&] {
        QStringList found;
        for (const QString& folder : {dataFolder, QFileInfo(UserDefaults::defaultFilePath()).absolutePath()})
            for (const QString& name : QDir(folder).entryList({QStringLiteral("*.unreadable*")}))
                found << folder + u'/' + name;
        return found;
    };
    const qsizetype alertsBefore = m_fake.alerts.alerts.size();
    {
        PlatformServices services = m_fake.services();
        Application app(*qApp, services);
        QVERIFY(app.claimSingleInstance());
        app.start();
        // Binding the user makes both stores read the account's files, which is when accountWords
        // and conversations are found damaged.
        MemorySyncManager::shared().setCurrentUser(user);
        ChatSessionsStore::shared().setCurrentUser(user);

        // The conversations are read off the window's thread: their notice may come after the
        // preferences' one.
        const auto noticeLines = [&] {
            // One line per damaged file; SkipEmptyParts drops blank lines so counts compare
            // cleanly.
            return app.appState().lastNotice().value_or(QString()).split(u'\n', Qt::SkipEmptyParts);
        };
        // Waits until every expected line is there, since the conversations' notice may come
        // later.
        QTRY_COMPARE(noticeLines().size(), told.size());
        const QStringList lines = noticeLines();
        const QStringList copies = asides();
        // Each damaged file must leave exactly one copy.
        QCOMPARE(copies.size(), damaged.size());
        for (int i = 0; i < lines.size(); ++i) {
            QVERIFY2(lines[i].startsWith(told[i]), qPrintable(lines[i]));
            if (told[i].endsWith(QLatin1String(" as: "))) {
                // Where the copy is: the file that holds what could not be read.
                const QString where = lines[i].mid(told[i].size());
                // A path shown with a leading ~ is expanded against the home folder before it is
                // looked for.
                const QString path = where.startsWith(u'~') ? QDir::homePath() + where.mid(1) : where;
                QVERIFY2(copies.contains(path), qPrintable(where));
                QFile copy(path);
                QVERIFY(copy.open(QIODevice::ReadOnly));
                // The copy holds exactly the bytes that were written as damage.
                QCOMPARE(copy.readAll(), QByteArray("{ not json"));
            }
        }
        // Said without holding anything up, and once: binding the account again tells nothing new.
        QCOMPARE(m_fake.alerts.alerts.size(), alertsBefore);
        app.appState().setLastNotice(std::nullopt);
        // Unbinding and binding again makes both stores read the account's files once more; no new
        // notice may follow.
        MemorySyncManager::shared().setCurrentUser(std::nullopt);
        MemorySyncManager::shared().setCurrentUser(user);
        ChatSessionsStore::shared().setCurrentUser(user);
        // Lets queued results of the second binding arrive before the check.
        QCoreApplication::processEvents();
        QVERIFY(!app.appState().lastNotice());
    }
    // Removes the copies and the damaged files so later tests do not find them.
    for (const QString& path : asides())
        QFile::remove(path);
    for (const QString& path : files)
        QFile::remove(path);
    m_fake.prepareSignedInStart();
}

void TestApplication::damagedHistoryIsToldWhereItWent()
{
    const QString path = UserDefaults::defaultFilePath();
    const TranscriptionHistory::Entry good{QUuid::createUuid(), QStringLiteral("good"),
                                           QDateTime::currentDateTimeUtc(), true};
    // One entry whose text holds a byte that is no UTF-8.
    const QByteArray damaged =
        "[" + QJsonDocument(good.toJson()).toJson(QJsonDocument::Compact) +
        R"(,{"date":1,"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","inserted":true,"text":"b)" +
        QByteArray("\xff") + R"("}])";
    {
        // Written through UserDefaults under the history's key and synced to disk before the
        // application reads it.
        UserDefaults defaults(path);
        defaults.setValue(TranscriptionHistory::key, damaged);
        defaults.sync();
    }
    const QString told =
        QStringLiteral("Your recent transcriptions could not all be read and were set aside as: ");
    QString aside;
    {
        PlatformServices services = m_fake.services();
        Application app(*qApp, services);
        QVERIFY(app.claimSingleInstance());
        app.start();
        TranscriptionHistory& history = TranscriptionHistory::shared();
        // Only the readable entry is loaded at the start.
        QCOMPARE(history.entries(), QList{good});

        // A save after loading is when the damaged original is set aside and told.
        history.save(QStringLiteral("new"), true);
        app.appState().finish(); // as the dictation does right after its save
        QTRY_VERIFY(app.appState().lastNotice().value_or(QString()).startsWith(told));
        const QString where = app.appState().lastNotice()->mid(told.size());
        aside = where.startsWith(u'~') ? QDir::homePath() + where.mid(1) : where;
        QFile copy(aside);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        // The copy keeps the whole damaged array, not just the unreadable entry.
        QCOMPARE(copy.readAll(), damaged);
        QCOMPARE(history.entries().size(), 2);
        // The new entry comes first and the good one stays last, two entries in all.
        QCOMPARE(history.entries().last(), good);
    }
    QVERIFY(QFile::remove(aside));
    // Removes the copy and the history key so the next test starts without them.
    UserDefaults(path).remove(TranscriptionHistory::key);
}

enum class Ending { quit, killed };
Q_DECLARE_METATYPE(Ending)

void TestApplication::settingChangedJustBeforeTheEndIsKeptAndSent_data()
{
    QTest::addColumn<Ending>("ending");
    QTest::newRow("quit half a second after the change") << Ending::quit;
    QTest::newRow("killed before the push") << Ending::killed;
}

void TestApplication::settingChangedJustBeforeTheEndIsKeptAndSent()
{
    QFETCH(Ending, ending);
    // Listens locally; the default routes answer the calls the application makes at start.
    FakeKovaService service;
    QVERIFY(service.listen());
    service.installDefaultRoutes();
    // The account holds the value from before the change.
    const auto servicePrefs = [&service](QJsonObject prefs) {
        service.setReply("GET", "/api/me/preferences",
                         FakeKovaService::Reply::json(QJsonObject{{QStringLiteral("prefs"), prefs}}));
    };
    servicePrefs({{QStringLiteral("previewBeforeInsert"), false}});
    m_fake.prepareSignedInStart();
    // Set before start() so the application talks to this service.
    qputenv("TALVORI_API_URL", service.baseUrl().toString().toUtf8());
    const QString path = UserDefaults::defaultFilePath();
    // The previewBeforeInsert value of the last PUT, or nullopt if none was sent.
    const auto sentPreview = [&service]() -> std::optional<bool> {
        const auto sent = service.requests("PUT", "/api/me/preferences");
        if (sent.isEmpty())
            return std::nullopt;
        return sent.last().json().value(QStringLiteral("previewBeforeInsert")).toBool();
    };

    QByteArray leftOnDisk;
    {
        PlatformServices services = m_fake.services();
        Application app(*qApp, services);
        QVERIFY(app.claimSingleInstance());
        app.start();
        // Exactly one preferences pull at start.
        QTRY_COMPARE(service.requests("GET", "/api/me/preferences").size(), 1);
        // Waits until the service's false value has been applied locally.
        QTRY_VERIFY(!Settings::shared().previewBeforeInsert());
        Settings::shared().setPreviewBeforeInsert(true);
        QTRY_VERIFY(SettingsSync::shared().hasPendingPush());
        // 500 ms is short of the 2 s delay, so the push is still pending at the quit or the kill.
        m_fake.clock.advance(500ms); // the push waits for 2 s
        if (ending == Ending::quit) {
            // The quit must send the pending push before it returns, hence the comparison right
            // after.
            app.quit();
            // Sent at the quit: the service holds the new value from now on.
            QCOMPARE(sentPreview(), std::optional<bool>(true));
        } else {
            // What a kill leaves: the file as the program last wrote it, with no quit step.
            const auto onDisk = [&path] {
                QFile file(path);
                return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            };
            // Waits until the file holds the marker of a change the service has not confirmed.
            QTRY_VERIFY(onDisk().contains(Settings::unconfirmedKey.toUtf8()));
            leftOnDisk = onDisk();
        }
    }
    if (ending == Ending::killed) {
        QVERIFY(!sentPreview());
        // Written back after the application is gone, so the file reads exactly as it was at the
        // kill.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(leftOnDisk);
    }
    // Cleared so the second run's request counts start at zero.
    service.clearRequests();
    // Meanwhile another computer of the account switched the clean-up off.
    servicePrefs({{QStringLiteral("previewBeforeInsert"), ending == Ending::quit},
                  {QStringLiteral("enhancementEnabled"), false}});

    {
        PlatformServices services = m_fake.services();
        Application app(*qApp, services);
        QVERIFY(app.claimSingleInstance());
        app.start();
        QTRY_COMPARE(service.requests("GET", "/api/me/preferences").size(), 1);
        if (ending == Ending::killed) {
            // The start sends it instead, beside the other computer's change.
            QTRY_COMPARE(sentPreview(), std::optional<bool>(true));
            QCOMPARE(service.requests("PUT", "/api/me/preferences")
                         .last()
                         .json()
                         .value(QStringLiteral("enhancementEnabled")),
                     QJsonValue(false));
        }
        // No change is left unconfirmed once the start has synced.
        QTRY_VERIFY(!Settings::shared().hasUnsyncedChange());
        QVERIFY(Settings::shared().previewBeforeInsert());
        QVERIFY(!Settings::shared().enhancementEnabled()); // the change made elsewhere is kept
    }
    m_fake.prepareSignedInStart();
}

// A user who finished setup with shortcuts that take fcitx5's keys is told at the start; asking for
// the shortcut settings opens the main window on its settings page.
void TestApplication::inputMethodNoticeLeadsToTheShortcutSettings()
{
    m_fake.inputMethodKeys.keys = FakeInputMethodKeys::fcitx5Defaults();
    // Resets the keys and the alert answer even when a check fails, so later tests see neither.
    const auto restore = qScopeGuard([this] {
        m_fake.inputMethodKeys.keys.reset();
        m_fake.alerts.answer = 0;
    });
    const qsizetype before = m_fake.alerts.alerts.size();
    // Index 1 picks the alert's second button, checked below to be the shortcut-settings one.
    m_fake.alerts.answer = 1; // "Open Shortcut Settings"
    PlatformServices services = m_fake.services();
    Application app(*qApp, services);
    QVERIFY(app.claimSingleInstance());
    app.start();
    // Exactly one new alert is shown at the start.
    QTRY_COMPARE(m_fake.alerts.alerts.size(), before + 1);
    QCOMPARE(m_fake.alerts.alerts.last().buttons.value(1), QStringLiteral("Open Shortcut Settings"));
    QWidget* main = MainWindowController::shared().window();
    QVERIFY(main && main->isVisible());
    auto* view = main->findChild<MainView*>();
    QVERIFY(view);
    // The main view switches to the settings page, possibly on a later event-loop turn.
    QTRY_COMPARE(view->page(), DashboardPage::settings);
}

// The input method's keys are where its symbols lie in the layout: after a layout change the
// shortcut settings, already open, tell a shortcut that now takes one of them.
void TestApplication::anotherLayoutChecksTheInputMethodsKeysAnew()
{
    const auto restore = qScopeGuard([this] { m_fake.inputMethodKeys.keys.reset(); });
    PlatformServices services = m_fake.services();
    Application app(*qApp, services);
    QVERIFY(app.claimSingleInstance());
    app.start();
    const ShortcutConfig chat = Settings::shared().chatShortcut();
    // The clipboard key lies beside the chat shortcut's key on the first layout, on it on the next.
    const auto fcitx5 = [](quint32 keyCode, quint32 modifiers) {
        return InputMethodKeys::Keys{QStringLiteral("fcitx5"),
                                     {{keyCode, modifiers, InputMethodKeys::Purpose::clipboard}}};
    };
    // keyCode + 1 puts the clipboard key next to the chat shortcut, so it does not clash yet.
    m_fake.inputMethodKeys.keys = fcitx5(chat.keyCode + 1, chat.modifiers);
    MainWindowController::shared().show();
    auto* view = MainWindowController::shared().window()->findChild<MainView*>();
    QVERIFY(view);
    view->selectPage(DashboardPage::settings);
    SettingsPage* page = nullptr;
    // The settings page may be built on a later turn; QTRY waits for it to appear.
    QTRY_VERIFY((page = view->findChild<SettingsPage*>()));
    // The row at index 3 is taken as the chat shortcut's row.
    ShortcutRecorderRow* chatRow = page->shortcutRows().at(3);
    QCOMPARE(chatRow->note(), std::nullopt);

    // Now the clipboard key is the chat shortcut's own key, but nothing rechecks until the layout
    // changes.
    m_fake.inputMethodKeys.keys = fcitx5(chat.keyCode, chat.modifiers);
    m_fake.keyboardLayout.switchTo({});
    // Checked right away, without waiting: the layout switch must update the note at once, and the
    // note names fcitx5.
    QVERIFY2(chatRow->note() && chatRow->note()->contains(QStringLiteral("fcitx5")),
             qPrintable(chatRow->note().value_or(QString())));
}

void TestApplication::lightAppearanceOverridesDarkPalette()
{
    // A dark palette set first, so the light appearance has something to override.
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, Qt::black);
    dark.setColor(QPalette::Text, Qt::white);
    QApplication::setPalette(dark);

    Application::applyLightAppearance(*qApp);
    QCOMPARE(QApplication::style()->name(), QStringLiteral("fusion"));
    const QPalette palette = QApplication::palette();
    // Lightness runs 0 to 255: above 200 for the backgrounds, below 60 for the text.
    QVERIFY(palette.color(QPalette::Window).lightness() > 200);
    QVERIFY(palette.color(QPalette::Base).lightness() > 200);
    QVERIFY(palette.color(QPalette::WindowText).lightness() < 60);
    QVERIFY(palette.color(QPalette::Text).lightness() < 60);
}

void TestApplication::iconFollowsRecordingState()
{
    AppState state;
    MenuBarExtra extra(state, m_fake.clock);
    QList<std::pair<bool, bool>> drawn;
    // Records each call, so the list shows when the icon is actually drawn.
    extra.setIconRenderer([&](bool recording, bool processing) {
        drawn.append({recording, processing});
        QPixmap pixmap(16, 16);
        pixmap.fill(recording ? Qt::red : Qt::gray);
        return QIcon(pixmap);
    });
    // Without a tray the icon is drawn when asked for, once per state.
    QVERIFY(drawn.isEmpty());
    // Draws for {false, false}; the next draw is for {true, false}, and the extra call and the
    // repeated setIsRecording(true) draw nothing new.
    extra.icon();
    state.setIsRecording(true);
    extra.icon();
    extra.icon();
    state.setIsRecording(true);
    extra.icon();
    state.setIsRecording(false);
    // Back to {false, false}, which is drawn again: only the last state's icon is kept, not one
    // per state.
    extra.icon();
    state.setIsProcessing(true);
    extra.icon();
    // The stage changes no part of the icon, so no fourth-state redraw follows; four draws in all.
    state.setProcessingStage(QStringLiteral("x")); // not part of the icon
    extra.icon();
    QCOMPARE(drawn,
             (QList<std::pair<bool, bool>>{{false, false}, {true, false}, {false, false}, {false, true}}));
    QVERIFY(!extra.icon().isNull());

    // The drawn stand-in differs between the three states.
    const auto image = [](bool r, bool p) { return MenuBarExtra::defaultIcon(r, p).pixmap(22).toImage(); };
    QVERIFY(image(false, false) != image(true, false));
    QVERIFY(image(false, false) != image(false, true));
    QVERIFY(image(true, false) != image(false, true));
}

void TestApplication::popupTogglesAndOffersQuit()
{
    AppState state;
    MenuBarExtra extra(state, m_fake.clock);
    QSignalSpy quit(&extra, &MenuBarExtra::quitRequested);

    extra.togglePopup();
    QVERIFY(extra.isPopupVisible());
    // The popup has no window frame.
    QVERIFY(extra.popup()->windowFlags() & Qt::FramelessWindowHint);
    auto* button = extra.popup()->findChild<QPushButton*>(QStringLiteral("quitButton"));
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("Quit Talvori"));

    extra.togglePopup();
    QVERIFY(!extra.isPopupVisible());
    // The tray click that closed the popup by clicking outside it must not reopen it at once.
    extra.togglePopup();
    QVERIFY(!extra.isPopupVisible());
    // After one second on the clock, a toggle opens it again.
    m_fake.clock.advance(1s);
    extra.togglePopup();
    QVERIFY(extra.isPopupVisible());

    button->click();
    // The popup's quit button emits quitRequested once.
    QCOMPARE(quit.count(), 1);
}

void TestApplication::popupContentComesFromFactory()
{
    AppState state;
    MenuBarExtra extra(state, m_fake.clock);
    extra.togglePopup();
    // A QPointer becomes null when the popup it watches is deleted.
    QPointer<QWidget> stand = extra.popup();
    extra.togglePopup();

    int built = 0;
    extra.setContentFactory([&] {
        ++built;
        auto* view = new QLabel(QStringLiteral("menu view"));
        view->setObjectName(QStringLiteral("menuView"));
        return view;
    });
    // Setting a factory deletes the default popup at once.
    QVERIFY(!stand); // the stand-in is dropped
    // One second on the clock, so the toggle below is not taken for the click that just closed the
    // popup.
    m_fake.clock.advance(1s);
    extra.togglePopup();
    QVERIFY(extra.popup()->findChild<QLabel*>(QStringLiteral("menuView")));
    // The factory's content replaces the default one, quit button included.
    QVERIFY(!extra.popup()->findChild<QPushButton*>(QStringLiteral("quitButton")));
    extra.togglePopup();
    m_fake.clock.advance(1s);
    extra.togglePopup(); // kept while hidden, not rebuilt
    // One build across two openings: the popup is kept while hidden.
    QCOMPARE(built, 1);
}

void TestApplication::popupFollowsItsViewsSize()
{
    AppState state;
    MenuBarExtra extra(state, m_fake.clock);
    // Null once the block is deleted; it is written by the factory when the popup is built.
    QPointer<QLabel> block;
    extra.setContentFactory([&block] {
        auto* view = new QWidget;
        auto* column = new QVBoxLayout(view);
        column->addWidget(new QLabel(QStringLiteral("header")));
        block = new QLabel(QStringLiteral("a block that comes and goes"));
        block->setMinimumHeight(120);
        column->addWidget(block);
        return view;
    });
    extra.togglePopup();
    QVERIFY(extra.isPopupVisible());
    // The factory's view is the popup layout's first item.
    auto* view = extra.popup()->layout()->itemAt(0)->widget();
    const int withBlock = extra.popup()->height();
    // The popup is sized to its view's size hint.
    QCOMPARE(withBlock, view->sizeHint().height());

    // The block goes while the popup is open: the popup shrinks to its view, and grows back.
    block->hide();
    QTRY_COMPARE(extra.popup()->height(), view->sizeHint().height());
    // The block's minimum height is 120, so the popup must lose at least 100 pixels.
    QVERIFY(extra.popup()->height() < withBlock - 100);
    block->show();
    // Showing the block again brings the popup back to its first height.
    QTRY_COMPARE(extra.popup()->height(), withBlock);
}

// Creates the QApplication the tests share and runs every slot in declaration order, each data row
// once.
QTEST_MAIN(TestApplication)
#include "tst_application.moc"
