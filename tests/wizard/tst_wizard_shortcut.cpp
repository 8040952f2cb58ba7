/*
 * Drives the setup wizard through a WizardFixture to its shortcut test page, then checks how key
 * events, keyboard-type picks, stored settings, hotkey registrations and an input method decide
 * what the page shows and stores. Each test first prepares the fixture's settings, fake keyboard,
 * hotkey registry or input method, then calls show(), then reaches the page with openShortcutTest.
 * That order matters because the page reads those values and may apply defaults as it opens.
 * Data-driven tests pass Setup and Leave callables as row values. Hotkey tests call flush() so
 * that deferred handling of shortcut changes has run before registrations are compared.
 */
#include "WizardFixture.h"
#include "ui/PlainTextLabel.h"
#include "ui/SegmentedPicker.h"
#include "wizard/HotkeyIndicator.h"
#include "wizard/ShortcutOverview.h"
#include "wizard/ShortcutTestPage.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using S = ShortcutConfig;

namespace {
// Short aliases for the modifier masks. The flags in Key and in the S{...} values below are OR-ed
// combinations of these; for example, ctrl | shift stands for Control and Shift held together.
constexpr quint32 ctrl = S::controlMask, fn = S::fnMask, shift = S::shiftMask;

// One fake keyboard event. With flagsChanged true it is a modifier-state change for keyCode; with
// false it is a key-down. flags is the modifier mask held after the event, so {true, 59, 0} is
// Control let go.
struct Key {
    bool flagsChanged;
    quint32 keyCode;
    quint32 flags;
};

// Puts a new wizard on the shortcut test, as a user gets there.
ShortcutTestPage* openShortcutTest(WizardFixture& f, SetupWizardView& view)
{
    // Leaves the wizard's first step. deliver(200) runs before the step content is read, so the
    // switch to the device-check step has happened by the time it is cast.
    view.nextButton()->click();
    f.deliver(200);
    auto* step = qobject_cast<DeviceCheckStep*>(view.stepContent());
    // The device-check step opens on the microphone test. Its Next swaps the same step's page to
    // the shortcut test, which is then read back from that step.
    qobject_cast<MicTestPage*>(step->page())->nextButton()->click();
    return qobject_cast<ShortcutTestPage*>(step->page());
}

using Registered = QList<QPair<quint32, quint32>>;

// What a row sets up before the wizard opens.
using Setup = std::function<void(WizardFixture&)>;
// How a row leaves the shortcut test.
using Leave = std::function<void(std::unique_ptr<SetupWizardView>&)>;

// The page's texts neither recommend the Mac keyboard nor send the user to another system's settings.
void checkNoMacRecommendation(ShortcutTestPage* page)
{
    // Collects only visible labels, so text that exists but is hidden does not fail the check.
    // Joining them with newlines lets one contains() search every label at once.
    QStringList texts;
    for (const PlainTextLabel* label : page->findChildren<PlainTextLabel*>())
        if (!label->isHidden())
            texts << label->text();
    const QString words = texts.join(QLatin1Char('\n'));
    // A failing QVERIFY here returns from this helper only, not from the calling test, which is
    // why callers check QTest::currentTestFailed() right after calling it.
    QVERIFY(!words.contains(QStringLiteral("Mac 用 Fn 键最省力")));
    QVERIFY(!words.contains(QStringLiteral("系统设置")));
    QVERIFY(!words.contains(QStringLiteral("🌐")));
}
} // namespace

// QTest::addColumn and QFETCH need these types known to the meta-type system. Setup and Leave let
// a data row carry code to run rather than plain values.
Q_DECLARE_METATYPE(QList<Key>)
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(Leave)
using Panes = QSet<SystemSettingsOpener::Pane>;
// Panes is the column type for the settings panes that the fake opener reports it cannot open.
Q_DECLARE_METATYPE(Panes)

