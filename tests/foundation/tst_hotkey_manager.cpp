/*
 * Exercises HotkeyManager by driving a FakeKeyEventMonitor, a FakeHotKeyRegistry and a
 * ManualClock, and records the manager's signals by name in the shared list calls. Each test gets
 * fresh objects from init, which connects every signal and calls setupMonitors. apply then loads a
 * keyboard type's shortcuts, run replays a short key script, and the test compares the recorded
 * names or the registry's state. After each settings change or script step the event loop is
 * flushed, because re-registration and pause endings run as queued work. Other tests cover pauses,
 * hot keys held by another program, Caps Lock restoring and start-up held by AfterFirstWindow.
 */
#include "FakeHotKeyRegistry.h"
#include "FakeKeyEventMonitor.h"
#include "ManualClock.h"
#include "foundation/HotkeyManager.h"
#include "foundation/Settings.h"
#include "platform/AfterFirstWindow.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;
using KT = Settings::KeyboardType;
using Shortcuts = QList<ShortcutConfig>; // transcribe, translate, AI rewrite, chat

namespace {
// Key codes, written in scripts as the number after a step letter, so "p63" presses fn and "k49"
// sends a Space key-down; keyA is 0.
constexpr quint32 fn = 63, control = 59, shift = 56, caps = 57, space = 49, semicolon = 41, keyA = 0;
// Modifier masks in the form ShortcutConfig and the registry use; registered Control chords appear
// as {key, ctrlMask}.
constexpr quint32 ctrlMask = 0x40000, fnMask = 0x800000;

// Two passes so that work posted while the first pass ran, such as a re-registration queued by a
// settings change notification, also runs before the next step or check.
void flush()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}
} // namespace

// Qt Test fixture: every private slot is a test or its _data table, and init/cleanup run around
// each one so no test sees another's manager, registry or settings file.
class TestHotkeyManager : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void scriptedKeys_data();
    void scriptedKeys();
    void tapHasNoMaximumHoldTime();
    void capsLockShortcutLeavesTheLockAsItWas();
    void rewriteHotKeyTimesItsHold();
    void pauseHoldsOffEveryShortcut();
    void pausesAreCounted_data();
    void pausesAreCounted();
    void theEventThatEndsAPauseFiresNothing();
    void hotKeysFollowShortcutChanges();
    void hotKeysSignalWhoeverListensWhenTheyFire();
    void aHotKeyAnotherProgramHoldsIsToldOnceAndTaken();
    void aTakenHotKeyIsTakenBackWhenPressedOnceFree_data();
    void aTakenHotKeyIsTakenBackWhenPressedOnceFree();
    void aHeldStartSetsUpOnceTheFirstWindowIsUp_data();
    void aHeldStartSetsUpOnceTheFirstWindowIsUp();

private:
    // Loads the given keyboard type's shortcuts, with optional overrides for all four slots.
    void apply(KT type, const Shortcuts& custom);
    // Replays a space-separated key script against the monitor, registry and clock.
    void run(const QString& script);

    // Owning pointers. manager holds references to settings, monitor, registry and clock, so it
    // must be destroyed before them, which cleanup and the next init's reassignments respect.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<ManualClock> clock;
    std::unique_ptr<FakeKeyEventMonitor> monitor;
    std::unique_ptr<FakeHotKeyRegistry> registry;
    std::unique_ptr<HotkeyManager> manager;
    // One signal name per emission, in emission order; the tests compare the whole list, so an
    // extra or missing emission fails them.
    QStringList calls;
    // The modifier mask seen at each 'h' step, keyed by key code, so the matching 'u' reports the
    // release with the same mask even if modifiers changed in between.
    QHash<quint32, quint32> hotKeyHeldWith;
};

