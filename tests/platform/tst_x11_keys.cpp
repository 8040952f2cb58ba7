#include "TaskOutcome.h"
#include "TextFieldClient.h"
#include "app/DictationFlow.h"
#include "foundation/HotkeyManager.h"
#include "foundation/Settings.h"
#include "foundation/TextInserter.h"
#include "platform/AfterFirstWindow.h"
#include "platform/Clock.h"
#include "platform/SystemClock.h"
#include "platform/UserDefaults.h"
#include "platform/linux/AtspiFocusedTextReader.h"
#include "platform/linux/QtClipboard.h"
#include "platform/linux/X11AccessibilityTrust.h"
#include "platform/linux/X11ActiveWindow.h"
#include "platform/linux/X11HotKeyRegistry.h"
#include "platform/linux/X11KeyEventMonitor.h"
#include "platform/linux/X11KeySynthesizer.h"
#include "platform/linux/X11SyntheticKeys.h"

#include <QCoroTask>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace std::chrono_literals;
using namespace KeyModel;

namespace {

void xdotool(const QStringList& args)
{
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), args), 0);
}

// A whole chord in one xdotool run, with this program's event loop running meanwhile, so that
// the press is handled while the keys are still held.
void xdotoolWhileRunning(const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), args);
    QVERIFY(process.waitForStarted());
    QVERIFY(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000));
    QCOMPARE(process.exitCode(), 0);
}

using TextField = TextFieldClient;

// The server's Caps Lock.
bool capsLockOn()
{
    // Asked of the server on a connection of its own, as any program would see it.
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XkbStateRec state{};
    const bool on = XkbGetState(display, XkbUseCoreKbd, &state) == Success && (state.locked_mods & LockMask);
    XCloseDisplay(display);
    return on;
}

// One xdotool run: the first key held, the second pressed with it for 150 ms, let go in the
// order given.
QStringList heldChord(const QString& first, const QString& second, bool firstUpFirst = false)
{
    QStringList keys{"keydown", first, "sleep", "0.05", "keydown", second, "sleep", "0.15"};
    if (firstUpFirst)
        keys << "keyup" << first << "sleep"
             << "0.05"
             << "keyup" << second;
    else
        keys << "keyup" << second << "sleep"
             << "0.05"
             << "keyup" << first;
    return keys;
}

// Preferences in a folder of their own with a Windows keyboard's default shortcuts.
struct WindowsDefaults {
    WindowsDefaults()
    {
        settings.applyShortcuts(Settings::KeyboardType::windows,
                                Settings::defaultShortcuts(Settings::KeyboardType::windows));
    }
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("Talvori.json"))};
    Settings settings{defaults};
};

// The shortcut manager over the real key monitor and hot-key registry, with those shortcuts.
struct RealShortcuts {
    RealShortcuts(X11SyntheticKeys& synthetic, Clock& clock)
        : monitor(&synthetic), manager(prefs.settings, monitor, registry, clock)
    {}
    WindowsDefaults prefs;
    X11KeyEventMonitor monitor;
    X11HotKeyRegistry registry;
    HotkeyManager manager;
};

// A terminal program (xterm, urxvt) running a shell that notes each interrupt it gets in int.log
// and each line typed in typed.log.
struct TrappingTerminal {
    ~TrappingTerminal()
    {
        process.kill();
        process.waitForFinished(3000);
    }
    bool start(const QString& program)
    {
        process.setWorkingDirectory(dir.path());
        process.start(program, {QStringLiteral("-geometry"), QStringLiteral("80x10"), QStringLiteral("-e"),
                                QStringLiteral("bash"), QStringLiteral("-c"),
                                QStringLiteral("trap 'echo INT >> int.log' INT; : > ready; "
                                               "while :; do read -r l && echo \"$l\" >> typed.log; done")});
        if (!process.waitForStarted(5000))
            return false;
        return QTest::qWaitFor(
            [&] {
                QProcess search;
                search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--pid"),
                                                         QString::number(process.processId())});
                search.waitForFinished(5000);
                window = search.readAllStandardOutput().split('\n').value(0).toULongLong();
                return window && QFile::exists(dir.filePath(QStringLiteral("ready")));
            },
            10000);
    }
    QString file(const QString& name) const
    {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QTemporaryDir dir;
    QProcess process;
    quint64 window = 0;
};

struct Recorder {
    QList<KeyEvent> events;
    void attach(KeyEventMonitor& monitor)
    {
        QObject::connect(&monitor, &KeyEventMonitor::flagsChanged,
                         [this](const KeyEvent& e) { events << e; });
        QObject::connect(&monitor, &KeyEventMonitor::keyDown, [this](const KeyEvent& e) { events << e; });
    }
    bool waitFor(qsizetype count)
    {
        return QTest::qWaitFor([&] { return events.size() >= count; }, 5000);
    }
};

} // namespace

class TestX11Keys : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void controlTapReachesTheMonitor();
    void controlSpaceIsAHotKeyPressAndRelease();
    void hotKeysWorkWhenTheStartIsHeld_data();
    void hotKeysWorkWhenTheStartIsHeld();
    void controlCapsLockIsOneFlagsChange();
    void hotKeyFiresWhateverLocksAreOn();
    void pausedHotKeyIsUnregistered();
    void grabHeldByAnotherProgramIsRefusedQuietly();
    void askingWhetherAnotherProgramHoldsAKeyTakesNothing();
    void hotKeyPressedWhileAskingIsHandled();
    void insertPastesIntoAnotherProgramAndRestoresItsClipboard();
    void copySelectedTextReadsTheOtherProgramsSelection();
    void terminalsAreKnownByTheirClass();
    void selectionTerminalGetsDictationAndGivesItsSelectionWithoutInterrupt_data();
    void selectionTerminalGetsDictationAndGivesItsSelectionWithoutInterrupt();
    void selectionTerminalGivesOnlyItsOwnSelection_data();
    void selectionTerminalGivesOnlyItsOwnSelection();
    void shortcutsFromRealKeysReachTheCallbacks();
    void heldRewriteShortcutCopiesFromTheFocusedProgram();
    void modifierHeldAcrossOurChordStillTapsNextTime();
    void keyMadeAModifierLaterIsReleasedBeforeOurChord();
    void modifierPairsFireOncePerPress();
    void capsLockShortcutLeavesTheLockAsItWas();

