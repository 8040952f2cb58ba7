#include "DashboardFixture.h"
#include "DesktopHelpers.h"
#include "app/Application.h"
#include "app/MainWindowController.h"
#include "dashboard/AccessibilityBanner.h"
#include "dashboard/DashboardState.h"
#include "dashboard/DictionaryPage.h"
#include "dashboard/MainView.h"
#include "dashboard/SettingsPage.h"
#include "dashboard/SettingsSwitch.h"
#include "dashboard/ShortcutKeyCap.h"
#include "dashboard/ShortcutRecorderRow.h"
#include "dashboard/SidebarItem.h"
#include "dashboard/SwitchButton.h"
#include "platform/linux/QtScreenGeometry.h"
#include "platform/linux/X11HotKeyRegistry.h"
#include "platform/linux/X11KeyEventMonitor.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using S = ShortcutConfig;

namespace {
constexpr quint32 ctrl = 0x40000;
constexpr quint32 shift = 0x20000;

// Keys as a person presses them: a tap held about 100 ms, a chord about 150 ms.
bool tap(const QString& key)
{
    return xdotool({"keydown", key, "sleep", "0.1", "keyup", key});
}
bool chord(const QString& modifier, const QString& key)
{
    return xdotool({"keydown", modifier, "sleep", "0.05", "keydown", key, "sleep", "0.15", "keyup", key,
                    "sleep", "0.05", "keyup", modifier});
}
// Lets the key events of both X connections (ours and the key monitor's) arrive. Used where the
// keys must change nothing, so there is no sign to wait for: a fixed wait.
void settle()
{
    QTest::qWait(300);
}
} // namespace

// The main window on a real X server with the program's own key monitor and hot-key registry:
// the shortcut recorder takes real keys, and keys pressed in the window during a capture do
// nothing else. Also saves the screenshots of the window's pages.
class TestDashboardX11 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void recorderTakesRealKeysAndNothingElseSeesThem();
    void keysThatEndACaptureNeverReachItsShortcut();
    void aShortcutAnotherProgramHoldsIsToldInItsRow();
    void screenshots();

private:
    void openMainWindow();
    MainView* view() const { return controller->window()->findChild<MainView*>(); }
    SettingsPage* settingsPage() const { return view()->findChild<SettingsPage*>(); }
    bool save(const QString& name) { return saveScreenshot(controller->window(), name); }
    void scrollTo(int fraction);

    std::unique_ptr<DashboardFixture> f;
    std::unique_ptr<X11KeyEventMonitor> monitor;
    std::unique_ptr<X11HotKeyRegistry> registry;
    std::unique_ptr<HotkeyManager> manager;
    std::unique_ptr<ShortcutClashes> clashes;
    std::unique_ptr<QtScreenGeometry> screens;
    std::unique_ptr<MainWindowController> controller;
    std::unique_ptr<QAction> quit;
    int quits = 0;
};

void TestDashboardX11::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "runs inside the desktop session");
    Application::applyLightAppearance(*qApp);
}

void TestDashboardX11::init()
{
    f = std::make_unique<DashboardFixture>();
    monitor = std::make_unique<X11KeyEventMonitor>(nullptr);
    registry = std::make_unique<X11HotKeyRegistry>();
    QVERIFY(registry->isAvailable());
    manager = std::make_unique<HotkeyManager>(f->settings, *monitor, *registry, f->clock);
    clashes = std::make_unique<ShortcutClashes>(f->inputMethod, *manager);
    QVERIFY(monitor->isRunning());
    screens = std::make_unique<QtScreenGeometry>();
    controller = std::make_unique<MainWindowController>(f->settings, *screens);
    controller->setMainViewFactory([this] {
        DashboardContext c = f->context();
        return new MainView(DashboardContext{
            .settings = c.settings,
            .settingsSync = c.settingsSync,
            .hotkeyManager = *manager,
            .shortcutClashes = *clashes,
            .keyEventMonitor = *monitor,
            .authStore = c.authStore,
            .api = c.api,
            .accessibilityTrust = c.accessibilityTrust,
            .systemSettingsOpener = c.systemSettingsOpener,
            .urlOpener = c.urlOpener,
            .webHandoff = c.webHandoff,
            .clock = c.clock,
            .clipboard = c.clipboard,
            .history = c.history,
        });
    });
    // As on a desktop without a tray: the window carries Quit on Control + Q.
    quit = std::make_unique<QAction>(QStringLiteral("Quit"));
    quit->setShortcut(QKeySequence::Quit);
    quit->setShortcutContext(Qt::WindowShortcut);
    quits = 0;
    connect(quit.get(), &QAction::triggered, this, [this] { ++quits; });
    controller->setQuitAction(quit.get());
}