// The shortcut test: which key event confirms the transcribe shortcut for each keyboard type, the
// keyboard-type picker, and the program's shortcuts held off exactly while the page is shown.
class TestWizardShortcut : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each _data slot feeds the test slot of the same name, and QtTest runs that test once per row
    // added there.
    void keyEventsConfirmTheTranscribeKey_data();
    void keyEventsConfirmTheTranscribeKey();
    void pickingAKeyboardTypeResetsTheShortcutsAndTheCheck();
    void pickingTheSelectedTypeChangesNothing();
    void keyCapAndHintsFollowTheShortcut();
    void withoutKeyboardSettingsThePageSaysWhatToCheck_data();
    void withoutKeyboardSettingsThePageSaysWhatToCheck();

    // From here on the tests cover the hotkey manager's pause and registrations around the page,
    // then default shortcuts, a desktop without Fn, and the shortcut overview.
    void shortcutsAreHeldOffWhileThePageIsShown();
    void shortcutsComeBackWhenThePageGoes_data();
    void shortcutsComeBackWhenThePageGoes();
    void withoutADictationStateNothingIsHeld();
    void defaultsAreAppliedOnlyWhileSetupIsIncomplete_data();
    void defaultsAreAppliedOnlyWhileSetupIsIncomplete();
    void withoutFnTheMacKeyboardKeepsShortcutsThatWork_data();
    void withoutFnTheMacKeyboardKeepsShortcutsThatWork();
    void withoutFnStoredFnShortcutsAreKeptWithTheWayToWorkingOnes();
    void overviewBesideAnInputMethod_data();
    void overviewBesideAnInputMethod();
    void aShortcutAnotherProgramHoldsIsToldWithAWayOut();
};

void TestWizardShortcut::keyEventsConfirmTheTranscribeKey_data()
{
    QTest::addColumn<Setup>("keyboard");
    QTest::addColumn<QList<Key>>("events");
    QTest::addColumn<bool>("confirmed");
    // Empty setup: a fresh fixture starts with the Windows type, whose transcribe key is Control
    // alone, code 59 with the control flag.
    const Setup windows = [](WizardFixture&) {};
    const Setup mac = [](WizardFixture& f) {
        f.keys.fnKey = true; // a desktop that reports Fn
        f.settings.setKeyboardType(Settings::KeyboardType::mac);
    };
    // With setup marked complete, the page keeps this stored shortcut instead of applying the
    // type's defaults. Confirmation then needs a key-down of code 2 carrying both Control and
    // Shift.
    const Setup custom = [](WizardFixture& f) {
        f.settings.setHasCompletedSetup(true);
        f.settings.setTranscribeShortcut(S{2, ctrl | shift, false, false}); // Ctrl + Shift + D
    };
    // A modifier-only pair: key code 59 with Shift required. Confirmation needs a flags change on
    // 59 that sets Control while Shift is already held.
    const Setup pair = [](WizardFixture& f) {
        f.settings.setHasCompletedSetup(true);
        f.settings.setTranscribeShortcut(S{59, shift, false, false}); // Shift + Ctrl
    };
    // Only Control going down confirms. Its release (flags 0), the other Control code 62, and a
    // key-down with code 59 do not count.
    QTest::newRow("windows: Control pressed") << windows << QList<Key>{{true, 59, ctrl}} << true;
    QTest::newRow("windows: Control released only") << windows << QList<Key>{{true, 59, 0}} << false;
    QTest::newRow("windows: right Control") << windows << QList<Key>{{true, 62, ctrl}} << false;
    QTest::newRow("windows: key-down of the Control code")
        << windows << QList<Key>{{false, 59, ctrl}} << false;
    // A key-down of another key while Control is held must not confirm a modifier-only shortcut.
    QTest::newRow("windows: a key with Control held") << windows << QList<Key>{{false, 0, ctrl}} << false;
    // Extra modifiers do not block a bare Control shortcut, so the event with ctrl | shift still
    // confirms.
    QTest::newRow("windows: Control with other modifiers")
        << windows << QList<Key>{{true, 59, ctrl | shift}} << true;
    // With the Mac type the key is Fn, code 63 with the fn flag, and Control no longer confirms.
    QTest::newRow("mac: Fn pressed") << mac << QList<Key>{{true, 63, fn}} << true;
    QTest::newRow("mac: Fn released only") << mac << QList<Key>{{true, 63, 0}} << false;
    QTest::newRow("mac: Control") << mac << QList<Key>{{true, 59, ctrl}} << false;
    // A key-down shortcut must match both the key code and its modifiers. The bare key, a missing
    // modifier, another code, or a modifier flags change all fail.
    QTest::newRow("custom key-down: the whole shortcut")
        << custom << QList<Key>{{false, 2, ctrl | shift}} << true;
    QTest::newRow("custom key-down: the bare key") << custom << QList<Key>{{false, 2, 0}} << false;
    QTest::newRow("custom key-down: one modifier short") << custom << QList<Key>{{false, 2, ctrl}} << false;
    QTest::newRow("custom key-down: another key") << custom << QList<Key>{{false, 3, ctrl | shift}} << false;
    QTest::newRow("custom key-down: Control") << custom << QList<Key>{{true, 59, ctrl}} << false;
    // The first event only sets Shift. The second, Control going down with Shift still held,
    // completes the pair. Control alone, or Control released, leaves the check open.
    QTest::newRow("pair: Control pressed with Shift held")
        << pair << QList<Key>{{true, 56, shift}, {true, 59, shift | ctrl}} << true;
    QTest::newRow("pair: Control alone") << pair << QList<Key>{{true, 59, ctrl}} << false;
    QTest::newRow("pair: Control released with Shift held") << pair << QList<Key>{{true, 59, shift}} << false;
}