private:
    // As in the program: one record of our own chords, shared by synthesizer and monitor.
    SystemClock clock;
    X11SyntheticKeys synthetic{clock};
    // The fields of the other programs, read as the program reads them.
    AtspiFocusedTextReader focusedText;
};

void TestX11Keys::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "runs inside the desktop session");
}

void TestX11Keys::controlTapReachesTheMonitor()
{
    X11KeyEventMonitor monitor(&synthetic);
    QVERIFY(monitor.start());
    QVERIFY(monitor.isRunning());
    Recorder seen;
    seen.attach(monitor);
    xdotool({"key", "Control_L"});
    QVERIFY(seen.waitFor(2));
    QCOMPARE(seen.events.size(), 2);
    QCOMPARE(seen.events[0].type, KeyEvent::Type::flagsChanged);
    QCOMPARE(seen.events[0].keyCode, keyControl);
    QVERIFY(seen.events[0].modifierFlags & controlFlag); // down
    QCOMPARE(seen.events[1].keyCode, keyControl);
    QVERIFY(!(seen.events[1].modifierFlags & controlFlag)); // the state after the release

    monitor.stop();
    xdotool({"key", "Control_L"});
    QTest::qWait(200); // nothing may come: a fixed wait, as there is no sign to wait for
    QCOMPARE(seen.events.size(), 2);
}

void TestX11Keys::hotKeysWorkWhenTheStartIsHeld_data()
{
    QTest::addColumn<bool>("askedForBeforeTheRelease");
    QTest::newRow("asked for before the first window") << true;
    QTest::newRow("asked for after it") << false;
}

void TestX11Keys::hotKeysWorkWhenTheStartIsHeld()
{
    QFETCH(bool, askedForBeforeTheRelease);
    AfterFirstWindow::hold();
    auto releaseOnExit = qScopeGuard([] {
        if (AfterFirstWindow::isHeld())
            AfterFirstWindow::release();
    });
    X11HotKeyRegistry registry;
    QVERIFY(!registry.isAvailable()); // no round trips before the first window
    QStringList calls;
    std::unique_ptr<HotKey> hotKey;
    const auto ask = [&] {
        hotKey = registry.registerHotKey(keySpace, controlFlag);
        QObject::connect(hotKey.get(), &HotKey::pressed, [&] { calls << "down"; });
        QObject::connect(hotKey.get(), &HotKey::released, [&] { calls << "up"; });
    };
    if (askedForBeforeTheRelease)
        ask();
    AfterFirstWindow::release();
    QVERIFY(QTest::qWaitFor([&] { return registry.isAvailable(); }, 2000));
    if (!askedForBeforeTheRelease)
        ask();
    QVERIFY(hotKey->isRegistered());

    xdotool({"key", "ctrl+space"});
    QVERIFY(QTest::qWaitFor([&] { return calls.size() == 2; }, 5000));
    QCOMPARE(calls, (QStringList{"down", "up"}));
}

void TestX11Keys::controlSpaceIsAHotKeyPressAndRelease()
{
    X11HotKeyRegistry registry;
    QVERIFY(registry.isAvailable());
    X11KeyEventMonitor monitor(&synthetic);
    QVERIFY(monitor.start());
    Recorder seen;
    seen.attach(monitor);
    QStringList calls;
    auto hotKey = registry.registerHotKey(keySpace, controlFlag);
    QObject::connect(hotKey.get(), &HotKey::pressed, [&] { calls << "down"; });
    QObject::connect(hotKey.get(), &HotKey::released, [&] { calls << "up"; });
    QVERIFY(hotKey->isRegistered());

    xdotool({"key", "ctrl+space"});
    QVERIFY(QTest::qWaitFor([&] { return calls.size() == 2; }, 5000));
    QCOMPARE(calls, (QStringList{"down", "up"}));
    // The monitor sees the combination too (raw events ignore the grab).
    QVERIFY(seen.waitFor(3));
    QCOMPARE(seen.events[1].type, KeyEvent::Type::keyDown);
    QCOMPARE(seen.events[1].keyCode, keySpace);
    QVERIFY(seen.events[1].modifierFlags & controlFlag);

    // Held down long enough to auto-repeat: one press, one release.
    calls.clear();
    xdotoolWhileRunning({"keydown", "ctrl+space", "sleep", "0.9", "keyup", "space", "keyup", "ctrl"});
    QVERIFY(QTest::qWaitFor([&] { return calls.size() >= 2; }, 5000));
    QTest::qWait(100); // nothing more may follow: a fixed wait, as there is no sign to wait for
    QCOMPARE(calls, (QStringList{"down", "up"}));

    // Control let go first while Space goes on repeating: still one press and one release, and
    // none of the repeats types into the focused window.
    TextField field;
    QVERIFY(field.start());
    QCOMPARE(field.ask("clear"), QByteArray("OK"));
    calls.clear();
    xdotoolWhileRunning({"keydown", "Control_L", "sleep", "0.06", "keydown", "space", "sleep", "0.15",
                         "keyup", "Control_L", "sleep", "1.2", "keyup", "space"});
    QVERIFY(QTest::qWaitFor([&] { return calls.size() >= 2; }, 5000));
    QTest::qWait(100); // nothing more may follow: a fixed wait, as there is no sign to wait for
    QCOMPARE(calls, (QStringList{"down", "up"}));
    QCOMPARE(field.text(), QString());

    hotKey.reset(); // unregistered: the key goes to the focused window again
    calls.clear();
    xdotool({"key", "ctrl+space"});
    QTest::qWait(300); // nothing may come: a fixed wait, as there is no sign to wait for
    QVERIFY(calls.isEmpty());
}