// Builds the stack bottom-up, because each object takes references to the ones made before it.
void TestHotkeyManager::init()
{
    dir = std::make_unique<QTemporaryDir>();
    // The settings file lives in a fresh temporary directory, so every test starts from stored
    // defaults.
    defaults = std::make_unique<UserDefaults>(dir->filePath(QStringLiteral("Talvori.json")));
    settings = std::make_unique<Settings>(*defaults);
    clock = std::make_unique<ManualClock>();
    monitor = std::make_unique<FakeKeyEventMonitor>();
    registry = std::make_unique<FakeHotKeyRegistry>();
    manager = std::make_unique<HotkeyManager>(*settings, *monitor, *registry, *clock);
    calls.clear();
    hotKeyHeldWith.clear();
    // record turns a string literal into a slot that appends that name; the literal outlives the
    // connection, so keeping the raw pointer is sound.
    auto record = [this](const char* name) { return [this, name] { calls << QString::fromLatin1(name); }; };
    QObject::connect(manager.get(), &HotkeyManager::transcribeShortcutPressed, record("transcribe"));
    QObject::connect(manager.get(), &HotkeyManager::translateShortcutPressed, record("translate"));
    QObject::connect(manager.get(), &HotkeyManager::aiRewriteShortcutPressed, record("aiRewrite"));
    QObject::connect(manager.get(), &HotkeyManager::aiRewriteShortcutReleased, record("aiRewriteUp"));
    QObject::connect(manager.get(), &HotkeyManager::chatShortcutPressed, record("chat"));
    QObject::connect(manager.get(), &HotkeyManager::pushToTalkPressed, record("pttDown"));
    QObject::connect(manager.get(), &HotkeyManager::pushToTalkReleased, record("pttUp"));
    manager->setupMonitors(); // as the flow does once it is connected
}

// Destroys the manager first, then the objects it refers to; the remaining members are replaced by
// the next init.
void TestHotkeyManager::cleanup()
{
    manager.reset();
    registry.reset();
    monitor.reset();
}

// Defaults for the type are always applied first. The four overrides follow the slot order of the
// Shortcuts alias. Any other list size, as the {} used by most tests, keeps the defaults.
void TestHotkeyManager::apply(KT type, const Shortcuts& custom)
{
    settings->applyShortcuts(type, Settings::defaultShortcuts(type));
    if (custom.size() == 4) {
        settings->setTranscribeShortcut(custom[0]);
        settings->setTranslateShortcut(custom[1]);
        settings->setAiRewriteShortcut(custom[2]);
        settings->setChatShortcut(custom[3]);
    }
    flush(); // the change notification re-registers the hot keys
}

// p<code>: press, r<code>: release (modifier keys), k<code>: ordinary key down, h<code>: the
// system reports a registered hot key of that key with the modifiers held now, u<code>: its
// release, w<ms>: time passes.
void TestHotkeyManager::run(const QString& script)
{
    // Each step is a letter and a number; SkipEmptyParts tolerates doubled spaces. toUInt yields 0
    // for a missing or non-numeric tail, which is also keyA's code.
    for (const QString& step : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const quint32 n = step.mid(1).toUInt();
        switch (step.at(0).toLatin1()) {
        // 'p' and 'k' make the same monitor call; the letters only tell the script's reader
        // whether a modifier or an ordinary key is meant.
        case 'p':
        case 'k':
            monitor->press(n);
            break;
        case 'r':
            monitor->release(n);
            break;
        // The mask comes from the monitor's current flags, so "p59 h49" reports Space with
        // whatever mask maskFromModifierFlags gives for Control held.
        case 'h': {
            const quint32 mods = HotKeyRegistry::maskFromModifierFlags(monitor->flags());
            hotKeyHeldWith.insert(n, mods);
            registry->press(n, mods);
            break;
        }
        case 'u':
            // take removes the entry; a 'u' without an earlier 'h' gets the default mask 0.
            registry->release(n, hotKeyHeldWith.take(n));
            break;
        case 'w':
            clock->advance(std::chrono::milliseconds(n));
            break;
        default:
            // An unknown letter records a failure and leaves run at once, skipping the remaining
            // steps.
            QFAIL(qPrintable(QStringLiteral("bad step ") + step));
        }
        // Flushing after every step keeps each step's queued reactions ahead of the next key.
        flush();
    }
}