void TestWizardShortcut::keyEventsConfirmTheTranscribeKey()
{
    QFETCH(Setup, keyboard);
    QFETCH(QList<Key>, events);
    QFETCH(bool, confirmed);
    WizardFixture f;
    // The row's setup runs before show(), so the wizard opens with those settings already in
    // place.
    keyboard(f);
    auto view = f.show();
    ShortcutTestPage* page = openShortcutTest(f, *view);
    QVERIFY(page);
    // The page must already be listening before any event is sent, so that a false result cannot
    // come from a monitor that had not yet started.
    QVERIFY(page->isListening());
    // Events go through the fixture's fake keyboard in row order, so a pair's Shift arrives before
    // its Control.
    for (const Key& key : events) {
        if (key.flagsChanged)
            f.keys.sendFlagsChanged(key.keyCode, key.flags);
        else
            f.keys.sendKeyDown(key.keyCode, key.flags);
    }
    // The model's check and the key cap's pressed look must agree with each other and with the
    // row.
    QCOMPARE(view->model().hotkeyChecked(), confirmed);
    QCOMPARE(page->keyCap()->isPressed(), confirmed);
}

void TestWizardShortcut::pickingAKeyboardTypeResetsTheShortcutsAndTheCheck()
{
    WizardFixture f;
    f.keys.fnKey = true;                   // a desktop that reports Fn
    f.settings.setHasCompletedSetup(true); // explicit choice resets even then
    f.settings.setTranslateShortcut(S{1, ctrl | shift, false, false});
    auto view = f.show();
    ShortcutTestPage* page = openShortcutTest(f, *view);
    // Control confirms first, so the reset caused by the type change shows up as the check going
    // back to false.
    f.keys.tap(59);
    QVERIFY(view->model().hotkeyChecked());

    // Segment 0 is the Mac type and segment 1 is Windows. Clicking one stores that type and
    // overwrites all four shortcuts with its defaults, even after setup is complete.
    page->keyboardPicker()->segments().at(0)->click(); // Mac
    QCOMPARE(f.settings.keyboardType(), Settings::KeyboardType::mac);
    const Settings::ShortcutSet mac = Settings::defaultShortcuts(Settings::KeyboardType::mac);
    QCOMPARE(f.settings.transcribeShortcut(), mac.transcribe);
    QCOMPARE(f.settings.translateShortcut(), mac.translate);
    QCOMPARE(f.settings.aiRewriteShortcut(), mac.aiRewrite);
    QCOMPARE(f.settings.chatShortcut(), mac.chat);
    QVERIFY(!view->model().hotkeyChecked());
    QCOMPARE(page->keyCap()->label(), QStringLiteral("Fn"));
    // The Fn hint shows on the Mac type until an Fn press has been seen.
    QVERIFY(!page->fnHint()->isHidden());
    // The monitor follows the new key.
    f.keys.tap(59);
    // Control no longer confirms; only the Fn flags change does, and that same event hides the
    // hint.
    QVERIFY(!view->model().hotkeyChecked());
    f.keys.sendFlagsChanged(63, fn);
    QVERIFY(view->model().hotkeyChecked());
    QVERIFY(page->fnHint()->isHidden());

    page->keyboardPicker()->segments().at(1)->click(); // back to Windows
    QCOMPARE(page->keyCap()->label(), QStringLiteral("Ctrl"));
    QVERIFY(!view->model().hotkeyChecked());
    QVERIFY(page->fnHint()->isHidden()); // never for the Windows type
    // The other Control code 62, pressed and released, does not confirm; only a tap of 59 does.
    f.keys.press(62);
    f.keys.release(62);
    QVERIFY(!view->model().hotkeyChecked());
    f.keys.tap(59);
    QVERIFY(view->model().hotkeyChecked());
}