void TestX11Keys::controlCapsLockIsOneFlagsChange()
{
    X11KeyEventMonitor monitor(&synthetic);
    QVERIFY(monitor.start());
    Recorder seen;
    seen.attach(monitor);
    xdotool({"key", "ctrl+Caps_Lock"});
    QVERIFY(seen.waitFor(3)); // Control down, Caps Lock, Control up
    QTest::qWait(200);        // nothing more may follow: a fixed wait, as there is no sign to wait for
    QCOMPARE(seen.events.size(), 3);
    QCOMPARE(seen.events[1].keyCode, keyCapsLock);
    QCOMPARE(seen.events[1].type, KeyEvent::Type::flagsChanged);
    QVERIFY(seen.events[1].modifierFlags & controlFlag);
    QVERIFY(seen.events[1].modifierFlags & capsLockFlag); // now on

    seen.events.clear();
    xdotool({"key", "Caps_Lock"}); // off again: one event for this press too
    QVERIFY(seen.waitFor(1));
    QTest::qWait(200); // nothing more may follow: a fixed wait, as there is no sign to wait for
    QCOMPARE(seen.events.size(), 1);
    QCOMPARE(seen.events[0].keyCode, keyCapsLock);
    QVERIFY(!(seen.events[0].modifierFlags & capsLockFlag));
}

void TestX11Keys::hotKeyFiresWhateverLocksAreOn()
{
    X11HotKeyRegistry registry;
    int downs = 0;
    auto hotKey = registry.registerHotKey(keySemicolon, controlFlag);
    QObject::connect(hotKey.get(), &HotKey::pressed, [&] { ++downs; });
    QVERIFY(hotKey->isRegistered());
    const QList<QStringList> locks{{}, {"Caps_Lock"}, {"Num_Lock"}, {"Caps_Lock", "Num_Lock"}};
    for (const QStringList& lock : locks) {
        for (const QString& key : lock)
            xdotool({"key", key});
        const int before = downs;
        xdotool({"key", "ctrl+semicolon"});
        QVERIFY2(QTest::qWaitFor([&] { return downs == before + 1; }, 5000), qPrintable(lock.join('+')));
        for (const QString& key : lock)
            xdotool({"key", key}); // back off
    }
}

void TestX11Keys::pausedHotKeyIsUnregistered()
{
    X11HotKeyRegistry registry;
    int downs = 0;
    auto hotKey = registry.registerHotKey(keySpace, controlFlag | shiftFlag);
    QObject::connect(hotKey.get(), &HotKey::pressed, [&] { ++downs; });
    hotKey->setPaused(true);
    QVERIFY(hotKey->isPaused());
    QVERIFY(!hotKey->isRegistered());
    // Paused, another program may take the combination.
    X11HotKeyRegistry other;
    auto taken = other.registerHotKey(keySpace, controlFlag | shiftFlag);
    QVERIFY(taken->isRegistered());
    taken.reset();
    xdotool({"key", "ctrl+shift+space"});
    QTest::qWait(300); // nothing may come: a fixed wait, as there is no sign to wait for
    QCOMPARE(downs, 0);
    hotKey->setPaused(false);
    QVERIFY(hotKey->isRegistered());
    xdotool({"key", "ctrl+shift+space"});
    QVERIFY(QTest::qWaitFor([&] { return downs == 1; }, 5000));
}

void TestX11Keys::grabHeldByAnotherProgramIsRefusedQuietly()
{
    X11HotKeyRegistry first;
    X11HotKeyRegistry second; // another X client
    auto held = first.registerHotKey(keyC, controlFlag | optionFlag);
    QVERIFY(held->isRegistered());
    int secondDowns = 0;
    auto refused = second.registerHotKey(keyC, controlFlag | optionFlag);
    QObject::connect(refused.get(), &HotKey::pressed, [&] { ++secondDowns; });
    QVERIFY(!refused->isRegistered()); // and we are still running
    // A key this keyboard does not have is never handed to X.
    auto unknown = second.registerHotKey(0xfff0, controlFlag);
    QVERIFY(!unknown->isRegistered());
    held.reset();
    xdotool({"key", "ctrl+alt+c"});
    QTest::qWait(300); // nothing may come: a fixed wait, as there is no sign to wait for
    QCOMPARE(secondDowns, 0);
}

// The server is asked with a grab let go at once: it tells another client's grab from none and from
// our own, and leaves every grab as it was.
void TestX11Keys::askingWhetherAnotherProgramHoldsAKeyTakesNothing()
{
    X11HotKeyRegistry ours;
    X11HotKeyRegistry other; // another X client
    QVERIFY(!ours.isHeldElsewhere(keyC, controlFlag | optionFlag));
    int otherDowns = 0;
    auto held = other.registerHotKey(keyC, controlFlag | optionFlag);
    QObject::connect(held.get(), &HotKey::pressed, [&] { ++otherDowns; });
    QVERIFY(held->isRegistered());
    QVERIFY(ours.isHeldElsewhere(keyC, controlFlag | optionFlag));
    QVERIFY(!other.isHeldElsewhere(keyC, controlFlag | optionFlag)); // its own
    QVERIFY(!ours.isHeldElsewhere(keyC, controlFlag));               // another combination
    // The other client's grab survived both questions.
    xdotool({"key", "ctrl+alt+c"});
    QVERIFY(QTest::qWaitFor([&] { return otherDowns == 1; }, 5000));
    held.reset();
    QVERIFY(!ours.isHeldElsewhere(keyC, controlFlag | optionFlag));

    // Ours survives being asked about.
    int ourDowns = 0;
    auto mine = ours.registerHotKey(keyC, controlFlag | optionFlag);
    QObject::connect(mine.get(), &HotKey::pressed, [&] { ++ourDowns; });
    QVERIFY(mine->isRegistered());
    QVERIFY(!ours.isHeldElsewhere(keyC, controlFlag | optionFlag));
    QVERIFY(other.isHeldElsewhere(keyC, controlFlag | optionFlag));
    xdotool({"key", "ctrl+alt+c"});
    QVERIFY(QTest::qWaitFor([&] { return ourDowns == 1; }, 5000));
}

