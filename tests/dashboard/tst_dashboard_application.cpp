/*
 * Runs the whole Application over a fake platform that starts signed in, then works the main
 * window's pages by pressing their named buttons. Each test builds its own Application on the
 * shared qApp, claims the single instance and starts it. The window, the wizard, the login window
 * and the sign-in state are then read back through the shared controllers and AuthStore. A page
 * must be selected before its buttons are looked up, and queued deletions are flushed between
 * tests.
 */
#include "FakePlatform.h"
#include "app/Application.h"
#include "app/LoginWindowController.h"
#include "app/MainWindowController.h"
#include "dashboard/MainView.h"
#include "platform/PlatformServices.h"
#include "service/AuthStore.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

// The main window as the application builds it: what its pages ask of other windows reaches them.
// Without a tray the window opens during the start, before the account's session is built.
class TestDashboardApplication : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void howtoPageOpensTheWizard();
    void accountPageSignsOutToTheLogin();

private:
    // The main window's content, on `page`.
    static MainView* mainViewOn(DashboardPage page);
    static void press(MainView* view, const char* button);

    FakePlatform m_fake;
};

void TestDashboardApplication::init()
{
    m_fake.prepareSignedInStart();
}

void TestDashboardApplication::cleanup()
{
    // Runs the objects queued with deleteLater, so the windows a test closed are freed before the
    // next test builds its own Application.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

MainView* TestDashboardApplication::mainViewOn(DashboardPage page)
{
    QWidget* main = MainWindowController::shared().window();
    // Null when no main window is open or it holds no MainView; selectPage is then skipped and the
    // caller's QVERIFY(view) fails.
    auto* view = main ? main->findChild<MainView*>() : nullptr;
    if (view)
        view->selectPage(page);
    return view;
}

void TestDashboardApplication::press(MainView* view, const char* button)
{
    // Looks the button up by object name among the current page's children only, so the caller
    // must select the page first.
    auto* pressed = view->pageWidget()->findChild<QAbstractButton*>(QLatin1String(button));
    QVERIFY(pressed);
    QTest::mouseClick(pressed, Qt::LeftButton);
}

void TestDashboardApplication::howtoPageOpensTheWizard()
{
    PlatformServices services = m_fake.services();
    Application app(*qApp, services);
    QVERIFY(app.claimSingleInstance());
    app.start(); // the offscreen platform has no tray: the main window opens
    MainView* view = mainViewOn(DashboardPage::howto);
    QVERIFY(view);
    QVERIFY(!MainWindowController::shared().wizardWindow());
    press(view, "replayButton");
    // Polls, since the wizard window may appear only after queued events run.
    QTRY_VERIFY(MainWindowController::shared().wizardWindow());
    QVERIFY(MainWindowController::shared().wizardWindow()->isVisible());
}

void TestDashboardApplication::accountPageSignsOutToTheLogin()
{
    PlatformServices services = m_fake.services();
    Application app(*qApp, services);
    QVERIFY(app.claimSingleInstance());
    app.start();
    // The session is built after the window opens, so the test waits for the sign-in before it
    // opens the account page.
    QTRY_VERIFY(AuthStore::shared().isSignedIn());
    MainView* view = mainViewOn(DashboardPage::account);
    QVERIFY(view);
    press(view, "logOutButton");
    QVERIFY(!AuthStore::shared().isSignedIn());
    // Signing out closes the main window as well as the session, and the login window takes its
    // place.
    QVERIFY(!MainWindowController::shared().window());
    QWidget* login = LoginWindowController::shared().window();
    QVERIFY(login && login->isVisible());
}

QTEST_MAIN(TestDashboardApplication)
#include "tst_dashboard_application.moc"