void TestWizardShortcut::pickingTheSelectedTypeChangesNothing()
{
    WizardFixture f;
    auto view = f.show();
    ShortcutTestPage* page = openShortcutTest(f, *view);
    f.keys.tap(59);
    // The spy records any shortcut change. Clicking the segment that is already selected must emit
    // none and keep the earlier confirmation.
    QSignalSpy changes(&f.settings, &Settings::shortcutsDidChange);
    page->keyboardPicker()->segments().at(1)->click(); // Windows, already selected
    QVERIFY(changes.isEmpty());
    QVERIFY(view->model().hotkeyChecked());
    QCOMPARE(page->keyboardPicker()->selected(), 1);
}

void TestWizardShortcut::keyCapAndHintsFollowTheShortcut()
{
    WizardFixture f;
    auto view = f.show();
    ShortcutTestPage* page = openShortcutTest(f, *view);
    QCOMPARE(page->promptText(), QStringLiteral("按一下 Ctrl，下面的键帽会亮起来。"));
    QCOMPARE(page->statusText(), QStringLiteral("按一下 Ctrl 试试…"));
    QCOMPARE(page->keyCap()->label(), QStringLiteral("Ctrl"));
    // capSize and fontPixelSize are static and depend only on the label. A longer label gives a
    // wider cap at the same height, and the short Fn label gets a larger font than Ctrl.
    QCOMPARE(HotkeyIndicator::capSize(QStringLiteral("Ctrl")), QSize(76, 68));
    QCOMPARE(HotkeyIndicator::capSize(QStringLiteral("按住 Ctrl")), QSize(107, 68));
    QCOMPARE(HotkeyIndicator::fontPixelSize(QStringLiteral("Fn")), 18);
    QCOMPARE(HotkeyIndicator::fontPixelSize(QStringLiteral("Ctrl")), 14);
    // A shortcut changed elsewhere shows at once.
    f.settings.setTranscribeShortcut(S{S::rightOptionKey, 0, true, true});
    // The label and prompt update from the settings change alone, with the new label placed into
    // the prompt's template as it stands.
    QCOMPARE(page->keyCap()->label(), QStringLiteral("按住 Alt"));
    QCOMPARE(page->promptText(), QStringLiteral("按一下 按住 Alt，下面的键帽会亮起来。"));
    // The button asks the fake opener for the keyboard pane, and the fixture records each request
    // in opened.
    page->keyboardSettingsButton()->click();
    QCOMPARE(f.systemSettings.opened, QList{SystemSettingsOpener::Pane::keyboard});
    f.keys.sendFlagsChanged(59, ctrl); // the monitor still waits for the key it was set up with
    QVERIFY(view->model().hotkeyChecked());
    QCOMPARE(page->statusText(), QStringLiteral("收到按键 —— 快捷键就绪"));
}

void TestWizardShortcut::withoutKeyboardSettingsThePageSaysWhatToCheck_data()
{
    QTest::addColumn<Panes>("unavailable"); // what the desktop cannot open
    QTest::addColumn<bool>("button");
    QTest::addColumn<QString>("hint"); // empty: none
    // The keyboard pane can be opened here, so the button shows and no hint is expected.
    QTest::newRow("keyboard settings open")
        << Panes{SystemSettingsOpener::Pane::soundInput} << true << QString();
    // With the keyboard pane unavailable, the button is hidden and a plain-text hint takes its
    // place.
    QTest::newRow("nothing to open")
        << Panes{SystemSettingsOpener::Pane::keyboard} << false
        << QStringLiteral(
               "No reaction? Check your desktop's keyboard settings for a shortcut that uses the same keys.");
}

