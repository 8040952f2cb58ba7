/*
 * Drives the settings page's shortcut recorder rows with scripted events from the fixture's key
 * monitor, and checks what each capture stores, shows and does to the hot-key manager. Each test
 * function gets a fresh fixture and dashboard state from init and may seed the four stored
 * shortcuts. buildPage then puts a SettingsPage in a shown window. run plays a space-separated
 * script of presses, releases, repeats and clock steps, and flushes events after each step. The
 * checks read back the stored shortcuts, the row's recording flag, key-cap text and conflict
 * message, the fake hot-key registry and the manager's pause count.
 */
#include "DashboardFixture.h"
#include "dashboard/DashboardState.h"
#include "dashboard/SettingsPage.h"
#include "dashboard/ShortcutKeyCap.h"
#include "dashboard/ShortcutRecorderRow.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace std::chrono_literals;
using S = ShortcutConfig;
using KT = Settings::KeyboardType;
using Keys = std::optional<InputMethodKeys::Keys>;

// Needed so the optional input-method keys can be a QTest data column, as in
// resetStoresTheKeyboardTypesDefault_data.
Q_DECLARE_METATYPE(Keys)

namespace {
// Modifier mask bits for the second field of a ShortcutConfig. Tests OR them together, as in ctrl
// | opt.
constexpr quint32 ctrl = 0x40000, shift = 0x20000, opt = 0x80000, fn = 0x800000;

// The four shortcuts in row order.
QList<ShortcutConfig> stored(Settings& s)
{
    // Indices match the page's rows, and the tests compare by them: 0 transcribe, 1 translate, 2
    // AI rewrite, 3 chat.
    return {s.transcribeShortcut(), s.translateShortcut(), s.aiRewriteShortcut(), s.chatShortcut()};
}
} // namespace

// The shortcut recorder on the settings page, with keys from a scripted key monitor and the
// program's real shortcut manager over a fake hot-key registry.
class TestShortcutRecorder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt runs init before and cleanup after every test function and every data row, so no state is
    // carried between cases.
    void init();
    void cleanup();

    void capture_data();
    void capture();
    void refusalMessageLastsThreeSeconds();
    void keyCapNamesModifierKeys_data();
    void keyCapNamesModifierKeys();
    void captureHoldsEveryShortcutOff();
    void resetDuringCaptureKeepsShortcutsOff();
    void twoRowsHoldTheirOwnPause();
    void removedPageGivesTheShortcutsBack();
    void clickingTheKeyCapAgainCancels();
    void hiddenRowEndsItsCapture();
    void resetStoresTheKeyboardTypesDefault_data();
    void resetStoresTheKeyboardTypesDefault();
    void keysInOurWindowsDoNothingElseWhileCapturing();

private:
    void buildPage();
    // p<code>: press, r<code>: release (modifier keys), k<code>: key down, K<code>: repeated key
    // down, w<ms>: time passes.
    void run(const QString& script);
    // Only valid after buildPage; before that page is null.
    ShortcutRecorderRow* row(int index) const { return page->shortcutRows().at(index); }

    // Holds the fake settings, key monitor, clock, hot-key registry, input method and the real
    // hotkeyManager that the tests drive and inspect.
    std::unique_ptr<DashboardFixture> f;
    std::unique_ptr<DashboardState> state;
    // Owns the page through its layout, so resetting it destroys the page and its rows.
    std::unique_ptr<QWidget> window;
    // Not owned here. It dangles once the window is reset or the page is deleted directly, as
    // removedPageGivesTheShortcutsBack does.
    SettingsPage* page = nullptr;
};

void TestShortcutRecorder::init()
{
    f = std::make_unique<DashboardFixture>();
    state = std::make_unique<DashboardState>(true);
}

void TestShortcutRecorder::cleanup()
{
    // The window goes first, so the page is destroyed before the state and the fixture context it
    // was built from.
    window.reset();
    state.reset();
    f.reset();
}

