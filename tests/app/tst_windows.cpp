/*
 * Exercises MainWindowController and LoginWindowController against a fake screen layout and a
 * settings file of the test's own. Each test installs view factories that count their calls, opens
 * windows through the controllers, and tells reuse from rebuild by comparing window pointers,
 * while QPointer handles show when a closed window has been released. init builds a new
 * UserDefaults and Settings before each test function runs. The wizard and login tests emit the
 * views' own completion signals to drive the controllers' hand-offs.
 */
#include "FakeAccessibilityTrust.h"
#include "FakeScreenGeometry.h"
#include "ManualClock.h"
#include "ServiceHarness.h"
#include "WizardFixture.h"
#include "app/LoginWindowController.h"
#include "app/MainWindowController.h"
#include "foundation/Settings.h"
#include "login/LoginView.h"
#include "platform/UserDefaults.h"

#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

// Window controllers: one window per kind while it is open, a fresh one after it closed, the
// sizes each window keeps, and the hand-offs of the wizard and the login view.
class TestWindows : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void showBuildsOnceAndRebuildsAfterClose_data();
    void showBuildsOnceAndRebuildsAfterClose();
    void windowsKeepTheirSizesAndAreCentred();
    void closeForgetsTheWindow();
    void wizardCompletes();
    void loginReusedOnlyWhileVisible();
    void loginSuccessClosesTheWindow();

private:
    FakeScreenGeometry m_screens;
    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<Settings> m_settings;
};

namespace {
// Picks which of the main controller's three windows openWindow and current work on, so one
// data-driven test covers all three.
enum class Kind { main, history, wizard };

// Shows the window of that kind, then returns the controller's own pointer to it, so the caller
// gets whatever show kept or built; the nullptr at the end is reached only for a value outside the
// enum.
QWidget* openWindow(MainWindowController& controller, Kind kind)
{
    switch (kind) {
    case Kind::main:
        controller.show();
        return controller.window();
    case Kind::history:
        controller.showHistory();
        return controller.historyWindow();
    case Kind::wizard:
        controller.showWizard();
        return controller.wizardWindow();
    }
    return nullptr;
}

// Reads the controller's pointer without showing anything, which lets a test see that a closed
// window was forgotten.
QWidget* current(MainWindowController& controller, Kind kind)
{
    switch (kind) {
    case Kind::main:
        return controller.window();
    case Kind::history:
        return controller.historyWindow();
    case Kind::wizard:
        return controller.wizardWindow();
    }
    return nullptr;
}

// A label with a fixed size stands in for a view that has a size of its own; the main window takes
// 760 by 620 from it in the sizes test.
QWidget* fixedView(QSize size)
{
    auto* view = new QLabel(QStringLiteral("view"));
    view->setFixedSize(size);
    return view;
}
} // namespace

// QTest::addColumn<Kind> and QFETCH need the enum registered as a metatype.
Q_DECLARE_METATYPE(Kind)

void TestWindows::init()
{
    // One screen with two rectangles; the sizes test centres the main window in the second, 1280
    // by 770: x = (1280 - 760) / 2 = 260, y = (770 - 620) / 2 = 75.
    m_screens.screenList = {{QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 770)}};
    m_screens.primary = 0;
    // The old Settings goes before the UserDefaults it was built from is replaced.
    m_settings.reset();
    // The file is named after the test function, so each function has its own file in the
    // temporary directory; the rows of a data-driven test share one.
    m_defaults = std::make_unique<UserDefaults>(
        m_dir.filePath(QStringLiteral("%1.json").arg(QTest::currentTestFunction())));
    m_settings = std::make_unique<Settings>(*m_defaults);
}

void TestWindows::showBuildsOnceAndRebuildsAfterClose_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::newRow("main") << Kind::main;
    QTest::newRow("history") << Kind::history;
    QTest::newRow("wizard") << Kind::wizard;
}

void TestWindows::showBuildsOnceAndRebuildsAfterClose()
{
    QFETCH(Kind, kind);
    WizardFixture wizardParts;
    MainWindowController controller(*m_settings, m_screens);
    int built = 0;
    // The comma operator bumps the counter and then returns the view, so built counts factory
    // calls across all three kinds.
    controller.setMainViewFactory([&] { return ++built, fixedView(QSize(760, 620)); });
    controller.setHistoryViewFactory([&] { return ++built, new QLabel; });
    controller.setWizardViewFactory(
        [&] { return ++built, new SetupWizardView(&wizardParts.state, wizardParts.context()); });

    // A guarded pointer, so the test can later see the window deleted.
    QPointer<QWidget> first = openWindow(controller, kind);
    QVERIFY(first);
    QVERIFY(first->isVisible());
    // A second show must return the same widget; the count staying at 1 confirms no second build.
    QCOMPARE(openWindow(controller, kind), first.data()); // brought forward, not rebuilt
    QCOMPARE(built, 1);

    // Closed by the user (its close button).
    QVERIFY(first->close());
    // Checked at once, not polled: the controller must drop its pointer as soon as the window
    // closes.
    QCOMPARE(current(controller, kind), nullptr);
    QPointer<QWidget> second = openWindow(controller, kind);
    QVERIFY(second);
    QVERIFY(second != first);
    QCOMPARE(built, 2);
    // Release may come later through the event loop, so this polls.
    QTRY_VERIFY(!first); // the closed window is released
}