// Each row gives a keyboard type, optional slot overrides, a script and the exact expected signal
// names.
void TestHotkeyManager::scriptedKeys_data()
{
    QTest::addColumn<KT>("type");
    QTest::addColumn<Shortcuts>("custom");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("expected");
    const Shortcuts defaults;

    QTest::newRow("mac: Fn tap fires on the release")
        << KT::mac << defaults << "p63 r63" << QStringList{"transcribe"};
    QTest::newRow("mac: Fn + Space") << KT::mac << defaults << "p63 k49 r63" << QStringList{"aiRewrite"};
    QTest::newRow("mac: Fn + Caps Lock") << KT::mac << defaults << "p63 p57 r63" << QStringList{"translate"};
    QTest::newRow("mac: Fn + ;") << KT::mac << defaults << "p63 k41 r63" << QStringList{"chat"};
    QTest::newRow("mac: extra modifiers allowed")
        << KT::mac << defaults << "p63 p56 k49 r56 r63" << QStringList{"aiRewrite"};
    QTest::newRow("mac: Shift pressed inside the Fn tap")
        << KT::mac << defaults << "p63 p56 r56 r63" << QStringList{"transcribe"};
    // The suppression after a combination: a tap 599 ms after the combination is swallowed, and at
    // 600 ms (next row) it fires.
    QTest::newRow("mac: Fn tap within 0.6 s after a combination")
        << KT::mac << defaults << "p63 k49 r63 w599 p63 r63" << QStringList{"aiRewrite"};
    QTest::newRow("mac: Fn tap 0.6 s after a combination")
        << KT::mac << defaults << "p63 k49 r63 w600 p63 r63" << QStringList{"aiRewrite", "transcribe"};
    // An ordinary key that is no shortcut spoils the tap, and nothing fires.
    QTest::newRow("mac: ordinary key inside the tap") << KT::mac << defaults << "p63 k0 r63" << QStringList{};
    // Each Space key-down while Fn is held fires again, so auto-repeat gives one signal per
    // repeat.
    QTest::newRow("mac: auto-repeated Fn + Space fires per key-down")
        << KT::mac << defaults << "p63 k49 k49 r63" << QStringList{"aiRewrite", "aiRewrite"};

    QTest::newRow("windows: Control tap")
        << KT::windows << defaults << "p59 r59" << QStringList{"transcribe"};
    // Only code 59 counts as the Control tap; 62 fires nothing.
    QTest::newRow("windows: right Control is another key")
        << KT::windows << defaults << "p62 r62" << QStringList{};
    QTest::newRow("windows: Control + Caps Lock")
        << KT::windows << defaults << "p59 p57 r59" << QStringList{"translate"};
    QTest::newRow("windows: Control + A is no tap")
        << KT::windows << defaults << "p59 k0 r59" << QStringList{};
    // The monitor sees the Space key-down as well as the hot key, as it does on X11.
    QTest::newRow("windows: Control + Space hot key, press and release")
        << KT::windows << defaults << "p59 k49 h49 u49 r59" << QStringList{"aiRewrite", "aiRewriteUp"};
    // A hot key reported while Control is down uses up the Control press, so its release fires no
    // transcribe.
    QTest::newRow("windows: hot key alone marks the Control tap used")
        << KT::windows << defaults << "p59 h41 u41 r59" << QStringList{"chat"};
    // 300 ms after that hot key, a fresh Control tap is still inside the suppression and fires
    // nothing.
    QTest::newRow("windows: Control tap right after a hot key is suppressed")
        << KT::windows << defaults << "p59 h41 u41 r59 w300 p59 r59" << QStringList{"chat"};

    // Fields are key code, mask and two flags. fnTap and fnPtt differ only in the last flag, which
    // switches the transcribe slot to pttDown/pttUp signals.
    const ShortcutConfig fnTap{fn, 0, true, false}, fnPtt{fn, 0, true, true};
    const ShortcutConfig fnSpace{space, fnMask, false, false}, fnCaps{caps, fnMask, false, false};
    const ShortcutConfig fnSemicolon{semicolon, fnMask, false, false};
    // Push-to-talk signals on press and on release, however long the hold.
    QTest::newRow("push-to-talk") << KT::mac << Shortcuts{fnPtt, fnCaps, fnSpace, fnSemicolon}
                                  << "p63 w3000 r63" << QStringList{"pttDown", "pttUp"};
    // Once the held key is used in a combination, its release sends no pttUp.
    QTest::newRow("push-to-talk used in a combination")
        << KT::mac << Shortcuts{fnPtt, fnCaps, fnSpace, fnSemicolon} << "p63 k49 r63"
        << QStringList{"pttDown", "aiRewrite"};
    QTest::newRow("push-to-talk pressed inside the suppression window")
        << KT::mac << Shortcuts{fnPtt, fnCaps, fnSpace, fnSemicolon} << "p63 k49 r63 w100 p63 r63"
        << QStringList{"pttDown", "aiRewrite"};
    // A mask of 0 with both flags false fires on each press of the key, nothing on release.
    QTest::newRow("combination without modifiers fires on every press of its key")
        << KT::mac << Shortcuts{fnTap, {shift, 0, false, false}, fnSpace, fnSemicolon} << "p56 r56 p56 r56"
        << QStringList{"translate", "translate"};
    // A pair of modifiers (Shift, then Control) fires once per press of the pair, never on a
    // release, whatever order the keys come up in.
    const ShortcutConfig shiftControl{control, 0x20000, false, false};
    // A Control key shortcut with the 0x20000 mask, set up so that it fires only when that
    // modifier is already down before Control.
    const Shortcuts pair{shiftControl,
                         {caps, ctrlMask, false, false},
                         {space, ctrlMask, false, false},
                         {semicolon, ctrlMask, false, false}};
    QTest::newRow("pair: pressed and let go")
        << KT::windows << pair << "p56 p59 r59 r56" << QStringList{"transcribe"};
    QTest::newRow("pair: Shift let go first")
        << KT::windows << pair << "p56 p59 r56 r59" << QStringList{"transcribe"};
    QTest::newRow("pair: Control again while Shift stays")
        << KT::windows << pair << "p56 p59 r59 w100 p59 r59 r56" << QStringList{"transcribe", "transcribe"};
    QTest::newRow("pair: the other order is no press")
        << KT::windows << pair << "p59 p56 r56 r59" << QStringList{};
    QTest::newRow("pair: Control let go while Shift is held")
        << KT::windows << pair << "p59 p56 r59 r56" << QStringList{};
    // Identical taps in two slots fire only for the first slot, transcribe.
    QTest::newRow("two taps on one key: the first slot only")
        << KT::windows
        << Shortcuts{{control, 0, true, false}, {control, 0, true, false}, fnSpace, fnSemicolon} << "p59 r59"
        << QStringList{"transcribe"};
    // Identical combinations in two slots both fire, in slot order.
    QTest::newRow("two identical Fn combinations both fire")
        << KT::mac << Shortcuts{fnTap, fnCaps, fnSpace, fnSpace} << "p63 k49 r63"
        << QStringList{"aiRewrite", "chat"};
    // By the configs, Space with Control sits in the chat slot and keyA in the AI slot. So h49
    // fires chat alone, and the release signal follows the AI slot on h0/u0.
    QTest::newRow("a Control + Space shortcut in the AI slot only reports its release")
        << KT::windows
        << Shortcuts{{control, 0, true, false},
                     {caps, ctrlMask, false, false},
                     {keyA, ctrlMask, false, false},
                     {space, ctrlMask, false, false}}
        << "p59 h49 u49 h0 u0 r59" << QStringList{"chat", "aiRewrite", "aiRewriteUp"};
}