void TestWizardShortcut::withoutKeyboardSettingsThePageSaysWhatToCheck()
{
    QFETCH(Panes, unavailable);
    QFETCH(bool, button);
    QFETCH(QString, hint);

    WizardFixture f;
    f.systemSettings.unavailable = unavailable;
    auto view = f.show();
    ShortcutTestPage* page = openShortcutTest(f, *view);
    QCOMPARE(page->keyboardSettingsButton()->isVisible(), button);
    QLabel* shown = page->keyboardSettingsHint();
    // A missing hint and a hidden one both count as the empty string, so either matches an empty
    // hint column.
    QCOMPARE(shown && shown->isVisible() ? shown->text() : QString(), hint);
    // The test itself goes on as before.
    f.keys.sendFlagsChanged(59, ctrl);
    QVERIFY(view->model().hotkeyChecked());
}

void TestWizardShortcut::shortcutsAreHeldOffWhileThePageIsShown()
{
    WizardFixture f;
    int transcribes = 0, rewrites = 0;
    // These counters show whether the manager emitted its shortcut signals at all while paused.
    QObject::connect(&f.hotkeyManager, &HotkeyManager::transcribeShortcutPressed, [&] { ++transcribes; });
    QObject::connect(&f.hotkeyManager, &HotkeyManager::aiRewriteShortcutPressed, [&] { ++rewrites; });
    // Monitors are set up before show() so there are registrations for the page to take away; the
    // check after show() confirms they exist.
    f.hotkeyManager.setupMonitors();
    auto view = f.show();
    QVERIFY(!f.hotKeys.registered().isEmpty());
    openShortcutTest(f, *view);
    // Also after the shortcut changes the page's defaults caused have been handled.
    f.flush();
    // While the page is shown, the manager is paused, nothing is registered, and the fake
    // registry's press for code 49 with Control returns 0.
    QVERIFY(f.hotkeyManager.isPaused());
    QCOMPARE(f.hotKeys.registered(), Registered{});
    QCOMPARE(f.hotKeys.press(49, ctrl), 0);
    // A Control tap confirms the page's own check but does not emit transcribeShortcutPressed.
    f.keys.tap(59);
    f.flush();
    QCOMPARE(transcribes, 0);
    QVERIFY(view->model().hotkeyChecked());
    // Switching the keyboard type re-registers nothing either.
    auto* page = qobject_cast<ShortcutTestPage*>(qobject_cast<DeviceCheckStep*>(view->stepContent())->page());
    // Clicking Mac rewrites the shortcuts to the Mac defaults, yet after flushing still nothing is
    // registered and no rewrite signal fires.
    page->keyboardPicker()->segments().at(0)->click();
    f.flush();
    QCOMPARE(f.hotKeys.registered(), Registered{});
    QCOMPARE(rewrites, 0);
}

void TestWizardShortcut::shortcutsComeBackWhenThePageGoes_data()
{
    QTest::addColumn<Leave>("leave");
    // Each row is one way off the page. The lambda takes the unique_ptr by reference so the last
    // row can destroy the view while it is shown.
    QTest::newRow("Next") << Leave([](auto& view) { view->nextButton()->click(); });
    QTest::newRow("Back") << Leave([](auto& view) { view->backButton()->click(); });
    QTest::newRow("window closed") << Leave([](auto& view) { view->close(); });
    QTest::newRow("view deleted while shown") << Leave([](auto& view) { view.reset(); });
}

void TestWizardShortcut::shortcutsComeBackWhenThePageGoes()
{
    QFETCH(Leave, leave);
    WizardFixture f;
    int transcribes = 0;
    QObject::connect(&f.hotkeyManager, &HotkeyManager::transcribeShortcutPressed, [&] { ++transcribes; });
    auto view = f.show();
    openShortcutTest(f, *view);
    // This tap while paused must not be counted, which is why the later tap must bring the total
    // to exactly 1.
    f.keys.tap(59);
    f.flush();
    QVERIFY(f.hotkeyManager.isPaused());
    // Whichever way the page goes, the pause must be fully lifted. pauseCount back at 0 shows no
    // nested pause is left, and the registrations are the two default pairs, 49 and 41 with
    // Control, in that order.
    leave(view);
    f.flush();
    QVERIFY(!f.hotkeyManager.isPaused());
    QCOMPARE(f.hotkeyManager.pauseCount(), 0);
    QCOMPARE(f.hotKeys.registered(), (Registered{{49, ctrl}, {41, ctrl}}));
    f.keys.tap(59);
    QCOMPARE(transcribes, 1);
}