// A press that reaches the registry's connection while it waits for the server's answer is read
// with that answer and queued by Xlib; the socket does not announce it again.
void TestX11Keys::hotKeyPressedWhileAskingIsHandled()
{
    X11HotKeyRegistry ours;
    int downs = 0;
    auto hotKey = ours.registerHotKey(keyC, controlFlag | optionFlag);
    QObject::connect(hotKey.get(), &HotKey::pressed, [&] { ++downs; });
    QVERIFY(hotKey->isRegistered());
    QCoreApplication::processEvents();

    // The chord from a client of its own, held until the server has dealt it out; the registry's
    // connection reads it only with the answer to its question, this event loop not having run.
    Display* keys = XOpenDisplay(nullptr);
    QVERIFY(keys);
    const auto close = qScopeGuard([keys] { XCloseDisplay(keys); });
    // No auto-repeat meanwhile: a repeat would arrive on the socket and get the press read with it.
    XKeyboardState keyboard{};
    XGetKeyboardControl(keys, &keyboard);
    XAutoRepeatOff(keys);
    const auto repeatAgain = qScopeGuard([&] {
        if (keyboard.global_auto_repeat == AutoRepeatModeOn)
            XAutoRepeatOn(keys);
        XSync(keys, False);
    });
    const KeyCode chord[] = {XKeysymToKeycode(keys, XK_Control_L), XKeysymToKeycode(keys, XK_Alt_L),
                             XKeysymToKeycode(keys, XK_c)};
    for (KeyCode key : chord)
        XTestFakeKeyEvent(keys, key, True, CurrentTime);
    XSync(keys, False);
    const auto release = qScopeGuard([&] {
        for (auto it = std::rbegin(chord); it != std::rend(chord); ++it)
            XTestFakeKeyEvent(keys, *it, False, CurrentTime);
        XSync(keys, False);
    });
    QVERIFY(!ours.isHeldElsewhere(keyV, controlFlag | optionFlag));
    QVERIFY(QTest::qWaitFor([&] { return downs == 1; }, 2000));
}

void TestX11Keys::insertPastesIntoAnotherProgramAndRestoresItsClipboard()
{
    TextField field;
    QVERIFY(field.start());
    X11ActiveWindow active;
    QVERIFY(QTest::qWaitFor([&] { return active.current() == field.window; }, 5000));
    QCOMPARE(field.ask("setclip"), QByteArray("OK"));
    const QByteArray before = field.ask("dumpclip");
    QVERIFY(before.contains("text/html="));
    QVERIFY(before.contains("application/x-talvori-test=0102"));

    // Our own paste chord must not look like the user's keys (a Control tap would start a
    // recording after every insertion).
    X11KeyEventMonitor monitor(&synthetic);
    QVERIFY(monitor.start());
    Recorder seen;
    seen.attach(monitor);

    QtClipboard clipboard;
    X11AccessibilityTrust trust;
    X11KeySynthesizer keys(&synthetic);
    QVERIFY(keys.isAvailable());
    TextInserter inserter(clipboard, keys, trust, focusedText, active, clock);
    const auto insert = start(inserter.insert(QStringLiteral("Hello 世界")));
    QVERIFY(QTest::qWaitFor([&] { return insert->done; }, 5000));
    QCOMPARE(field.text(), QStringLiteral("Hello 世界"));
    QCOMPARE(field.ask("dumpclip"), before);

    xdotool({"key", "Shift_L"}); // a key of the user's after ours: it arrives, ours do not
    QVERIFY(seen.waitFor(2));
    QCOMPARE(seen.events.size(), 2);
    QCOMPARE(seen.events[0].keyCode, keyShift);
}

void TestX11Keys::copySelectedTextReadsTheOtherProgramsSelection()
{
    TextField field;
    QVERIFY(field.start());
    X11ActiveWindow active;
    QVERIFY(QTest::qWaitFor([&] { return active.current() == field.window; }, 5000));
    QCOMPARE(field.ask("setclip"), QByteArray("OK"));
    const QByteArray before = field.ask("dumpclip");
    QCOMPARE(field.ask("select Some selected words"), QByteArray("OK"));

    QtClipboard clipboard;
    X11AccessibilityTrust trust;
    X11KeySynthesizer keys(&synthetic);
    TextInserter inserter(clipboard, keys, trust, focusedText, active, clock);
    auto copy = start(inserter.copySelectedText());
    QVERIFY(QTest::qWaitFor([&] { return copy->done; }, 5000));
    QCOMPARE(copy->value.value_or(std::nullopt),
             std::optional<QString>(QStringLiteral("Some selected words")));
    QCOMPARE(field.ask("dumpclip"), before);

    // Nothing selected: nothing, and the clipboard is back as it was.
    QCOMPARE(field.ask("clear"), QByteArray("OK"));
    copy = start(inserter.copySelectedText());
    QVERIFY(QTest::qWaitFor([&] { return copy->done; }, 5000));
    QCOMPARE(copy->value.value_or(std::nullopt), std::optional<QString>());
    QCOMPARE(field.ask("dumpclip"), before);

    // The field's window is active and is no terminal.
    QVERIFY(!X11KeySynthesizer::isTerminalClass(keys.focusedWindowClass()));
    QVERIFY(keys.focusedWindowClass().contains(QStringLiteral("talvori_test_textfield")));
    // Giving the focus away and back through the window manager.
    QVERIFY(active.activate(field.window));
    QVERIFY(!active.activate(0));
}