// Runs one row against fresh defaults, so rows never affect each other.
void TestHotkeyManager::scriptedKeys()
{
    QFETCH(KT, type);
    QFETCH(Shortcuts, custom);
    QFETCH(QString, script);
    QFETCH(QStringList, expected);
    apply(type, custom);
    run(script);
    QCOMPARE(calls, expected);
}

// A 600000 ms hold and a 1 ms hold both count as taps.
void TestHotkeyManager::tapHasNoMaximumHoldTime()
{
    apply(KT::mac, {});
    run(QStringLiteral("p63 w600000 r63 p63 w1 r63"));
    QCOMPARE(calls, (QStringList{"transcribe", "transcribe"}));
}

// restoredCapsLock records each restore the manager asks of the monitor. After a shortcut the lock
// goes back to its state before it: false the first time, true once Caps Lock was switched on
// alone.
void TestHotkeyManager::capsLockShortcutLeavesTheLockAsItWas()
{
    apply(KT::windows, {});
    run(QStringLiteral("p59 p57 r59"));
    QCOMPARE(calls, QStringList{"translate"});
    QCOMPARE(monitor->restoredCapsLock, QList<bool>{false});
    QVERIFY(!monitor->capsLock());
    // Turned on by itself (no shortcut, nothing restored), it stays on across the shortcut.
    run(QStringLiteral("w700 p57"));
    QVERIFY(monitor->capsLock());
    run(QStringLiteral("p59 p57 r59"));
    QCOMPARE(calls, (QStringList{"translate", "translate"}));
    QCOMPARE(monitor->restoredCapsLock, (QList<bool>{false, true}));
    QVERIFY(monitor->capsLock());
}