void TestWizardShortcut::withoutADictationStateNothingIsHeld()
{
    WizardFixture f;
    // show(false) opens the wizard without a dictation state. The page then pauses nothing and the
    // registrations stay, yet its own check still works.
    auto view = f.show(/*withState=*/false);
    ShortcutTestPage* page = openShortcutTest(f, *view);
    f.flush();
    QVERIFY(!f.hotkeyManager.isPaused());
    QVERIFY(!f.hotKeys.registered().isEmpty());
    f.keys.tap(59);
    QVERIFY(view->model().hotkeyChecked());
    QVERIFY(page->isListening());
}

void TestWizardShortcut::defaultsAreAppliedOnlyWhileSetupIsIncomplete_data()
{
    QTest::addColumn<bool>("setupComplete");
    QTest::newRow("first setup: the type's defaults") << false;
    QTest::newRow("tutorial again: the user's own shortcuts stay") << true;
}

void TestWizardShortcut::defaultsAreAppliedOnlyWhileSetupIsIncomplete()
{
    QFETCH(bool, setupComplete);
    WizardFixture f;
    // Both rows store the same shortcuts of the user's own first. Only the complete-setup flag
    // decides whether opening the page replaces them with the Windows defaults.
    f.settings.setHasCompletedSetup(setupComplete);
    const Settings::ShortcutSet own{S{S::rightOptionKey, 0, true, true}, S{1, ctrl | shift, false, false},
                                    S{15, ctrl | shift, false, false}, S{17, ctrl | shift, false, false}};
    f.settings.setTranscribeShortcut(own.transcribe);
    f.settings.setTranslateShortcut(own.translate);
    f.settings.setAiRewriteShortcut(own.aiRewrite);
    f.settings.setChatShortcut(own.chat);
    auto view = f.show();
    openShortcutTest(f, *view);
    const Settings::ShortcutSet expected =
        setupComplete ? own : Settings::defaultShortcuts(Settings::KeyboardType::windows);
    QCOMPARE(f.settings.transcribeShortcut(), expected.transcribe);
    QCOMPARE(f.settings.translateShortcut(), expected.translate);
    QCOMPARE(f.settings.aiRewriteShortcut(), expected.aiRewrite);
    QCOMPARE(f.settings.chatShortcut(), expected.chat);
    // Stored, not only shown.
    QCOMPARE(S::fromJsonData(f.defaults.dataValue(Settings::transcribeShortcutKey)), expected.transcribe);
}

void TestWizardShortcut::withoutFnTheMacKeyboardKeepsShortcutsThatWork_data()
{
    QTest::addColumn<Setup>("start");
    // The first row keeps the fresh Windows start and clicks Mac later. The second stores the Mac
    // type before the first setup, and opening the page must turn it back to Windows.
    QTest::newRow("Mac picked on a Windows start") << Setup([](WizardFixture&) {});
    QTest::newRow("a stored Mac type at the first setup")
        << Setup([](WizardFixture& f) { f.settings.setKeyboardType(Settings::KeyboardType::mac); });
}