void TestDashboardX11::cleanup()
{
    controller.reset();
    screens.reset();
    clashes.reset();
    manager.reset();
    registry.reset();
    monitor.reset();
    quit.reset();
    f.reset();
}

void TestDashboardX11::openMainWindow()
{
    controller->show();
    QWidget* window = controller->window();
    QVERIFY(waitForWindowActive(window));
}

void TestDashboardX11::scrollTo(int fraction)
{
    QScrollBar* bar = view()->findChild<QScrollArea*>("pageContainer")->verticalScrollBar();
    bar->setValue(bar->maximum() * fraction / 100);
}

void TestDashboardX11::recorderTakesRealKeysAndNothingElseSeesThem()
{
    QCOMPARE(QKeySequence(QKeySequence::Quit), QKeySequence(Qt::CTRL | Qt::Key_Q));
    openMainWindow();
    QTest::mouseClick(view()->sidebarItem(DashboardPage::settings), Qt::LeftButton);
    ShortcutRecorderRow* rewrite = settingsPage()->shortcutRows().at(2);
    const S before = f->settings.aiRewriteShortcut();
    int rewrites = 0;
    QObject::connect(manager.get(), &HotkeyManager::aiRewriteShortcutPressed, [&] { ++rewrites; });
    manager->setupMonitors();

    // Before any capture, Control + Q quits.
    QVERIFY(chord("ctrl", "q"));
    QVERIFY(QTest::qWaitFor([&] { return quits == 1; }, 5000));

    QTest::mouseClick(rewrite->keyCap(), Qt::LeftButton);
    QVERIFY(rewrite->isRecording());
    QCOMPARE(QApplication::focusWidget(), rewrite->keyCap());

    // Space would press the focused key cap; a letter alone is no shortcut.
    QVERIFY(tap("space"));
    QVERIFY(tap("a"));
    settle();
    QVERIFY(rewrite->isRecording());
    QCOMPARE(f->settings.aiRewriteShortcut(), before);

    // With Caps Lock on a letter is still no shortcut, and Control + A is recorded without it.
    QVERIFY(tap("Caps_Lock"));
    QVERIFY(tap("a"));
    settle();
    QVERIFY(rewrite->isRecording());
    QVERIFY(chord("ctrl", "a"));
    QVERIFY(QTest::qWaitFor([&] { return !rewrite->isRecording(); }, 5000));
    QCOMPARE(f->settings.aiRewriteShortcut(), (S{0, ctrl, false, false}));
    QVERIFY(tap("Caps_Lock"));
    settle();

    // Control + Q is recorded and quits nothing.
    QTest::mouseClick(rewrite->keyCap(), Qt::LeftButton);
    QVERIFY(rewrite->isRecording());
    QVERIFY(chord("ctrl", "q"));
    QVERIFY(QTest::qWaitFor([&] { return !rewrite->isRecording(); }, 5000));
    settle();
    QCOMPARE(f->settings.aiRewriteShortcut(), (S{12, ctrl, false, false}));
    QCOMPARE(quits, 1);
    QVERIFY(controller->window());
    QCOMPARE(rewrite->keyCapText(), QStringLiteral("Ctrl + Q"));

    // The shortcuts are back: Control + Q is now AI rewrite's, grabbed from every window.
    QVERIFY(QTest::qWaitFor([&] { return !manager->isPaused(); }, 2000));
    QCOMPARE(rewrites, 0);
    QVERIFY(chord("ctrl", "q"));
    QVERIFY(QTest::qWaitFor([&] { return rewrites == 1; }, 5000));
    settle();
    QCOMPARE(quits, 1);
}