void TestX11Keys::terminalsAreKnownByTheirClass()
{
    QVERIFY(X11KeySynthesizer::isTerminalClass({"xterm", "xterm"}));
    QVERIFY(X11KeySynthesizer::isTerminalClass({"gnome-terminal-server", "gnome-terminal-server"}));
    QVERIFY(X11KeySynthesizer::isTerminalClass({"alacritty", "alacritty"}));
    QVERIFY(!X11KeySynthesizer::isTerminalClass({"gedit", "org.gnome.gedit"}));
    QVERIFY(!X11KeySynthesizer::isTerminalClass({}));
}

void TestX11Keys::selectionTerminalGetsDictationAndGivesItsSelectionWithoutInterrupt_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("xterm") << QStringLiteral("xterm");
    QTest::newRow("urxvt") << QStringLiteral("urxvt");
}

void TestX11Keys::selectionTerminalGetsDictationAndGivesItsSelectionWithoutInterrupt()
{
    QFETCH(QString, program);
    TrappingTerminal terminal;
    QVERIFY(terminal.start(program));
    X11ActiveWindow active;
    QVERIFY(active.activate(terminal.window));
    QVERIFY(QTest::qWaitFor([&] { return active.current() == terminal.window; }, 5000));

    QtClipboard clipboard;
    X11AccessibilityTrust trust;
    X11KeySynthesizer keys(&synthetic);
    QVERIFY(keys.focusedWindowUsesPrimarySelection());
    TextInserter inserter(clipboard, keys, trust, focusedText, active, clock);
    clipboard.setText(QStringLiteral("the user's clipboard"));

    // Dictation lands at the shell's prompt.
    auto insert = start(inserter.insert(QStringLiteral("dictated words")));
    QVERIFY(QTest::qWaitFor([&] { return insert->done; }, 5000));
    QVERIFY(!insert->error);
    xdotool({"key", "Return"});
    QVERIFY(QTest::qWaitFor([&] { return terminal.file("typed.log") == "dictated words\n"; }, 5000));
    QCOMPARE(clipboard.text(), QStringLiteral("the user's clipboard"));

    // A word selected with the mouse (the echoed line is the first row) is the terminal's
    // selection: the rewrite reads it without a chord.
    xdotool({"mousemove", "--window", QString::number(terminal.window), "15", "8", "click", "--repeat", "2",
             "--delay", "80", "1"});
    QVERIFY(QTest::qWaitFor(
        [&] { return clipboard.text(Clipboard::Mode::selection) == QStringLiteral("dictated"); }, 5000));
    auto copy = start(inserter.copySelectedText());
    QVERIFY(QTest::qWaitFor([&] { return copy->done; }, 5000));
    QCOMPARE(copy->value.value_or(std::nullopt), std::optional<QString>(QStringLiteral("dictated")));

    // Prepared ahead, as the dictation flow does while the service works; the selection comes back.
    inserter.prepareInsertion();
    QTest::qWait(0); // lets the preparation's reads start, as the event loop would
    insert = start(inserter.insert(QStringLiteral("second line")));
    QVERIFY(QTest::qWaitFor([&] { return insert->done; }, 5000));
    xdotool({"key", "Return"});
    QVERIFY(
        QTest::qWaitFor([&] { return terminal.file("typed.log") == "dictated words\nsecond line\n"; }, 5000));
    QCOMPARE(clipboard.text(Clipboard::Mode::selection), QStringLiteral("dictated"));
    QCOMPARE(clipboard.text(), QStringLiteral("the user's clipboard"));

    QTest::qWait(300); // no interrupt may come: a fixed wait, as there is no sign to wait for
    QCOMPARE(terminal.file("int.log"), QString());
    // The shell does note an interrupt when it gets one.
    xdotool({"key", "ctrl+c"});
    QVERIFY(QTest::qWaitFor([&] { return terminal.file("int.log").contains("INT"); }, 5000));
}

void TestX11Keys::selectionTerminalGivesOnlyItsOwnSelection_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("selectedElsewhere"); // then another program's field took the selection
    QTest::addColumn<std::optional<QString>>("expected");
    QTest::addColumn<QString>("typed"); // what the shell read, up to the Return after the rewrite
    for (const QString& program : {QStringLiteral("xterm"), QStringLiteral("urxvt")}) {
        QTest::addRow("%s, its own selection", qPrintable(program))
            << program << false << std::optional<QString>(QStringLiteral("own"))
            << QStringLiteral("own words\nrewritten\n");
        QTest::addRow("%s, another program's selection", qPrintable(program))
            << program << true << std::optional<QString>()
            << QStringLiteral("own words\n\n"); // an empty line
    }
}

