#include "FakePlatform.h"
#include "app/Application.h"
#include "app/MainWindowController.h"
#include "app/MenuBarExtra.h"
#include "platform/PlatformServices.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

// The whole application on the test's X server with a real XEmbed tray (trayer), the watcher of
// trays being the test's: when the tray goes away the main window stands in for the icon again,
// with its Quit command, and when a tray comes back the icon goes into it and only the stand-in
// closes.
class TestTrayX11 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void trayGoingAwayBringsBackTheStandIn_data();
    void trayGoingAwayBringsBackTheStandIn();

private:
    bool startTray();
    void stopTray();

    FakePlatform m_fake;
    QProcess m_tray;
};

void TestTrayX11::initTestCase()
{
    m_fake.prepareSignedInStart();
}

void TestTrayX11::cleanup()
{
    stopTray();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool TestTrayX11::startTray()
{
    m_tray.start(QStringLiteral("trayer"),
                 {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                  QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                  QStringLiteral("--height"), QStringLiteral("24")});
    return m_tray.waitForStarted() &&
           QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 20000);
}

void TestTrayX11::stopTray()
{
    if (m_tray.state() == QProcess::NotRunning)
        return;
    m_tray.kill(); // as a panel that crashes: no goodbye to its icons
    m_tray.waitForFinished(10000);
}

void TestTrayX11::trayGoingAwayBringsBackTheStandIn_data()
{
    QTest::addColumn<bool>("mainWindowOpenBefore");
    QTest::newRow("nothing open") << false;
    QTest::newRow("main window open") << true;
}

void TestTrayX11::trayGoingAwayBringsBackTheStandIn()
{
    QFETCH(bool, mainWindowOpenBefore);
    QVERIFY(startTray());
    m_fake.trayWatcher.present = true;
    PlatformServices services = m_fake.services();
    Application app(*qApp, services);
    QVERIFY(app.claimSingleInstance());
    app.start();
    MenuBarExtra* extra = app.menuBarExtra();
    QSignalSpy lost(extra, &MenuBarExtra::trayIconLost);
    QSignalSpy shown(extra, &MenuBarExtra::trayIconShown);
    QVERIFY(extra->trayIcon() && extra->trayIcon()->isVisible());
    MainWindowController& windows = MainWindowController::shared();
    QVERIFY(!windows.window()); // the icon is the program's only presence
    if (mainWindowOpenBefore)
        windows.show();
    QPointer<QWidget> openBefore = windows.window();

    // The panel ends: the main window is on screen, with a Quit command now that the tray's menu
    // is gone.
    stopTray();
    m_fake.trayWatcher.disappear();
    QCOMPARE(lost.count(), 1);
    QVERIFY(!extra->trayIcon()->isVisible());
    QWidget* standIn = windows.window();
    QVERIFY(standIn);
    QTRY_VERIFY(standIn->isVisible());
    if (mainWindowOpenBefore)
        QCOMPARE(standIn, openBefore.data());
    QVERIFY(standIn->actions().contains(app.quitAction()));
    auto* menuBar = standIn->findChild<QMenuBar*>();
    QVERIFY(menuBar);
    QTRY_VERIFY(menuBar->isVisible());
    QVERIFY(menuBar->actions().size() == 1 && menuBar->actions().first()->menu() &&
            menuBar->actions().first()->menu()->actions().contains(app.quitAction()));
    // A second notice of the same loss changes nothing.
    m_fake.trayWatcher.disappear();
    QCOMPARE(lost.count(), 1);

    // A panel starts again: the icon goes back into it; the stand-in goes, a window the user had
    // open stays.
    QVERIFY(startTray());
    m_fake.trayWatcher.appear();
    QCOMPARE(shown.count(), 1);
    QVERIFY(extra->trayIcon()->isVisible());
    if (mainWindowOpenBefore) {
        QCOMPARE(windows.window(), openBefore.data());
        QVERIFY(openBefore->isVisible());
    } else {
        QVERIFY(!windows.window());
    }
}

QTEST_MAIN(TestTrayX11)
#include "tst_tray_x11.moc"