// Keys held as a person holds them, through the real key monitor and hot keys: a captured pair of
// modifiers starts nothing as it is let go and then fires once per press; a refused combination
// stays refused when its modifier comes up; a captured hot key held on starts nothing.
void TestDashboardX11::keysThatEndACaptureNeverReachItsShortcut()
{
    openMainWindow();
    QTest::mouseClick(view()->sidebarItem(DashboardPage::settings), Qt::LeftButton);
    ShortcutRecorderRow* transcribe = settingsPage()->shortcutRows().at(0);
    ShortcutRecorderRow* rewrite = settingsPage()->shortcutRows().at(2);
    QStringList calls;
    QObject::connect(manager.get(), &HotkeyManager::transcribeShortcutPressed,
                     [&] { calls << "transcribe"; });
    QObject::connect(manager.get(), &HotkeyManager::aiRewriteShortcutPressed, [&] { calls << "aiRewrite"; });
    QObject::connect(manager.get(), &HotkeyManager::aiRewriteShortcutReleased,
                     [&] { calls << "aiRewriteUp"; });
    QObject::connect(manager.get(), &HotkeyManager::chatShortcutPressed, [&] { calls << "chat"; });
    manager->setupMonitors();
    const QStringList pair{"keydown", "Shift_L", "sleep",     "0.05",  "keydown", "Control_L", "sleep",
                           "0.15",    "keyup",   "Control_L", "sleep", "0.05",    "keyup",     "Shift_L"};

    QTest::mouseClick(transcribe->keyCap(), Qt::LeftButton);
    QVERIFY(xdotool(pair));
    QVERIFY(QTest::qWaitFor([&] { return !transcribe->isRecording(); }, 5000));
    QCOMPARE(f->settings.transcribeShortcut(), (S{59, shift, false, false}));
    QCOMPARE(transcribe->keyCapText(), QStringLiteral("Shift + Ctrl"));
    QVERIFY(QTest::qWaitFor([&] { return !manager->isPaused(); }, 2000));
    settle();
    QCOMPARE(calls, QStringList{}); // the release that ended the capture started nothing
    QVERIFY(xdotool(pair));
    QVERIFY(QTest::qWaitFor([&] { return !calls.isEmpty(); }, 5000));
    settle();
    QCOMPARE(calls, QStringList{"transcribe"}); // once per press, never on the release
    calls.clear();

    // Control + ; is the chat's: refused, and Control's release is no Control tap.
    QTest::mouseClick(transcribe->keyCap(), Qt::LeftButton);
    QVERIFY(chord("Control_L", "semicolon"));
    settle();
    QVERIFY(transcribe->isRecording());
    QCOMPARE(transcribe->conflictMessage(),
             std::optional(QStringLiteral("已被「AI Chat」占用，请换一个组合")));
    QCOMPARE(f->settings.transcribeShortcut(), (S{59, shift, false, false}));
    QVERIFY(tap("Escape"));
    QVERIFY(QTest::qWaitFor([&] { return !transcribe->isRecording(); }, 5000));
    QCOMPARE(f->settings.transcribeShortcut(), (S{59, shift, false, false}));

    // A new hot key captured and held on while it is registered: its repeats are no press.
    QTest::mouseClick(rewrite->keyCap(), Qt::LeftButton);
    QVERIFY(xdotool({"keydown", "Control_L", "sleep", "0.05", "keydown", "k", "sleep", "1.5", "keyup", "k",
                     "sleep", "0.05", "keyup", "Control_L"}));
    QVERIFY(QTest::qWaitFor([&] { return !rewrite->isRecording(); }, 5000));
    QCOMPARE(f->settings.aiRewriteShortcut(), (S{40, ctrl, false, false}));
    settle();
    QCOMPARE(calls, QStringList{});
    QVERIFY(chord("Control_L", "k"));
    QVERIFY(QTest::qWaitFor([&] { return calls.size() >= 2; }, 5000));
    settle();
    QCOMPARE(calls, (QStringList{"aiRewrite", "aiRewriteUp"}));
}