// aiRewriteHeldFor is empty before any hot key and is then measured by the manual clock from h to
// u: 1500 ms, then replaced by 100 ms.
void TestHotkeyManager::rewriteHotKeyTimesItsHold()
{
    apply(KT::windows, {});
    QVERIFY(!manager->aiRewriteHeldFor());
    run(QStringLiteral("p59 h49 w1500 u49 r59"));
    QCOMPARE(manager->aiRewriteHeldFor(), std::optional(std::chrono::milliseconds(1500)));
    run(QStringLiteral("w700 p59 h49 w100 u49 r59"));
    QCOMPARE(manager->aiRewriteHeldFor(), std::optional(std::chrono::milliseconds(100)));
    QCOMPARE(calls, (QStringList{"aiRewrite", "aiRewriteUp", "aiRewrite", "aiRewriteUp"}));
}

// While a Pause is held, no hot keys are registered, comboHotKeys is empty and key events neither
// fire signals nor build tap state.
void TestHotkeyManager::pauseHoldsOffEveryShortcut()
{
    using Combo = QPair<quint32, quint32>;
    apply(KT::windows, {});
    {
        const HotkeyManager::Pause pause = manager->pause();
        QVERIFY(manager->isPaused());
        QVERIFY(registry->registered().isEmpty()); // the keys reach whoever captures them
        QVERIFY(manager->comboHotKeys().isEmpty());
        run(QStringLiteral("p59 p57")); // Control down and Caps Lock: no translate, no tap state
        QVERIFY(calls.isEmpty());
        // The registry's press returns 0 here, as no registered hot key receives it.
        QCOMPARE(registry->press(space, ctrlMask), 0);
    }
    // Dropping the Pause ends it only once the event loop runs; the flush restores the Windows
    // default registrations.
    QVERIFY(manager->isPaused()); // back after the event being delivered
    flush();
    QVERIFY(!manager->isPaused());
    QCOMPARE(registry->registered(), (QList<Combo>{{space, ctrlMask}, {semicolon, ctrlMask}}));
    // The Control press came during the pause, so its release fires no tap.
    run(QStringLiteral("r59"));
    QVERIFY(calls.isEmpty());   // the press was never seen
    run(QStringLiteral("p57")); // Caps Lock off again
    run(QStringLiteral("p59 h49 u49 r59"));
    QCOMPARE(calls, (QStringList{"aiRewrite", "aiRewriteUp"}));

    // A Control held through the pause is no tap when it comes up after it.
    calls.clear();
    // A Control pressed before a pause and released after it is no tap either.
    run(QStringLiteral("w1000 p59"));
    {
        const HotkeyManager::Pause pause = manager->pause();
    }
    flush();
    run(QStringLiteral("r59"));
    QVERIFY(calls.isEmpty());
}

