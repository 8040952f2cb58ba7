#include "foundation/HotkeyManager.h"
#include "foundation/Settings.h"
#include "platform/KeyEvent.h"
#include "platform/SystemClock.h"
#include "platform/UserDefaults.h"
#include "platform/linux/DesktopInputMethodKeys.h"
#include "platform/linux/X11HotKeyRegistry.h"
#include "platform/linux/X11KeyEventMonitor.h"
#include "platform/linux/X11SyntheticKeys.h"

#include "DesktopHelpers.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using Chord = InputMethodKeys::Chord;
using Purpose = InputMethodKeys::Purpose;
using MaybeChord = std::optional<Chord>;
Q_DECLARE_METATYPE(Chord)

// fcitx5's own keys placed on the X server's layouts (set with setxkbmap): its "Control+semicolon"
// is Control with the key that types ";" in the active layout, the chord a user of that layout
// presses for it (xdotool presses a key symbol on whichever key types it, with Shift where needed).
class TestInputMethodKeysX11 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void chordsLieWhereTheLayoutTypesTheirSymbols_data();
    void chordsLieWhereTheLayoutTypesTheirSymbols();
    void aLayoutChangeMovesThemOnTheNextRead();

private:
    SystemClock clock;
    X11SyntheticKeys synthetic{clock};
};

namespace {

constexpr quint32 ctrl = KeyModel::controlFlag, shift = KeyModel::shiftFlag;
constexpr quint32 space = 49, semicolonKey = 41, commaKey = 43;

// fcitx5 with no configuration of its own: its defaults.
struct Fcitx5 {
    Fcitx5()
    {
        QProcessEnvironment env;
        env.insert(QStringLiteral("XMODIFIERS"), QStringLiteral("@im=fcitx"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        keys.emplace(env);
    }
    QList<Chord> chords() { return keys->read().value_or(InputMethodKeys::Keys{}).chords; }

    QTemporaryDir config;
    std::optional<DesktopInputMethodKeys> keys;
};

MaybeChord clipboardChord(const QList<Chord>& chords)
{
    for (const Chord& chord : chords)
        if (chord.purpose == Purpose::clipboard)
            return chord;
    return std::nullopt;
}

} // namespace

void TestInputMethodKeysX11::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "runs inside the desktop session");
}

void TestInputMethodKeysX11::cleanup()
{
    QVERIFY(setKeyboardLayout(QStringLiteral("us")));
}

void TestInputMethodKeysX11::chordsLieWhereTheLayoutTypesTheirSymbols_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<Chord>("clipboard"); // fcitx5's Control+semicolon

    QTest::newRow("US") << "us" << Chord{semicolonKey, ctrl, Purpose::clipboard};
    // ";" is on the key of the US "," on a French keyboard, and Shift + that key on a German one.
    QTest::newRow("French") << "fr" << Chord{commaKey, ctrl, Purpose::clipboard};
    QTest::newRow("German") << "de" << Chord{commaKey, ctrl | shift, Purpose::clipboard};
}

void TestInputMethodKeysX11::chordsLieWhereTheLayoutTypesTheirSymbols()
{
    QFETCH(QString, layout);
    QFETCH(Chord, clipboard);
    QVERIFY(setKeyboardLayout(layout));
    Fcitx5 fcitx5;
    const QList<Chord> chords = fcitx5.chords();
    QCOMPARE(clipboardChord(chords), MaybeChord(clipboard));
    QVERIFY(chords.contains(Chord{space, ctrl, Purpose::switchInputMethod}));

    // The chord read is the one Control + ";" presses on this layout: taken as a shortcut, it fires.
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("Talvori.json")));
    Settings settings(defaults);
    X11KeyEventMonitor monitor(&synthetic);
    X11HotKeyRegistry registry;
    HotkeyManager manager(settings, monitor, registry, clock);
    settings.setChatShortcut({clipboard.keyCode, clipboard.modifiers, false, false});
    int chats = 0;
    connect(&manager, &HotkeyManager::chatShortcutPressed, this, [&chats] { ++chats; });
    manager.setupMonitors();
    QVERIFY(xdotoolWhileRunning({QStringLiteral("key"), QStringLiteral("ctrl+semicolon")}));
    QTRY_COMPARE(chats, 1);
}

void TestInputMethodKeysX11::aLayoutChangeMovesThemOnTheNextRead()
{
    QVERIFY(setKeyboardLayout(QStringLiteral("fr")));
    Fcitx5 fcitx5;
    QCOMPARE(clipboardChord(fcitx5.chords()), MaybeChord(Chord{commaKey, ctrl, Purpose::clipboard}));
    QVERIFY(setKeyboardLayout(QStringLiteral("de")));
    QCOMPARE(clipboardChord(fcitx5.chords()), MaybeChord(Chord{commaKey, ctrl | shift, Purpose::clipboard}));
    QVERIFY(setKeyboardLayout(QStringLiteral("us")));
    QCOMPARE(clipboardChord(fcitx5.chords()), MaybeChord(Chord{semicolonKey, ctrl, Purpose::clipboard}));
}

QTEST_MAIN(TestInputMethodKeysX11)
#include "tst_input_method_keys_x11.moc"