// Another X client held Control + ; before our shortcuts were registered: the chat row says the
// shortcut does nothing, in red, and how to choose another; a shortcut recorded there works.
void TestDashboardX11::aShortcutAnotherProgramHoldsIsToldInItsRow()
{
    X11HotKeyRegistry other;
    std::unique_ptr<HotKey> held;
    {
        // Ours let go meanwhile, as when the other program started first.
        auto pause = manager->pause();
        held = other.registerHotKey(41, ctrl);
        QVERIFY(held->isRegistered());
    }
    QVERIFY(QTest::qWaitFor([&] { return !manager->isPaused(); }, 5000));
    QVERIFY(manager->isTaken(f->settings.chatShortcut()));
    f->inputMethod.keys = FakeInputMethodKeys::fcitx5Defaults();
    openMainWindow();
    QTest::mouseClick(view()->sidebarItem(DashboardPage::settings), Qt::LeftButton);
    ShortcutRecorderRow* chat = settingsPage()->shortcutRows().at(3);
    QCOMPARE(chat->note(),
             QStringLiteral("Another program already uses this key combination, so this shortcut does "
                            "nothing: Ctrl + ;\nClick the key to choose another one."));
    // Control + Space takes fcitx5's switch key: told too, without the red.
    QVERIFY(
        settingsPage()->shortcutRows().at(2)->note()->contains(QStringLiteral("switching input methods")));
    settle();
    QVERIFY(save("main-settings-taken.png"));

    int chats = 0;
    QObject::connect(manager.get(), &HotkeyManager::chatShortcutPressed, [&] { ++chats; });
    QTest::mouseClick(chat->keyCap(), Qt::LeftButton);
    QVERIFY(chord("ctrl", "apostrophe"));
    QVERIFY(QTest::qWaitFor([&] { return !chat->isRecording(); }, 5000));
    QCOMPARE(f->settings.chatShortcut(), (S{39, ctrl, false, false}));
    QVERIFY(QTest::qWaitFor([&] { return !chat->note(); }, 5000));
    QVERIFY(QTest::qWaitFor([&] { return !manager->isPaused(); }, 5000));
    QVERIFY(chord("ctrl", "apostrophe"));
    QVERIFY(QTest::qWaitFor([&] { return chats == 1; }, 5000));
}

void TestDashboardX11::screenshots()
{
    f->settings.setTranslateShortcut({57, ctrl, false, false});
    openMainWindow();
    MainView* main = view();
    QTest::mouseClick(main->sidebarItem(DashboardPage::settings), Qt::LeftButton);
    QVERIFY(save("main-settings.png"));
    scrollTo(100);
    QVERIFY(save("main-settings-bottom.png"));

    QTest::mouseClick(settingsPage()->floatingSwitch()->button(), Qt::LeftButton);
    QVERIFY(!f->settings.showFloatingWindow());
    QVERIFY(save("main-settings-floating-off.png"));
    QTest::mouseClick(settingsPage()->floatingSwitch()->button(), Qt::LeftButton);

    // Capturing, after Control + Space was refused as AI rewrite's.
    scrollTo(0);
    ShortcutRecorderRow* transcribe = settingsPage()->shortcutRows().at(0);
    QTest::mouseClick(transcribe->keyCap(), Qt::LeftButton);
    // Control stays down: its release alone would be taken as a tap.
    QVERIFY(
        xdotool({"keydown", "ctrl", "sleep", "0.05", "keydown", "space", "sleep", "0.15", "keyup", "space"}));
    QVERIFY(QTest::qWaitFor([&] { return transcribe->conflictMessage().has_value(); }, 5000));
    settle();
    QVERIFY(transcribe->isRecording());
    QVERIFY(save("main-settings-recording.png"));
    transcribe->stopRecording();
    QVERIFY(xdotool({"keyup", "ctrl"}));

    // Without Accessibility trust, the banner stands above the page.
    f->trust.trusted = false;
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    QVERIFY(main->banner());
    QCOMPARE(main->statusText(), QStringLiteral("权限未开启"));
    QVERIFY(save("main-settings-untrusted.png"));
    f->trust.trusted = true;
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);

    QTest::mouseClick(main->sidebarItem(DashboardPage::dictionary), Qt::LeftButton);
    QVERIFY(save("main-dictionary-empty.png"));
    auto* dictionary = main->findChild<DictionaryPage*>();
    for (const QString& word : {QStringLiteral("声笺"), QStringLiteral("张三"), QStringLiteral("API key"),
                                QStringLiteral("<b>x</b>"), QStringLiteral("Kubernetes")}) {
        dictionary->field()->setText(word);
        dictionary->addWord();
    }
    dictionary->field()->setText(QStringLiteral("  新词"));
    QVERIFY(save("main-dictionary-list.png"));
    scrollTo(100);
    QVERIFY(save("main-dictionary-list-bottom.png"));
}

QTEST_MAIN(TestDashboardX11)
#include "tst_dashboard_x11.moc"