// The rewrite in a terminal that selects into the primary selection: what it holds is taken only
// while the terminal itself holds it. A selection made in another program since is no selection
// here, and nothing of it reaches the shell, where its line breaks would run it.
void TestX11Keys::selectionTerminalGivesOnlyItsOwnSelection()
{
    QFETCH(QString, program);
    QFETCH(bool, selectedElsewhere);
    QFETCH(std::optional<QString>, expected);
    QFETCH(QString, typed);
    TrappingTerminal terminal;
    QVERIFY(terminal.start(program));
    X11ActiveWindow active;
    QVERIFY(active.activate(terminal.window));
    QVERIFY(QTest::qWaitFor([&] { return active.current() == terminal.window; }, 5000));
    xdotool({"type", "--delay", "20", "own words"});
    xdotool({"key", "Return"});
    QVERIFY(QTest::qWaitFor([&] { return terminal.file("typed.log") == "own words\n"; }, 5000));

    QtClipboard clipboard;
    X11AccessibilityTrust trust;
    X11KeySynthesizer keys(&synthetic);
    TextInserter inserter(clipboard, keys, trust, focusedText, active, clock);
    // A word of the echoed line selected with the mouse.
    xdotool({"mousemove", "--window", QString::number(terminal.window), "15", "8", "click", "--repeat", "2",
             "--delay", "80", "1"});
    QVERIFY(QTest::qWaitFor(
        [&] { return clipboard.text(Clipboard::Mode::selection) == QStringLiteral("own"); }, 5000));
    QVERIFY(keys.focusedWindowOwnsPrimarySelection());

    const QString elsewhere = QStringLiteral("echo taken >> typed.log\necho again >> typed.log\n");
    TextField field;
    if (selectedElsewhere) {
        QVERIFY(field.start());
        QCOMPARE(field.ask("primary " + elsewhere.toUtf8().toHex()), QByteArray("OK"));
        QVERIFY(
            QTest::qWaitFor([&] { return clipboard.text(Clipboard::Mode::selection) == elsewhere; }, 5000));
        QVERIFY(active.activate(terminal.window));
        QVERIFY(QTest::qWaitFor([&] { return active.current() == terminal.window; }, 5000));
    }
    QVERIFY(keys.focusedWindowUsesPrimarySelection());

    auto copy = start(inserter.copySelectedText());
    QVERIFY(QTest::qWaitFor([&] { return copy->done; }, 5000));
    QCOMPARE(copy->value.value_or(std::nullopt), expected);
    // As the rewrite does: the result goes in only when there was a selection to rewrite, with
    // the user's clipboards read while the service works.
    if (copy->value.value_or(std::nullopt)) {
        inserter.prepareInsertion();
        QTest::qWait(0); // lets the preparation's reads start, as the event loop would
        auto insert = start(inserter.insert(QStringLiteral("rewritten")));
        QVERIFY(QTest::qWaitFor([&] { return insert->done; }, 5000));
        QVERIFY(!insert->error);
    }
    xdotool({"key", "Return"});
    QVERIFY(QTest::qWaitFor([&] { return terminal.file("typed.log").count(QLatin1Char('\n')) >= 2; }, 5000));
    QTest::qWait(300); // nothing more may follow: the other program's lines would come after
    QCOMPARE(terminal.file("typed.log"), typed);
    QCOMPARE(terminal.file("int.log"), QString());
    // Another program's selection is left with it.
    QCOMPARE(clipboard.text(Clipboard::Mode::selection),
             selectedElsewhere ? elsewhere : QStringLiteral("own"));
}

void TestX11Keys::shortcutsFromRealKeysReachTheCallbacks()
{
    RealShortcuts shortcuts(synthetic, clock);
    X11KeyEventMonitor& monitor = shortcuts.monitor;
    HotkeyManager& manager = shortcuts.manager;
    QStringList calls;
    QObject::connect(&manager, &HotkeyManager::transcribeShortcutPressed, [&] { calls << "transcribe"; });
    QObject::connect(&manager, &HotkeyManager::translateShortcutPressed, [&] { calls << "translate"; });
    QObject::connect(&manager, &HotkeyManager::aiRewriteShortcutPressed, [&] { calls << "aiRewrite"; });
    QObject::connect(&manager, &HotkeyManager::aiRewriteShortcutReleased, [&] { calls << "aiRewriteUp"; });
    QObject::connect(&manager, &HotkeyManager::chatShortcutPressed, [&] { calls << "chat"; });
    manager.setupMonitors();
    QVERIFY(monitor.isRunning());
    auto expect = [&](const QStringList& keys, const QStringList& expected) {
        calls.clear();
        xdotool(keys);
        [[maybe_unused]] const bool arrived =
            QTest::qWaitFor([&] { return calls.size() >= expected.size(); }, 5000);
        QTest::qWait(200); // nothing more may follow
        if (calls != expected)
            qWarning() << keys << "gave" << calls << "instead of" << expected;
        return calls == expected;
    };
    QVERIFY(expect({"key", "Control_L"}, {"transcribe"}));
    QVERIFY(expect({"key", "ctrl+space"}, {"aiRewrite", "aiRewriteUp"}));
    QVERIFY(expect({"key", "ctrl+semicolon"}, {"chat"}));
    QTest::qWait(700); // past the tap suppression after a combination: the time itself is the point
    QVERIFY(expect({"key", "ctrl+Caps_Lock"}, {"translate"}));
    QVERIFY(expect({"key", "Caps_Lock"}, {})); // back off; alone it is nothing
    QTest::qWait(700);                         // past the tap suppression again

    // Our own paste chord is no Control tap.
    QtClipboard clipboard;
    X11AccessibilityTrust trust;
    X11KeySynthesizer keys(&synthetic);
    calls.clear();
    QVERIFY(keys.postChord(KeySynthesizer::Chord::paste));
    QTest::qWait(400); // the chord takes 50 ms in the server; nothing may come of it: a fixed wait
    QVERIFY(calls.isEmpty());
    QVERIFY(expect({"key", "Control_L"}, {"transcribe"}));
}

