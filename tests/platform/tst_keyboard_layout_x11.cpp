#include "foundation/HotkeyManager.h"
#include "foundation/Settings.h"
#include "platform/SystemClock.h"
#include "platform/UserDefaults.h"
#include "platform/linux/X11HotKeyRegistry.h"
#include "platform/linux/X11KeyEventMonitor.h"
#include "platform/linux/X11KeyboardLayout.h"
#include "platform/linux/X11SyntheticKeys.h"

#include "DesktopHelpers.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The X server's own layouts, set with setxkbmap: each shortcut is shown by what its key types
// in the active layout, and the chord a user of that layout reads there is the one that fires it
// (xdotool presses a key symbol on whichever key types it in the active layout).
class TestKeyboardLayoutX11 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void theShownChordFiresTheShortcut_data();
    void theShownChordFiresTheShortcut();
    void namesFollowALayoutChangeWhileRunning();

private:
    SystemClock clock;
    X11SyntheticKeys synthetic{clock};
};

namespace {

// The windows defaults (Ctrl + Space rewrites, Ctrl + the US ";" key opens the chat), named in the
// server's layout.
struct LayoutShortcuts {
    explicit LayoutShortcuts(X11SyntheticKeys& synthetic, Clock& clock)
        : monitor(&synthetic), manager(settings, monitor, registry, clock)
    {
        settings.applyShortcuts(Settings::KeyboardType::windows,
                                Settings::defaultShortcuts(Settings::KeyboardType::windows));
        QObject::connect(&manager, &HotkeyManager::chatShortcutPressed, [this] { ++chats; });
        QObject::connect(&manager, &HotkeyManager::aiRewriteShortcutPressed, [this] { ++rewrites; });
        manager.setupMonitors();
    }
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("Talvori.json"))};
    X11KeyboardLayout layout;
    Settings settings{defaults, nullptr, &layout};
    X11KeyEventMonitor monitor;
    X11HotKeyRegistry registry;
    HotkeyManager manager;
    int chats = 0;
    int rewrites = 0;
};

} // namespace

void TestKeyboardLayoutX11::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "runs inside the desktop session");
}

void TestKeyboardLayoutX11::cleanup()
{
    QVERIFY(setKeyboardLayout(QStringLiteral("us")));
}

void TestKeyboardLayoutX11::theShownChordFiresTheShortcut_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("chatName");
    QTest::addColumn<QString>("chatChord"); // the shown name as xdotool types it

    QTest::newRow("US") << "us"
                        << "Ctrl + ;"
                        << "ctrl+semicolon";
    // The key of the US ";" types "m" on a French keyboard.
    QTest::newRow("French") << "fr"
                            << "Ctrl + M"
                            << "ctrl+m";
    QTest::newRow("German") << "de"
                            << "Ctrl + Ö"
                            << "ctrl+odiaeresis";
}

void TestKeyboardLayoutX11::theShownChordFiresTheShortcut()
{
    QFETCH(QString, layout);
    QFETCH(QString, chatName);
    QFETCH(QString, chatChord);
    QVERIFY(setKeyboardLayout(layout));
    LayoutShortcuts shortcuts(synthetic, clock);

    QCOMPARE(shortcuts.settings.shortcutText(shortcuts.settings.chatShortcut()), chatName);
    QCOMPARE(shortcuts.settings.shortcutText(shortcuts.settings.aiRewriteShortcut()),
             QStringLiteral("Ctrl + Space"));
    QVERIFY(xdotoolWhileRunning({QStringLiteral("key"), chatChord}));
    QTRY_COMPARE(shortcuts.chats, 1);
    QCOMPARE(shortcuts.rewrites, 0);
}

void TestKeyboardLayoutX11::namesFollowALayoutChangeWhileRunning()
{
    QVERIFY(setKeyboardLayout(QStringLiteral("fr")));
    LayoutShortcuts shortcuts(synthetic, clock);
    QSignalSpy renamed(&shortcuts.settings, &Settings::shortcutNamesChanged);
    QCOMPARE(shortcuts.settings.shortcutText(shortcuts.settings.chatShortcut()), QStringLiteral("Ctrl + M"));

    QVERIFY(setKeyboardLayout(QStringLiteral("de")));
    QTRY_VERIFY(renamed.count() > 0);
    QCOMPARE(shortcuts.settings.shortcutText(shortcuts.settings.chatShortcut()), QStringLiteral("Ctrl + Ö"));
    // The same key, named anew, still fires.
    QVERIFY(xdotoolWhileRunning({QStringLiteral("key"), QStringLiteral("ctrl+odiaeresis")}));
    QTRY_COMPARE(shortcuts.chats, 1);
}

QTEST_MAIN(TestKeyboardLayoutX11)
#include "tst_keyboard_layout_x11.moc"