void TestShortcutRecorder::buildPage()
{
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    // The page is handed to the layout on the next line, which parents it to the window.
    page = new SettingsPage(f->context(), *state);
    layout->addWidget(page);
    window->resize(531, 900);
    window->show();
    // Waits until the window is exposed, so mouse clicks and isVisible checks act on a shown
    // widget.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void TestShortcutRecorder::run(const QString& script)
{
    // SkipEmptyParts lets doubled or trailing spaces pass without producing an empty step.
    for (const QString& step : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The text after the letter is the number. For example, "w2000" gives 2000 ms and "p59"
        // gives key 59.
        const quint32 n = step.mid(1).toUInt();
        switch (step.at(0).toLatin1()) {
        case 'p':
        // 'p' and 'k' both press the key. The two letters only make scripts read as modifier
        // versus ordinary key.
        case 'k':
            f->keys.press(n);
            break;
        case 'K':
            // Sends a repeated key-down carrying the monitor's current flags, so a held
            // combination repeats with its modifiers.
            f->keys.sendKeyDown(n, f->keys.flags(), /*repeat=*/true);
            break;
        case 'r':
            f->keys.release(n);
            break;
        case 'w':
            // Moves the fixture's clock, which drives the refusal message timeout and the release
            // grace.
            f->clock.advance(std::chrono::milliseconds(n));
            break;
        default:
            QFAIL(qPrintable(QStringLiteral("bad step ") + step));
        }
        // Flushing after every step lets queued reactions, such as stored settings changes and
        // hot-key re-registration, run before the next key.
        DashboardFixture::flush();
    }
}

void TestShortcutRecorder::capture_data()
{
    QTest::addColumn<int>("rowIndex");
    QTest::addColumn<QList<ShortcutConfig>>("before"); // all four; the windows defaults unless given
    QTest::addColumn<QString>("script");
    QTest::addColumn<ShortcutConfig>("after"); // of the recording row
    QTest::addColumn<bool>("stillRecording");
    QTest::addColumn<QString>("message");

    const auto defaults = Settings::defaultShortcuts(KT::windows);
    // Row 0 starts on this value. Cases where nothing is recorded expect it back unchanged.
    const S custom{0, ctrl | opt, false, false};
    const QList<ShortcutConfig> start{custom, defaults.translate, defaults.aiRewrite, defaults.chat};
    const QList<ShortcutConfig> all{defaults.transcribe, defaults.translate, defaults.aiRewrite,
                                    defaults.chat};
    // Expected refusal texts. Each one names the row that already holds the combination.
    const QString translateTaken = QStringLiteral("已被「Translate」占用，请换一个组合");
    const QString chatTaken = QStringLiteral("已被「AI Chat」占用，请换一个组合");

    // A modifier pressed and released alone records a tap: its own key code, mask 0, third field
    // true. Recording then ends with no message.
    QTest::newRow("right Control tapped") << 0 << start << "p62 r62" << S{62, 0, true, false} << false << "";
    QTest::newRow("left Control tapped") << 0 << start << "p59 r59" << S{59, 0, true, false} << false << "";
    // For two modifiers, the first becomes the mask and the second the key. So "p56 p59" stores
    // {59, shift}.
    QTest::newRow("Shift then Control")
        << 0 << start << "p56 p59" << S{59, shift, false, false} << false << "";
    QTest::newRow("Shift then Fn") << 0 << start << "p56 p63" << S{63, shift, false, false} << false << "";
    QTest::newRow("Control + A") << 0 << start << "p59 k0" << S{0, ctrl, false, false} << false << "";
    // The pair completes at Shift, so the later k0 no longer reaches this capture.
    QTest::newRow("Control then Shift is a pair already")
        << 0 << start << "p59 p56 k0" << S{56, ctrl, false, false} << false << "";
    // A key with no modifier held is ignored: recording goes on and nothing is stored.
    QTest::newRow("A alone is no shortcut") << 0 << start << "k0" << custom << true << "";
    QTest::newRow("Caps Lock on, A alone") << 0 << start << "p57 k0" << custom << true << "";
    QTest::newRow("Caps Lock on, Control + A")
        << 0 << start << "p57 p59 k0" << S{0, ctrl, false, false} << false << "";
    QTest::newRow("Caps Lock is never the first of a pair")
        << 0 << start << "p57 p59 r59" << S{59, 0, true, false} << false << "";
    QTest::newRow("Caps Lock tapped twice is no tap") << 0 << start << "p57 p57" << custom << true << "";
    QTest::newRow("Caps Lock turned off completes a pair as well")
        << 3 << start << "p57 p56 p57" << S{57, shift, false, false} << false << "";
    // {57, ctrl} is the Windows Translate default (see the reset data below), so this pair is
    // refused for row 0.
    QTest::newRow("Control then Caps Lock: Translate's")
        << 0 << start << "p59 p57" << custom << true << translateTaken;
    // A refusal keeps its message, and the modifier held for it is no tap when it comes up.
    QTest::newRow("refused pair: the pending key's release records nothing")
        << 0 << start << "p59 p57 r59" << custom << true << translateTaken;
    QTest::newRow("refused combination: the modifier's release records nothing")
        << 0 << start << "p59 k41 r59" << custom << true << chatTaken;
    QTest::newRow("refused combination, then a pair with the modifier still held")
        << 0 << start << "p59 k41 p56" << S{56, ctrl, false, false} << false << "";
    QTest::newRow("refused combination, then a fresh tap")
        << 0 << start << "p59 k41 r59 p62 r62" << S{62, 0, true, false} << false << "";
    // Key 53 ends recording without storing anything, with or without a modifier held.
    QTest::newRow("Escape with Control held") << 0 << start << "p59 k53" << custom << false << "";
    QTest::newRow("Escape alone") << 0 << start << "k53" << custom << false << "";
    // Chat is preset to {59, shift}, so Shift then Control is refused, and releasing the held keys
    // afterwards must not record a tap.
    QTest::newRow("the pending key's release after a refused pair records nothing")
        << 0
        << QList<ShortcutConfig>{custom, defaults.translate, defaults.aiRewrite, S{59, shift, false, false}}
        << "p56 p59 r59 r56" << custom << true << chatTaken;
    // With all defaults, a Control tap is Transcribe's, so recording on the Translate row refuses
    // it.
    QTest::newRow("another row's tap: refused as Transcribe's")
        << 1 << all << "p59 r59" << defaults.translate << true << "已被「Transcribe」占用，请换一个组合";
    // A row's own current combination is not a conflict: recording ends and the value stays.
    QTest::newRow("own current shortcut again") << 1 << all << "p59 p57" << defaults.translate << false << "";
    QTest::newRow("Control + Q is taken like any key")
        << 2 << all << "p59 k12" << S{12, ctrl, false, false} << false << "";
}

void TestShortcutRecorder::capture()
{
    QFETCH(int, rowIndex);
    QFETCH(QList<ShortcutConfig>, before);
    QFETCH(QString, script);
    QFETCH(ShortcutConfig, after);
    QFETCH(bool, stillRecording);
    QFETCH(QString, message);

    f->settings.setTranscribeShortcut(before[0]);
    f->settings.setTranslateShortcut(before[1]);
    f->settings.setAiRewriteShortcut(before[2]);
    f->settings.setChatShortcut(before[3]);
    buildPage();
    DashboardFixture::flush();
    // Cleared after the page's startup registration, so the loop below sees only what is
    // registered from the capture on.
    f->hotKeys.registrations.clear();

    ShortcutRecorderRow* recorder = row(rowIndex);
    QTest::mouseClick(recorder->keyCap(), Qt::LeftButton);
    QVERIFY(recorder->isRecording());
    QCOMPARE(recorder->keyCapText(), QStringLiteral("Press shortcut..."));
    run(script);

    // Only the recording row's stored shortcut may change. The loop after checks the other three
    // against their seeded values.
    QCOMPARE(stored(f->settings).at(rowIndex), after);
    for (int i = 0; i < 4; ++i) {
        if (i != rowIndex)
            QCOMPARE(stored(f->settings).at(i), before.at(i));
    }
    QCOMPARE(recorder->isRecording(), stillRecording);
    // An absent message compares as empty, which matches the "" rows.
    QCOMPARE(recorder->conflictMessage().value_or(QString()), message);
    // The label, found by object name, is visible exactly when a message is expected.
    QCOMPARE(recorder->findChild<QLabel*>("conflictMessage")->isVisible(), !message.isEmpty());
    if (!stillRecording)
        QCOMPARE(recorder->keyCapText(), after.displayString());
    // Nothing typed during a capture ever becomes a grab of a plain key.
    for (const auto& [key, mask] : f->hotKeys.registrations)
        QVERIFY2(mask != 0, qPrintable(QStringLiteral("plain key %1 grabbed").arg(key)));
    // The manager stays paused exactly as long as the row is still recording.
    QCOMPARE(f->hotkeyManager.isPaused(), stillRecording);
}

void TestShortcutRecorder::refusalMessageLastsThreeSeconds()
{
    f->settings.setTranscribeShortcut({0, ctrl | opt, false, false});
    // Chat holds Control + A, so the "p59 k0" below is refused with the AI Chat message.
    f->settings.setChatShortcut({0, ctrl, false, false});
    buildPage();
    row(0)->startRecording();
    run(QStringLiteral("p59 k0"));
    QVERIFY(row(0)->conflictMessage());
    QCOMPARE(*row(0)->conflictMessage(), QStringLiteral("已被「AI Chat」占用，请换一个组合"));
    // The held key repeats: that starts no new message time.
    run(QStringLiteral("w2000 K0 w999"));
    QVERIFY(row(0)->conflictMessage());
    // 2000 + 999 ms kept the message. One more millisecond reaches 3000, which clears it while
    // recording continues.
    run(QStringLiteral("w1"));
    QVERIFY(!row(0)->conflictMessage());
    QVERIFY(row(0)->isRecording());

    // The page goes away while a message waits: its time ends with it.
    run(QStringLiteral("k0"));
    QVERIFY(row(0)->conflictMessage());
    window.reset();
    // Advancing past the timeout after the window is gone must not touch the destroyed row.
    f->clock.advance(3s);
}

void TestShortcutRecorder::keyCapNamesModifierKeys_data()
{
    QTest::addColumn<ShortcutConfig>("shortcut");
    QTest::addColumn<QString>("shown");
    QTest::newRow("Control + Shift") << S{56, ctrl, false, false} << "Ctrl + Shift";
    QTest::newRow("Shift + Control") << S{59, shift, false, false} << "Shift + Ctrl";
    QTest::newRow("Shift + Fn") << S{63, shift, false, false} << "Shift + Fn";
    QTest::newRow("Fn + right Control") << S{62, fn, false, false} << "Fn + Ctrl";
    QTest::newRow("Option + right Command") << S{54, opt, false, false} << "Alt + Super";
    QTest::newRow("Control + Caps Lock") << S{57, ctrl, false, false} << "Ctrl + Caps Lock";
    // A key code without a name is shown as "Key" followed by its number.
    QTest::newRow("unnamed key stays numbered") << S{122, ctrl, false, false} << "Ctrl + Key122";
    // A tap shows just the one key's name.
    QTest::newRow("tap") << S{60, 0, true, false} << "Shift";
}

void TestShortcutRecorder::keyCapNamesModifierKeys()
{
    QFETCH(ShortcutConfig, shortcut);
    QFETCH(QString, shown);
    f->settings.setAiRewriteShortcut(shortcut);
    buildPage();
    QCOMPARE(row(2)->keyCapText(), shown);
}

void TestShortcutRecorder::captureHoldsEveryShortcutOff()
{
    using Combo = QPair<quint32, quint32>;
    QStringList fired;
    QObject::connect(&f->hotkeyManager, &HotkeyManager::transcribeShortcutPressed,
                     [&] { fired << "transcribe"; });
    QObject::connect(&f->hotkeyManager, &HotkeyManager::aiRewriteShortcutPressed,
                     [&] { fired << "aiRewrite"; });
    f->settings.setTranscribeShortcut({0, ctrl | opt, false, false});
    buildPage();
    DashboardFixture::flush();
    // Registrations made for the stored shortcuts before any capture starts.
    const QList<Combo> registered = f->hotKeys.registered();
    QVERIFY(!registered.isEmpty());

    row(0)->startRecording();
    QVERIFY(f->hotkeyManager.isPaused());
    QVERIFY(f->hotKeys.registered().isEmpty());
    QCOMPARE(f->hotKeys.press(49, ctrl), 0); // Control + Space reaches the capture, not AI rewrite
    // Control + Space is AI rewrite's (the key cap text checked in clickingTheKeyCapAgainCancels),
    // so it is refused and recording continues.
    run(QStringLiteral("p59 k49"));          // AI rewrite's: refused, the capture goes on
    QVERIFY(row(0)->isRecording());
    // With Control still held, A completes Control + A, which is stored for Transcribe and ends
    // the capture.
    run(QStringLiteral("k0"));
    QCOMPARE(f->settings.transcribeShortcut(), (S{0, ctrl, false, false}));
    run(QStringLiteral("r59"));
    // Neither connected signal fired at any point during the capture or on the release that
    // followed it.
    QVERIFY(fired.isEmpty());
    QVERIFY(!f->hotkeyManager.isPaused());
    // Once resumed, registration covers the new transcribe combination along with the others, in
    // this order.
    QCOMPARE(f->hotKeys.registered(), (QList<Combo>{{0, ctrl}, {49, ctrl}, {41, ctrl}}));
}

void TestShortcutRecorder::resetDuringCaptureKeepsShortcutsOff()
{
    f->settings.setTranscribeShortcut({0, ctrl | opt, false, false});
    buildPage();
    QVERIFY(row(0)->resetButton()->isVisible());
    row(0)->startRecording();
    QTest::mouseClick(row(0)->resetButton(), Qt::LeftButton);
    // Reset stores the Windows transcribe default, a Control tap, even while recording.
    QCOMPARE(f->settings.transcribeShortcut(), (S{59, 0, true, false}));
    QVERIFY(!row(0)->resetButton()->isVisible());
    QVERIFY(row(0)->isRecording());
    DashboardFixture::flush(); // the shortcut change registers the hot keys anew, later
    // The reset's re-registration must not undo the recording row's pause.
    QVERIFY(f->hotkeyManager.isPaused());
    QVERIFY(f->hotKeys.registered().isEmpty());
    row(0)->stopRecording();
    DashboardFixture::flush();
    QVERIFY(!f->hotkeyManager.isPaused());
    QVERIFY(!f->hotKeys.registered().isEmpty());
}

void TestShortcutRecorder::twoRowsHoldTheirOwnPause()
{
    buildPage();
    row(0)->startRecording();
    row(3)->startRecording();
    row(3)->startRecording(); // a row holds one pause however often it starts
    // Each recording row holds one pause, so two rows give a count of 2.
    QCOMPARE(f->hotkeyManager.pauseCount(), 2);
    row(0)->stopRecording();
    DashboardFixture::flush();
    // Row 3 still holds its pause, so nothing is registered yet.
    QVERIFY(f->hotkeyManager.isPaused());
    QVERIFY(f->hotKeys.registered().isEmpty());
    row(3)->stopRecording();
    row(3)->stopRecording(); // safe when idle
    DashboardFixture::flush();
    QVERIFY(!f->hotkeyManager.isPaused());
    QVERIFY(!f->hotKeys.registered().isEmpty());
}

void TestShortcutRecorder::removedPageGivesTheShortcutsBack()
{
    buildPage();
    row(1)->startRecording();
    // A page switch deletes the page: its rows get no hide event.
    delete page;
    DashboardFixture::flush();
    QVERIFY(!f->hotkeyManager.isPaused());
    QVERIFY(!f->hotKeys.registered().isEmpty());
    // And no key reaches the removed row.
    run(QStringLiteral("p59 k0"));
    // The key script is played after the deletion, and the translate shortcut still equals the
    // Windows default.
    QCOMPARE(f->settings.translateShortcut(), Settings::defaultShortcuts(KT::windows).translate);
}

void TestShortcutRecorder::clickingTheKeyCapAgainCancels()
{
    buildPage();
    const QList<ShortcutConfig> before = stored(f->settings);
    QTest::mouseClick(row(2)->keyCap(), Qt::LeftButton);
    // Control is still held when the second click cancels. Its release at the next run must not
    // record a tap.
    run(QStringLiteral("p59"));
    QTest::mouseClick(row(2)->keyCap(), Qt::LeftButton);
    QVERIFY(!row(2)->isRecording());
    run(QStringLiteral("r59"));
    QCOMPARE(stored(f->settings), before);
    // After the cancel, the key cap shows AI rewrite's stored shortcut again.
    QCOMPARE(row(2)->keyCapText(), QStringLiteral("Ctrl + Space"));
}

void TestShortcutRecorder::hiddenRowEndsItsCapture()
{
    buildPage();
    row(0)->startRecording();
    // Hiding the window sends the rows a hide event, which ends the capture and releases the
    // pause.
    window->hide(); // the window closes
    QVERIFY(!row(0)->isRecording());
    DashboardFixture::flush();
    QVERIFY(!f->hotkeyManager.isPaused());
}

void TestShortcutRecorder::resetStoresTheKeyboardTypesDefault_data()
{
    QTest::addColumn<KT>("type");
    QTest::addColumn<int>("rowIndex");
    QTest::addColumn<ShortcutConfig>("reset");
    // AI rewrite's shortcut before: another row holding the default already, where it can.
    QTest::addColumn<ShortcutConfig>("aiRewriteBefore");
    QTest::addColumn<Keys>("inputMethod");
    const Keys none;
    // Input-method keys the shortcut defaults have to avoid. none stands for no input method
    // present.
    const Keys fcitx5 = FakeInputMethodKeys::fcitx5Defaults();
    QTest::newRow("windows transcribe")
        << KT::windows << 0 << S{59, 0, true, false} << S{59, 0, true, false} << none;
    QTest::newRow("mac transcribe") << KT::mac << 0 << S{63, 0, true, false} << S{63, 0, true, false} << none;
    QTest::newRow("windows chat") << KT::windows << 3 << S{41, ctrl, false, false}
                                  << S{41, ctrl, false, false} << none;
    QTest::newRow("mac chat") << KT::mac << 3 << S{41, fn, false, false} << S{41, fn, false, false} << none;
    QTest::newRow("windows translate")
        << KT::windows << 1 << S{57, ctrl, false, false} << S{57, ctrl, false, false} << none;
    // This row resets itself, so AI rewrite starts on a different value and its Reset button is
    // shown.
    QTest::newRow("mac AI rewrite") << KT::mac << 2 << S{49, fn, false, false}
                                    << S{14, ctrl | opt, false, false} << none;
    // Beside fcitx5 the defaults keep clear of its switch and clipboard keys.
    QTest::newRow("windows AI rewrite beside fcitx5")
        << KT::windows << 2 << S{49, ctrl | opt, false, false} << S{49, ctrl, false, false} << fcitx5;
    QTest::newRow("windows chat beside fcitx5")
        << KT::windows << 3 << S{41, ctrl | opt, false, false} << S{49, ctrl, false, false} << fcitx5;
}

void TestShortcutRecorder::resetStoresTheKeyboardTypesDefault()
{
    QFETCH(KT, type);
    QFETCH(int, rowIndex);
    QFETCH(ShortcutConfig, reset);
    QFETCH(ShortcutConfig, aiRewriteBefore);
    QFETCH(Keys, inputMethod);
    // Set before the page is built, so the defaults the rows reset to take these keys into
    // account.
    f->inputMethod.keys = inputMethod;
    f->settings.setKeyboardType(type);
    // Another row holds the default already: Reset stores it all the same.
    f->settings.setTranscribeShortcut({0, ctrl | opt, false, false});
    f->settings.setTranslateShortcut({12, ctrl | opt, false, false});
    f->settings.setAiRewriteShortcut(aiRewriteBefore);
    f->settings.setChatShortcut({13, ctrl | opt, false, false});
    buildPage();
    // The Reset button shows only while the stored value differs from the row's default.
    QVERIFY(row(rowIndex)->resetButton()->isVisible());
    QTest::mouseClick(row(rowIndex)->resetButton(), Qt::LeftButton);
    QCOMPARE(stored(f->settings).at(rowIndex), reset);
    QVERIFY(!row(rowIndex)->resetButton()->isVisible());
    QVERIFY(row(rowIndex)->isDefault());
}

void TestShortcutRecorder::keysInOurWindowsDoNothingElseWhileCapturing()
{
    buildPage();
    int quits = 0;
    auto* quit = new QAction(window.get());
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q)); // the offscreen platform has no standard Quit keys
    // A window-wide shortcut fires for keys typed while the key cap has focus.
    quit->setShortcutContext(Qt::WindowShortcut);
    window->addAction(quit);
    connect(quit, &QAction::triggered, [&] { ++quits; });
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    ShortcutKeyCap* cap = row(2)->keyCap();
    cap->setFocus();

    // Idle: Space presses the focused key cap, Control + Q quits.
    QTest::keyClick(cap, Qt::Key_Space);
    QVERIFY(row(2)->isRecording());
    // Ends the capture Space started, so the Control + Q that follows is tested while idle.
    row(2)->stopRecording();
    QTest::keyClick(cap, Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(quits, 1);

    // Capturing: neither.
    row(2)->startRecording();
    // While capturing, Space does not toggle the key cap.
    QTest::keyClick(cap, Qt::Key_Space);
    QVERIFY(row(2)->isRecording());
    QTest::keyClick(cap, Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(quits, 1);

    // The window may see the key that ended the capture after the key monitor did: it is still
    // kept from the window until it is released.
    run(QStringLiteral("p59 k12"));
    // Control + Q (key 12) ended the capture and was stored as AI rewrite's shortcut.
    QVERIFY(!row(2)->isRecording());
    QCOMPARE(f->settings.aiRewriteShortcut(), (S{12, ctrl, false, false}));
    // The window's own Control + Q press arrives after the capture ended but is still withheld, so
    // the action does not fire.
    QTest::keyPress(cap, Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(quits, 1);
    QTest::keyRelease(cap, Qt::Key_Q, Qt::ControlModifier);
    // Releasing Control in the key monitor returns the keys to the window.
    run(QStringLiteral("r59"));
    QTest::keyClick(cap, Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(quits, 2); // the windows have their keys back

    // A capture ended in another window leaves our keys alone after a short while.
    row(2)->startRecording();
    // Escape ends the capture inside the key monitor. No key comes up in this window.
    run(QStringLiteral("k53"));
    QVERIFY(!row(2)->isRecording());
    // Once the grace time has passed, Space on the key cap starts a new recording.
    f->clock.advance(ShortcutRecorderRow::keyReleaseGrace);
    QTest::keyClick(cap, Qt::Key_Space);
    QVERIFY(row(2)->isRecording());
}

// Creates the application and runs every test slot. The moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_MAIN(TestShortcutRecorder)
#include "tst_shortcut_recorder.moc"