void TestX11Keys::heldRewriteShortcutCopiesFromTheFocusedProgram()
{
    TextField field;
    QVERIFY(field.start());
    X11ActiveWindow active;
    QVERIFY(QTest::qWaitFor([&] { return active.current() == field.window; }, 5000));

    RealShortcuts shortcuts(synthetic, clock);
    HotkeyManager& manager = shortcuts.manager;
    QtClipboard clipboard;
    X11AccessibilityTrust trust;
    X11KeySynthesizer keys(&synthetic);
    TextInserter inserter(clipboard, keys, trust, focusedText, active, clock);

    // As the program does: the press copies the selection while the keys are still held.
    QStringList calls;
    std::shared_ptr<Outcome<std::optional<QString>>> copy;
    QObject::connect(&manager, &HotkeyManager::aiRewriteShortcutPressed, [&] {
        calls << "aiRewrite";
        copy = start(inserter.copySelectedText());
    });
    QObject::connect(&manager, &HotkeyManager::aiRewriteShortcutReleased, [&] { calls << "aiRewriteUp"; });
    QObject::connect(&manager, &HotkeyManager::chatShortcutPressed, [&] {
        calls << "chat";
        copy = start(inserter.copySelectedText());
    });
    QObject::connect(&manager, &HotkeyManager::transcribeShortcutPressed, [&] { calls << "transcribe"; });
    manager.setupMonitors();

    struct Hold {
        const char* name;
        const char* key;
        int holdMs;
        bool controlUpFirst;
        QStringList expected;
        bool pushToTalk; // whether the flow takes the release as the end of a hold
    };
    // A person's tap (~100 ms) and chord (~150 ms), a hold long enough to auto-repeat, Control let
    // go before Space, and the chat shortcut: each copies what the other program has selected.
    // Whether the rewrite's release stops the recording follows how long the user held the keys,
    // as the key monitor saw them, never how long the copy took.
    const QList<Hold> holds{
        {"rewrite tap", "space", 100, false, {"aiRewrite", "aiRewriteUp"}, false},
        {"rewrite chord", "space", 150, false, {"aiRewrite", "aiRewriteUp"}, false},
        {"rewrite held while speaking", "space", 1500, false, {"aiRewrite", "aiRewriteUp"}, true},
        {"rewrite with Control up first", "space", 400, true, {"aiRewrite", "aiRewriteUp"}, true},
        {"chat chord", "semicolon", 150, false, {"chat"}, false},
    };
    for (const Hold& hold : holds) {
        const QByteArray words = QByteArray("Selected for the ") + hold.name;
        QCOMPARE(field.ask("select " + words), QByteArray("OK"));
        calls.clear();
        copy.reset();
        // One xdotool run for the whole chord, so a loaded machine cannot stretch the hold.
        const QStringList release =
            hold.controlUpFirst ? QStringList{"Control_L", hold.key} : QStringList{hold.key, "Control_L"};
        xdotoolWhileRunning({"keydown", "Control_L", "sleep", "0.06", "keydown", hold.key, "sleep",
                             QString::number(hold.holdMs / 1000.0), "keyup", release[0], "sleep", "0.06",
                             "keyup", release[1]});
        QVERIFY2(QTest::qWaitFor([&] { return copy && copy->done; }, 5000), hold.name);
        QCOMPARE(copy->value.value_or(std::nullopt), std::optional<QString>(QString::fromUtf8(words)));
        QVERIFY2(QTest::qWaitFor([&] { return calls.size() >= hold.expected.size(); }, 5000), hold.name);
        QTest::qWait(200); // nothing more may follow: one release only
        QCOMPARE(calls, hold.expected);
        if (hold.expected.contains("aiRewriteUp")) {
            const auto heldFor = manager.aiRewriteHeldFor();
            QVERIFY2(heldFor, hold.name);
            QVERIFY2((*heldFor >= DictationFlow::rewriteHoldThreshold) == hold.pushToTalk,
                     qPrintable(QStringLiteral("%1: held for %2 ms").arg(hold.name).arg(heldFor->count())));
        }
        QCOMPARE(field.text(), QString::fromUtf8(words)); // and the held key typed nothing
        QTest::qWait(700); // past the tap suppression after a combination: the time itself is the point
    }

    // The Control of the chord, held across our copy chord, still taps next time.
    calls.clear();
    xdotool({"keydown", "Control_L", "sleep", "0.1", "keyup", "Control_L"});
    QVERIFY(QTest::qWaitFor([&] { return !calls.isEmpty(); }, 5000));
    QTest::qWait(200); // nothing more may follow: a fixed wait, as there is no sign to wait for
    QCOMPARE(calls, QStringList{"transcribe"});
}

void TestX11Keys::modifierPairsFireOncePerPress()
{
    RealShortcuts shortcuts(synthetic, clock);
    HotkeyManager& manager = shortcuts.manager;
    shortcuts.prefs.settings.setTranscribeShortcut(ShortcutConfig{keyControl, shiftFlag, false, false});
    QStringList calls;
    QObject::connect(&manager, &HotkeyManager::transcribeShortcutPressed, [&] { calls << "transcribe"; });
    QObject::connect(&manager, &HotkeyManager::translateShortcutPressed, [&] { calls << "translate"; });
    manager.setupMonitors();
    struct Case {
        QStringList keys;
        QStringList expected;
    };
    const QList<Case> cases{
        {heldChord("Shift_L", "Control_L"), {"transcribe"}},
        {heldChord("Shift_L", "Control_L", true), {"transcribe"}},
        {heldChord("Control_L", "Shift_L", true), {}}, // the other order: Control let go with Shift held
        {{"keydown", "Shift_L",   "sleep", "0.05", "keydown", "Control_L", "sleep", "0.15",
          "keyup",   "Control_L", "sleep", "0.15", "keydown", "Control_L", "sleep", "0.15",
          "keyup",   "Control_L", "sleep", "0.05", "keyup",   "Shift_L"},
         {"transcribe", "transcribe"}},
    };
    for (const Case& c : cases) {
        calls.clear();
        xdotool(c.keys);
        [[maybe_unused]] const bool arrived =
            QTest::qWaitFor([&] { return calls.size() >= c.expected.size() && !c.expected.isEmpty(); }, 3000);
        QTest::qWait(300); // nothing more may follow
        QCOMPARE(calls, c.expected);
        QTest::qWait(700); // past the tap suppression: the time itself is the point
    }
}