// The desktop never reports Fn (as on X11): the page does not recommend the Mac keyboard, never
// stores Fn shortcuts, says why, and names no other system's settings.
void TestWizardShortcut::withoutFnTheMacKeyboardKeepsShortcutsThatWork()
{
    QFETCH(Setup, start);
    WizardFixture f;
    // The fixture's fake keyboard does not report Fn unless fnKey is set, as the other tests do.
    QVERIFY(!f.keys.reportsFnKey());
    const Settings::ShortcutSet windows = Settings::defaultShortcuts(Settings::KeyboardType::windows);
    start(f);
    auto view = f.show();
    ShortcutTestPage* page = openShortcutTest(f, *view);
    checkNoMacRecommendation(page);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(f.settings.keyboardType(), Settings::KeyboardType::windows);
    QCOMPARE(f.settings.transcribeShortcut(), windows.transcribe);
    QVERIFY(page->fnHintText().isEmpty());
    QSignalSpy changes(&f.settings, &Settings::shortcutsDidChange);
    // On this desktop, clicking Mac changes no shortcut and no selection. The picker stays on
    // segment 1 and the Fn hint says why.
    page->keyboardPicker()->segments().at(0)->click(); // Mac
    QVERIFY(changes.isEmpty());
    QCOMPARE(f.settings.aiRewriteShortcut(), windows.aiRewrite);
    QCOMPARE(page->keyboardPicker()->selected(), 1);
    QVERIFY(page->fnHintText().contains(QStringLiteral("收不到 Fn")));
    QVERIFY(!page->fnHintText().contains(QStringLiteral("系统设置")));
    // The shortcuts that stayed are the ones tested.
    f.keys.tap(59);
    QVERIFY(view->model().hotkeyChecked());
}

// As above, with Fn shortcuts stored elsewhere and the tutorial run again: they are kept as the
// user's own, with the way to working ones.
void TestWizardShortcut::withoutFnStoredFnShortcutsAreKeptWithTheWayToWorkingOnes()
{
    WizardFixture f;
    QVERIFY(!f.keys.reportsFnKey());
    const Settings::ShortcutSet windows = Settings::defaultShortcuts(Settings::KeyboardType::windows);
    // Stores the Mac type and its Fn defaults with setup complete. Opening the page keeps them, so
    // the cap shows Fn.
    f.settings.setHasCompletedSetup(true);
    f.settings.applyShortcuts(Settings::KeyboardType::mac,
                              Settings::defaultShortcuts(Settings::KeyboardType::mac));
    auto view = f.show();
    ShortcutTestPage* page = openShortcutTest(f, *view);
    checkNoMacRecommendation(page);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(page->keyCap()->label(), QStringLiteral("Fn"));
    // The hint points to the Windows keyboard. Picking segment 1 next stores the Windows defaults
    // and clears the hint.
    QVERIFY(page->fnHintText().contains(QStringLiteral("Windows 键盘 (Ctrl)")));
    page->keyboardPicker()->segments().at(1)->click();
    QCOMPARE(f.settings.transcribeShortcut(), windows.transcribe);
    QVERIFY(page->fnHintText().isEmpty());
}

void TestWizardShortcut::overviewBesideAnInputMethod_data()
{
    QTest::addColumn<Setup>("start");
    QTest::addColumn<QStringList>("keys");   // per line
    QTest::addColumn<QStringList>("notes");  // per line, empty: none
    QTest::addColumn<QStringList>("offers"); // the button's title per line, empty: none
    // The fake input method takes fcitx5's default keys, which the notes below show include Ctrl +
    // Space and Ctrl + ;.
    const Setup fcitx5 = [](WizardFixture& f) { f.inputMethod.keys = FakeInputMethodKeys::fcitx5Defaults(); };
    QTest::newRow("no input method") << Setup([](WizardFixture&) {})
                                     << QStringList{"Ctrl", "Ctrl + Caps Lock", "Ctrl + Space", "Ctrl + ;"}
                                     << QStringList{"", "", "", ""} << QStringList{"", "", "", ""};
    QTest::newRow("first setup beside fcitx5: its keys kept clear, and why")
        << fcitx5 << QStringList{"Ctrl", "Ctrl + Caps Lock", "Ctrl + Alt + Space", "Ctrl + Alt + ;"}
        << QStringList{"", "",
                       "The usual key is left to your input method: Ctrl + Space (fcitx5, switching input "
                       "methods)",
                       "The usual key is left to your input method: Ctrl + ; (fcitx5, clipboard)"}
        << QStringList{"", "", "", ""};
    // With setup complete, the earlier defaults stay. The notes say the input method loses these
    // keys, and each line offers the Alt variant without applying it.
    QTest::newRow("tutorial again with the earlier defaults: told, with a way out, nothing changed")
        << Setup([fcitx5](WizardFixture& f) {
               fcitx5(f);
               f.settings.setHasCompletedSetup(true);
               f.settings.applyShortcuts(Settings::KeyboardType::windows,
                                         Settings::defaultShortcuts(Settings::KeyboardType::windows));
           })
        << QStringList{"Ctrl", "Ctrl + Caps Lock", "Ctrl + Space", "Ctrl + ;"}
        << QStringList{"", "",
                       "Your input method uses this key too, and does not get it while Talvori runs: Ctrl + "
                       "Space "
                       "(fcitx5, switching input methods)",
                       "Your input method uses this key too, and does not get it while Talvori runs: Ctrl + "
                       "; "
                       "(fcitx5, clipboard)"}
        << QStringList{"", "", "Use Ctrl + Alt + Space", "Use Ctrl + Alt + ;"};
}