// pausedAfterEachStep has one '0' or '1' per script step; registeredAtTheEnd is the registry's
// list once the script is done.
void TestHotkeyManager::pausesAreCounted_data()
{
    // a/b: take the pause of holder a or b; A/B: release it; m: move holder a into b;
    // s: a change of the shortcuts (as Reset during a capture), d: the manager goes away.
    using Combo = QPair<quint32, quint32>;
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("pausedAfterEachStep");
    QTest::addColumn<QList<Combo>>("registeredAtTheEnd");
    const QList<Combo> usual{{space, ctrlMask}, {semicolon, ctrlMask}};
    const QList<Combo> changed{{space, ctrlMask}, {keyA, ctrlMask}};
    QTest::newRow("one holder") << "a A"
                                << "10" << usual;
    QTest::newRow("two holders, first lets go first") << "a b A B"
                                                      << "1110" << usual;
    QTest::newRow("two holders, last taken lets go first") << "a b B A"
                                                           << "1110" << usual;
    // Releasing a holder a second time does nothing, so b still pauses and nothing is registered
    // at the end.
    QTest::newRow("release twice counts once") << "a b A A"
                                               << "1111" << QList<Combo>{};
    // Moving a holder carries its single pause; releasing the target ends it.
    QTest::newRow("moved holder keeps its one pause") << "a m B"
                                                      << "110" << usual;
    // A shortcut change during a pause registers nothing until the pause ends, and then the
    // changed chat chord is registered.
    QTest::newRow("shortcut change during the pause") << "a s A"
                                                      << "110" << changed;
    QTest::newRow("shortcut change between two holders") << "a b s A s B"
                                                         << "111110" << changed;
}

void TestHotkeyManager::pausesAreCounted()
{
    QFETCH(QString, script);
    QFETCH(QString, pausedAfterEachStep);
    using Combo = QPair<quint32, quint32>;
    QFETCH(QList<Combo>, registeredAtTheEnd);
    apply(KT::windows, {});
    // Default-constructed holders hold no pause until assigned from pause().
    HotkeyManager::Pause a, b;
    const QStringList steps = script.split(QLatin1Char(' '));
    for (int i = 0; i < steps.size(); ++i) {
        switch (steps[i].at(0).toLatin1()) {
        case 'a':
            a = manager->pause();
            break;
        case 'b':
            b = manager->pause();
            break;
        case 'A':
            a.release();
            break;
        case 'B':
            b.release();
            break;
        case 'm':
            // After the move only b holds; a must report not held.
            b = std::move(a);
            QVERIFY(!a.isHeld());
            break;
        case 's':
            settings->setChatShortcut({keyA, ctrlMask, false, false});
            break;
        }
        flush();
        const bool paused = pausedAfterEachStep.at(i) == QLatin1Char('1');
        // The message names the step 1-based, matching the letters in the script.
        QVERIFY2(manager->isPaused() == paused, qPrintable(QStringLiteral("after step %1").arg(i + 1)));
        // While paused nothing is registered, whatever re-registration ran in between.
        if (paused)
            QVERIFY(registry->registered().isEmpty());
        else
            QVERIFY(!registry->registered().isEmpty());
    }
    QCOMPARE(registry->registered(), registeredAtTheEnd);

    // A holder outliving the manager lets go harmlessly.
    HotkeyManager::Pause late = manager->pause();
    manager.reset();
    late.release();
}

// The pause is released in another flagsChanged handler, so the Caps Lock event that ends it must
// not also count as a shortcut.
void TestHotkeyManager::theEventThatEndsAPauseFiresNothing()
{
    apply(KT::windows, {});
    HotkeyManager::Pause pause = manager->pause();
    // A capture that ends on Control + Caps Lock lets go in its own handler of that event.
    QObject receiver;
    // Connected before the second setupMonitors, so this handler runs before the manager hears the
    // same event.
    connect(monitor.get(), &KeyEventMonitor::flagsChanged, &receiver, [&](const KeyEvent& event) {
        if (event.keyCode == caps)
            pause.release();
    });
    manager->setupMonitors(); // the manager now hears each event after the capture
    // The first run ends the pause on p57 and fires nothing; the trailing p57 toggles the lock
    // back.
    run(QStringLiteral("p59 p57 r59 p57"));
    QVERIFY(calls.isEmpty());
    QVERIFY(!manager->isPaused());
    run(QStringLiteral("p59 p57 r59 p57"));
    QCOMPARE(calls, QStringList{"translate"});
}