void TestX11Keys::capsLockShortcutLeavesTheLockAsItWas()
{
    RealShortcuts shortcuts(synthetic, clock);
    HotkeyManager& manager = shortcuts.manager;
    QStringList calls;
    QObject::connect(&manager, &HotkeyManager::transcribeShortcutPressed, [&] { calls << "transcribe"; });
    QObject::connect(&manager, &HotkeyManager::translateShortcutPressed, [&] { calls << "translate"; });
    manager.setupMonitors();
    QVERIFY(!capsLockOn());
    for (const bool lockBefore : {false, true}) {
        if (lockBefore) {
            xdotool({"keydown", "Caps_Lock", "sleep", "0.1", "keyup", "Caps_Lock"});
            QVERIFY(QTest::qWaitFor([] { return capsLockOn(); }, 3000));
        }
        // Translate started, then stopped by another shortcut (a Control tap), as the wizard shows.
        calls.clear();
        xdotool(heldChord("Control_L", "Caps_Lock"));
        QVERIFY(QTest::qWaitFor([&] { return !calls.isEmpty(); }, 3000));
        QTest::qWait(300); // nothing more may follow: a fixed wait, as there is no sign to wait for
        QCOMPARE(calls, QStringList{"translate"});
        QCOMPARE(capsLockOn(), lockBefore);
        QTest::qWait(700); // past the tap suppression: the time itself is the point
        xdotool({"keydown", "Control_L", "sleep", "0.1", "keyup", "Control_L"});
        QVERIFY(QTest::qWaitFor([&] { return calls.size() == 2; }, 3000));
        QCOMPARE(calls.last(), QStringLiteral("transcribe"));
        QCOMPARE(capsLockOn(), lockBefore);
        // Caps Lock let go before Control: the same.
        calls.clear();
        xdotool(heldChord("Control_L", "Caps_Lock", false));
        xdotool({"keydown", "Control_L", "sleep", "0.05", "keydown", "Caps_Lock", "sleep", "0.15", "keyup",
                 "Control_L", "sleep", "0.05", "keyup", "Caps_Lock"});
        QVERIFY(QTest::qWaitFor([&] { return calls.size() >= 2; }, 3000));
        QTest::qWait(300); // nothing more may follow: a fixed wait, as there is no sign to wait for
        QCOMPARE(calls, (QStringList{"translate", "translate"}));
        QCOMPARE(capsLockOn(), lockBefore);
        QTest::qWait(700); // past the tap suppression: the time itself is the point
    }
    xdotool({"keydown", "Caps_Lock", "sleep", "0.1", "keyup", "Caps_Lock"});
    QVERIFY(QTest::qWaitFor([] { return !capsLockOn(); }, 3000));
}

void TestX11Keys::modifierHeldAcrossOurChordStillTapsNextTime()
{
    RealShortcuts shortcuts(synthetic, clock);
    X11KeyEventMonitor& monitor = shortcuts.monitor;
    HotkeyManager& manager = shortcuts.manager;
    QStringList calls;
    QObject::connect(&manager, &HotkeyManager::transcribeShortcutPressed, [&] { calls << "transcribe"; });
    QObject::connect(&manager, &HotkeyManager::translateShortcutPressed, [&] { calls << "translate"; });
    manager.setupMonitors();
    Recorder seen;
    seen.attach(monitor);
    X11KeySynthesizer keys(&synthetic);

    // Control + Caps Lock, Control still held while one of our chords goes out (a
    // paste finishing), then let go. Our chord goes out between the user's keys, so they cannot
    // be one xdotool run: the waits between them are the keys held as a person holds them.
    xdotool({"keydown", "Control_L"});
    QTest::qWait(80);
    xdotool({"key", "Caps_Lock"});
    QVERIFY(QTest::qWaitFor([&] { return calls == QStringList{"translate"}; }, 5000));
    QVERIFY(keys.postChord(KeySynthesizer::Chord::paste));
    QTest::qWait(150);
    xdotool({"keyup", "Control_L"});
    // The user's own release is reported, with Control no longer held.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return !seen.events.isEmpty() && seen.events.last().keyCode == keyControl &&
                   !(seen.events.last().modifierFlags & controlFlag);
        },
        5000));
    QTest::qWait(700);                         // past the tap suppression, and no tap may come: a fixed wait
    QCOMPARE(calls, QStringList{"translate"}); // the combination's Control is no tap

    xdotool({"keydown", "Control_L", "sleep", "0.1", "keyup", "Control_L"});
    QVERIFY(QTest::qWaitFor([&] { return calls.size() == 2; }, 5000));
    QCOMPARE(calls, (QStringList{"translate", "transcribe"}));
    xdotool({"key", "Caps_Lock"}); // back off
}

// The modifier keys are known from before; a key the user makes a modifier afterwards (xmodmap)
// and holds is let go before our chord all the same.
void TestX11Keys::keyMadeAModifierLaterIsReleasedBeforeOurChord()
{
    X11KeySynthesizer keys(&synthetic);
    QVERIFY(keys.postChord(KeySynthesizer::Chord::paste));
    QTest::qWait(100); // the chord goes out in the server (50 ms); nothing shows when it is done

    Display* display = XOpenDisplay(nullptr);
    QVERIFY(display);
    const int key = XKeysymToKeycode(display, XK_F12);
    QVERIFY(key);
    XModifierKeymap* original = XGetModifierMapping(display);
    const auto restore = qScopeGuard([&] {
        xdotool({"keyup", "F12"});
        XSetModifierMapping(display, original);
        XFreeModifiermap(original);
        XCloseDisplay(display);
    });
    XModifierKeymap* changed =
        XInsertModifiermapEntry(XGetModifierMapping(display), KeyCode(key), Mod3MapIndex);
    QCOMPARE(XSetModifierMapping(display, changed), int(MappingSuccess));
    XFreeModifiermap(changed);
    const auto held = [&] {
        char down[32] = {};
        XQueryKeymap(display, down);
        return (down[key / 8] & (1 << (key % 8))) != 0;
    };

    xdotool({"keydown", "F12"});
    QVERIFY(held());
    QVERIFY(keys.postChord(KeySynthesizer::Chord::paste));
    QVERIFY(QTest::qWaitFor([&] { return !held(); }, 2000));
}

QTEST_MAIN(TestX11Keys)
#include "tst_x11_keys.moc"