// The four shortcuts under the test: the keys each action has and, beside an input method, why a
// key is not the usual one, or what an old one takes from it.
void TestWizardShortcut::overviewBesideAnInputMethod()
{
    QFETCH(Setup, start);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, notes);
    QFETCH(QStringList, offers);
    WizardFixture f;
    start(f);
    auto view = f.show();
    ShortcutTestPage* page = openShortcutTest(f, *view);
    ShortcutOverview* overview = page->overview();
    // Walks lineCount lines and reads the data lists with at(), so each list needs at least that
    // many entries.
    for (int i = 0; i < ShortcutOverview::lineCount; ++i) {
        QCOMPARE(overview->keysText(i), keys.at(i));
        QCOMPARE(overview->noteText(i), notes.at(i));
        // None of these notes is a warning; the red state belongs to registrations that were
        // refused.
        QVERIFY(!overview->isWarning(i));
        // A missing button counts as an empty title, which matches the empty offers.
        QCOMPARE(overview->offerButton(i) ? overview->offerButton(i)->text() : QString(), offers.at(i));
    }
    // The overview's keys equal the stored settings' display strings, so it shows the shortcuts
    // actually in effect.
    QCOMPARE(f.settings.aiRewriteShortcut().displayString(), keys.at(2));
    QCOMPARE(f.settings.chatShortcut().displayString(), keys.at(3));
}

// Another program held Control + ; before the program started: the overview says the chat
// shortcut does nothing, in red, and its button sets one that works; nothing else changes.
void TestWizardShortcut::aShortcutAnotherProgramHoldsIsToldWithAWayOut()
{
    WizardFixture f;
    // The fake registry refuses code 41 with Control before the monitors start, so that
    // registration fails for the chat shortcut.
    f.hotKeys.refused.insert({41, ctrl});
    f.hotkeyManager.setupMonitors();
    auto view = f.show();
    ShortcutTestPage* page = openShortcutTest(f, *view);
    ShortcutOverview* overview = page->overview();
    QCOMPARE(
        overview->noteText(3),
        QStringLiteral(
            "Another program already uses this key combination, so this shortcut does nothing: Ctrl + ;"));
    // Only the chat line warns; the AI rewrite line, whose registration went through, has no note.
    QVERIFY(overview->isWarning(3));
    QVERIFY(overview->noteText(2).isEmpty());
    QPushButton* offer = overview->offerButton(3);
    QVERIFY(offer);
    QCOMPARE(offer->text(), QStringLiteral("Use Ctrl + Alt + ;"));

    // The offer stores chat as 41 with Control and the option mask, shown as Ctrl + Alt + ;. It
    // leaves AI rewrite at 49 with Control, and the line's note and button go away.
    offer->click();
    QCOMPARE(f.settings.chatShortcut(), (S{41, ctrl | S::optionMask, false, false}));
    QCOMPARE(f.settings.aiRewriteShortcut(), (S{49, ctrl, false, false}));
    QCOMPARE(overview->keysText(3), QStringLiteral("Ctrl + Alt + ;"));
    QVERIFY(overview->noteText(3).isEmpty());
    QVERIFY(!overview->offerButton(3));
    // Registered once the page lets the shortcuts go.
    view.reset();
    WizardFixture::flush();
    QVERIFY(f.hotKeys.registered().contains(qMakePair(quint32(41), ctrl | S::optionMask)));
}

// QTEST_MAIN supplies main() for this class. The moc include is needed because a Q_OBJECT class is
// declared in this .cpp file.
QTEST_MAIN(TestWizardShortcut)
#include "tst_wizard_shortcut.moc"