// Only chords without the Fn mask are registered as system hot keys; on mac the defaults are all
// Fn based, so none are.
void TestHotkeyManager::hotKeysFollowShortcutChanges()
{
    using Combo = QPair<quint32, quint32>;
    apply(KT::mac, {});
    QVERIFY(registry->registered().isEmpty()); // Fn combinations are recognised from the key events
    apply(KT::windows, {});
    QCOMPARE(registry->registered(), (QList<Combo>{{space, ctrlMask}, {semicolon, ctrlMask}}));
    QCOMPARE(manager->comboHotKeys().size(), 2);

    settings->setChatShortcut({keyA, ctrlMask | 0x20000 | 0x800000, false, false}); // with Fn: no hot key
    // Re-registration is queued, so the two old hot keys stay live until the flush.
    QCOMPARE(registry->liveCount(), 2); // the change applies in a later task
    flush();
    QCOMPARE(registry->registered(), (QList<Combo>{{space, ctrlMask}}));
    QCOMPARE(registry->liveCount(), 1);                                            // the old ones are gone
    settings->setChatShortcut({keyA, 0x100000 | 0x80000 | 0x10000, false, false}); // Caps Lock has no place
    flush();
    // The registered mask keeps 0x100000 | 0x80000 and drops 0x10000.
    QCOMPARE(registry->registered(), (QList<Combo>{{space, ctrlMask}, {keyA, 0x100000 | 0x80000}}));
}

// Hot key presses reach every slot connected to the manager's signals, whenever it was connected.
void TestHotkeyManager::hotKeysSignalWhoeverListensWhenTheyFire()
{
    apply(KT::windows, {});
    QStringList later;
    // Connected after the hot keys were registered: they reach it without a new registration.
    QObject::connect(manager.get(), &HotkeyManager::chatShortcutPressed,
                     [&] { later << QStringLiteral("new chat"); });
    run(QStringLiteral("p59 h41 u41 r59"));
    QCOMPARE(calls, QStringList{"chat"});
    QCOMPARE(later, QStringList{"new chat"});
    // A second setupMonitors does not double the emissions: each press still gives one chat.
    manager->setupMonitors();
    run(QStringLiteral("w1000 p59 h41 u41 r59"));
    QCOMPARE(calls, (QStringList{"chat", "chat"}));
    QCOMPARE(later, (QStringList{"new chat", "new chat"}));
}

// Control + Space held by another program: the registration is refused, the log names the chord
// once (not at every re-registration), and the shortcut counts as taken, also while paused, until
// a registration after the other program let go succeeds.
void TestHotkeyManager::aHotKeyAnotherProgramHoldsIsToldOnceAndTaken()
{
    // refused makes the registry reject that chord, as if another program held it.
    const ShortcutConfig ctrlSpace{space, ctrlMask, false, false};
    registry->refused.insert({space, ctrlMask});
    QSignalSpy taken(manager.get(), &HotkeyManager::takenShortcutsChanged);
    // The warning is expected exactly once, during the first registration.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral(
                             "^The shortcut Ctrl \\+ Space does nothing: another program holds")));
    apply(KT::windows, {});
    QCOMPARE(settings->aiRewriteShortcut(), ctrlSpace);
    QVERIFY(manager->isTaken(ctrlSpace));
    QVERIFY(!manager->isTaken(settings->chatShortcut()));
    QVERIFY(!manager->isTaken(settings->transcribeShortcut())); // a tap is never registered
    QCOMPARE(taken.count(), 1);

    // From here any further "does nothing" warning fails the test, so re-registering after the
    // chat change must not log the refused chord again.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("does nothing")));
    settings->setChatShortcut({semicolon, ctrlMask | 0x80000, false, false});
    flush();
    // The taken set did not change, so takenShortcutsChanged is not sent again.
    QCOMPARE(taken.count(), 1);
    {
        auto pause = manager->pause();
        QVERIFY(manager->comboHotKeys().isEmpty());
        // Even with nothing registered during the pause, the chord still reports taken.
        QVERIFY(manager->isTaken(ctrlSpace)); // asked of the system
    }
    flush();

    registry->refused.clear();
    // With the refusal cleared, setting the shortcut re-registers it successfully, and the taken
    // set shrinks with a second signal.
    settings->setAiRewriteShortcut(ctrlSpace);
    flush();
    QVERIFY(!manager->isTaken(ctrlSpace));
    QCOMPARE(taken.count(), 2);
}