void TestWindows::windowsKeepTheirSizesAndAreCentred()
{
    MainWindowController controller(*m_settings, m_screens);
    m_screens.cursor = QPoint(5, 5);
    controller.setMainViewFactory([] { return fixedView(QSize(760, 620)); });

    controller.show();
    QWidget* main = controller.window();
    QCOMPARE(main->windowTitle(), QStringLiteral("声笺"));
    QCOMPARE(main->size(), QSize(760, 620)); // the dashboard's own size
    QCOMPARE(main->minimumSize(), main->maximumSize());
    // Centred in the second screen rectangle: (260, 75).
    QCOMPARE(main->pos(), QPoint((1280 - 760) / 2, (770 - 620) / 2));
    QVERIFY(main->windowFlags() & Qt::WindowMinimizeButtonHint);

    controller.showHistory();
    QWidget* history = controller.historyWindow();
    QCOMPARE(history->windowTitle(), QStringLiteral("Recent Transcriptions"));
    QCOMPARE(history->size(), QSize(560, 520));
    QCOMPARE(history->minimumSize(), QSize(480, 400));
    // A maximum wider than the starting width means the history window can grow.
    QVERIFY(history->maximumSize().width() > 560); // resizable
    QVERIFY(!(history->windowFlags() & Qt::WindowMinimizeButtonHint));

    controller.showWizard(); // a view without a size of its own gets the wizard's size
    QWidget* wizard = controller.wizardWindow();
    QCOMPARE(wizard->windowTitle(), QStringLiteral("Talvori Setup"));
    QCOMPARE(wizard->size(), QSize(520, 520));
    QCOMPARE(wizard->minimumSize(), wizard->maximumSize());
}

void TestWindows::closeForgetsTheWindow()
{
    MainWindowController controller(*m_settings, m_screens);
    controller.show();
    controller.showWizard();
    QPointer<QWidget> main = controller.window();
    QPointer<QWidget> wizard = controller.wizardWindow();
    controller.close();
    controller.closeWizard();
    QCOMPARE(controller.window(), nullptr);
    QCOMPARE(controller.wizardWindow(), nullptr);
    // Both windows are released after their close calls; polled, because the deletion may be
    // deferred.
    QTRY_VERIFY(!main && !wizard);
    controller.close(); // nothing open: nothing happens
    controller.closeWizard();
}

void TestWindows::wizardCompletes()
{
    WizardFixture wizardParts;
    MainWindowController controller(*m_settings, m_screens);
    // The factory stores the view here so the test can emit its signal.
    QPointer<SetupWizardView> view;
    controller.setWizardViewFactory([&] {
        view = new SetupWizardView(&wizardParts.state, wizardParts.context());
        return view.data();
    });
    QVERIFY(!m_settings->hasCompletedSetup());

    controller.showWizard();
    QPointer<QWidget> wizard = controller.wizardWindow();
    QVERIFY(view);
    // Emitting the signal directly runs the controller's completion path: close the wizard, mark
    // setup done, open the main window.
    Q_EMIT view->setupDidComplete();
    QCOMPARE(controller.wizardWindow(), nullptr);
    // Passes whether the wizard is already deleted or only hidden.
    QVERIFY(!wizard || !wizard->isVisible());
    QVERIFY(m_settings->hasCompletedSetup());
    QVERIFY(m_defaults->boolValue(Settings::hasCompletedSetupKey)); // stored at once
    QVERIFY(controller.window());                                   // the main window opens
    QVERIFY(controller.window()->isVisible());
}

void TestWindows::loginReusedOnlyWhileVisible()
{
    ServiceHarness h;
    LoginWindowController controller(m_screens);
    int built = 0;
    // The counter tells a reused login window from a rebuilt one.
    controller.setLoginViewFactory([&] { return ++built, new LoginView(h.clock, h.api(), h.auth); });
    controller.show();
    QPointer<QWidget> first = controller.window();
    QVERIFY(first && first->isVisible());
    QCOMPARE(first->windowTitle(), QStringLiteral("声笺"));
    QCOMPARE(first->size(), QSize(480, 440));
    controller.show();
    QCOMPARE(built, 1);
    QCOMPARE(controller.window(), first.data());

    first->hide(); // not visible any more, though it still exists: not reused
    controller.show();
    QCOMPARE(built, 2);
    QVERIFY(controller.window() != first.data());
    // The hidden window that was replaced still gets released.
    QTRY_VERIFY(!first);

    // A window closed by the user is rebuilt on the next show as well.
    controller.window()->close();
    controller.show();
    QCOMPARE(built, 3);
}

void TestWindows::loginSuccessClosesTheWindow()
{
    ServiceHarness h;
    LoginWindowController controller(m_screens);
    QPointer<LoginView> view;
    // The assignment keeps a guarded handle on the view while it is handed to the controller.
    controller.setLoginViewFactory([&] { return view = new LoginView(h.clock, h.api(), h.auth); });
    controller.show();
    QPointer<QWidget> window = controller.window();
    // The controller closes the window and forgets it at once, before any event loop turn.
    Q_EMIT view->loginDidSucceed();
    QCOMPARE(controller.window(), nullptr);
    Q_EMIT view->loginDidSucceed(); // a late second signal finds nothing to close
    QTRY_VERIFY(!window);
}

QTEST_MAIN(TestWindows)
#include "tst_windows.moc"