void TestHotkeyManager::aTakenHotKeyIsTakenBackWhenPressedOnceFree_data()
{
    // Only the exact chord Control + ; pressed after the other program let go takes it back.
    // Adding Shift or pressing the key alone does not.
    QTest::addColumn<bool>("letGo"); // the other program lets go of Control + ; before the keys
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("takenBack");

    QTest::newRow("pressed while the other program holds it") << false << "p59 k41 r59" << false;
    QTest::newRow("pressed once it let go") << true << "p59 k41 r59" << true;
    QTest::newRow("another chord of the same key") << true << "p59 p56 k41 r56 r59" << false;
    QTest::newRow("the key alone") << true << "k41" << false;
}

// The key source sees the user press a chord another program held: the chord is asked for again
// then (no timer), the settings are told, and the press that took it back fires nothing; the next
// press of the hot key does.
void TestHotkeyManager::aTakenHotKeyIsTakenBackWhenPressedOnceFree()
{
    // After the script, isTaken, the signal count and the registry's press result all show whether
    // the chord was registered again. registry->press returns 1 only when it was, and that later
    // press fires chat.
    QFETCH(bool, letGo);
    QFETCH(QString, script);
    QFETCH(bool, takenBack);
    const ShortcutConfig ctrlSemicolon{semicolon, ctrlMask, false, false};
    registry->refused.insert({semicolon, ctrlMask});
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^The shortcut Ctrl \\+ ; does nothing")));
    apply(KT::windows, {});
    QVERIFY(manager->isTaken(ctrlSemicolon));
    if (letGo)
        registry->refused.clear();
    QSignalSpy taken(manager.get(), &HotkeyManager::takenShortcutsChanged);

    run(script);
    QCOMPARE(manager->isTaken(ctrlSemicolon), !takenBack);
    QCOMPARE(taken.count(), takenBack ? 1 : 0);
    // The key press that triggered the re-registration itself fires nothing.
    QCOMPARE(calls, QStringList{});
    QCOMPARE(registry->press(semicolon, ctrlMask), takenBack ? 1 : 0);
    flush();
    QCOMPARE(calls, takenBack ? QStringList{"chat"} : QStringList{});
}

void TestHotkeyManager::aHeldStartSetsUpOnceTheFirstWindowIsUp_data()
{
    QTest::addColumn<bool>("setUpBeforeRelease");
    QTest::newRow("nobody sets up before") << false;
    QTest::newRow("set up before the release") << true;
}

// While AfterFirstWindow is held, a new manager neither starts its monitor nor registers hot keys.
// After release it sets up exactly once, even when setupMonitors was already called during the
// hold.
void TestHotkeyManager::aHeldStartSetsUpOnceTheFirstWindowIsUp()
{
    QFETCH(bool, setUpBeforeRelease);
    using Combo = QPair<quint32, quint32>;
    const QList<Combo> windowsCombos{{space, ctrlMask}, {semicolon, ctrlMask}};
    apply(KT::windows, {});
    // Separate monitor and registry so the manager made in init plays no part in these counts.
    FakeKeyEventMonitor heldMonitor;
    FakeHotKeyRegistry heldRegistry;
    AfterFirstWindow::hold();
    // The hold is global; the guard ends it if a failed check leaves early, so later tests are not
    // held.
    auto releaseOnExit = qScopeGuard([] {
        if (AfterFirstWindow::isHeld())
            AfterFirstWindow::release();
    });
    HotkeyManager held(*settings, heldMonitor, heldRegistry, *clock);
    flush();
    QCOMPARE(heldMonitor.startCount, 0);
    QVERIFY(heldRegistry.registrations.isEmpty());
    if (setUpBeforeRelease) {
        held.setupMonitors();
        QCOMPARE(heldRegistry.registered(), windowsCombos);
    }
    AfterFirstWindow::release();
    flush();
    // Set up exactly once either way: the held set-up does not register the hot keys again.
    QCOMPARE(heldMonitor.startCount, 1);
    QVERIFY(heldMonitor.running);
    // registrations lists every registration ever made, so equality shows the chords were
    // registered once, not again after release.
    QCOMPARE(heldRegistry.registrations, windowsCombos);
    QCOMPARE(heldRegistry.registered(), windowsCombos);
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestHotkeyManager)
#include "tst_hotkey_manager.moc"
