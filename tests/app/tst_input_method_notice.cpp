/*
 * Drives InputMethodKeysNotice through a full stack of fakes. Each row sets up settings,
 * input-method keys and keyboard labels, then calls check(). It inspects the single alert this
 * records and answers it by button text. It then compares the four shortcuts and the count of
 * settings requests. Alerts are held open so a row can change settings between showing and
 * answering. Every test ends with a second check() to show the notice appears at most once,
 * whatever the answer, including when it was never shown.
 */
#include "FakeHotKeyRegistry.h"
#include "FakeInputMethodKeys.h"
#include "FakeKeyEventMonitor.h"
#include "FakeKeyboardLayout.h"
#include "ManualClock.h"
#include "RecordingAlertPresenter.h"
#include "app/InputMethodKeysNotice.h"
#include "foundation/HotkeyManager.h"
#include "foundation/Settings.h"
#include "foundation/ShortcutClashes.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using S = ShortcutConfig;
using Keys = std::optional<InputMethodKeys::Keys>;
using Shortcuts = QList<ShortcutConfig>; // transcribe, translate, AI rewrite, chat
using Labels = QHash<quint32, QString>;  // what keys type in the layout

namespace {
// Short modifier masks keep the shortcut tables readable; rows combine them with |, as in ctrl |
// alt for the suggested keys.
constexpr quint32 ctrl = S::controlMask, alt = S::optionMask, shift = S::shiftMask;

// Members are built in declaration order, and each one takes references to earlier ones: settings
// needs defaults and layout, the manager needs settings, monitor, registry and clock, and the
// notice needs settings, defaults, clashes and alerts. Reordering the fields would hand a
// constructor an object not yet built.
struct Harness {
    // A fresh temporary directory per Harness keeps stored defaults, the told list among them,
    // from leaking between rows; it must come before defaults, whose file lives inside it.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
    FakeKeyboardLayout layout; // US names unless a test names keys
    Settings settings{defaults, nullptr, &layout};
    ManualClock clock;
    FakeKeyEventMonitor monitor;
    FakeHotKeyRegistry registry;
    HotkeyManager manager{settings, monitor, registry, clock};
    FakeInputMethodKeys inputMethod;
    ShortcutClashes clashes{inputMethod, manager, &layout};
    RecordingAlertPresenter alerts;
    InputMethodKeysNotice notice{settings, defaults, clashes, alerts};

    Shortcuts shortcuts() const
    {
        // Same order as kEarlier and the expected lists of every row (transcribe, translate, AI
        // rewrite, chat), so one list comparison checks all four.
        return {settings.transcribeShortcut(), settings.translateShortcut(), settings.aiRewriteShortcut(),
                settings.chatShortcut()};
    }
};

using Setup = std::function<void(Harness&)>;

// A user who finished setup with the earlier defaults (Control + Space rewrites), beside fcitx5.
void earlierUserBesideFcitx5(Harness& h)
{
    // Completed setup is what lets the notice apply; the "setup not complete" row clears it again
    // and expects no alert.
    h.settings.setHasCompletedSetup(true);
    // The Windows defaults give AI rewrite Ctrl + Space and chat Ctrl + ;, the two keys the
    // expected alert text names as taken by fcitx5.
    h.settings.applyShortcuts(Settings::KeyboardType::windows,
                              Settings::defaultShortcuts(Settings::KeyboardType::windows));
    h.inputMethod.keys = FakeInputMethodKeys::fcitx5Defaults();
}

// The four shortcuts earlierUserBesideFcitx5 leaves, in shortcuts() order; every row where nothing
// is accepted expects them unchanged. As the alert text reads them, key 49 is Space and 41 is ";".
const Shortcuts kEarlier{
    {59, 0, true, false}, {57, ctrl, false, false}, {49, ctrl, false, false}, {41, ctrl, false, false}};
} // namespace

// Registers std::function and std::optional so QTest data columns can carry them.
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(Keys)

// The notice that tells a user who set up the program before which shortcuts take the input
// method's keys: once, changing nothing unless asked.
class TestInputMethodNotice : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Sets LANGUAGE before any test so the notice's texts come out as the English strings the rows
    // compare against.
    void initTestCase() { qputenv("LANGUAGE", "en"); }
    void told_data();
    void told();
    void terminalKeysOfTheLayoutAreToldToo_data();
    void terminalKeysOfTheLayoutAreToldToo();
};

void TestInputMethodNotice::told_data()
{
    QTest::addColumn<Setup>("start");
    QTest::addColumn<QString>("answer");  // the button pressed; empty: dismissed
    QTest::addColumn<Setup>("meanwhile"); // while the alert is open
    QTest::addColumn<bool>("shown");
    QTest::addColumn<Shortcuts>("after");
    QTest::addColumn<int>("settingsRequests");

    // No-op for rows that leave settings alone while the alert is open.
    const Setup nothing = [](Harness&) {};
    // The suggestion adds Alt to each clashing shortcut and leaves transcribe and translate as
    // they were.
    const Shortcuts suggested{
        kEarlier[0], kEarlier[1], {49, ctrl | alt, false, false}, {41, ctrl | alt, false, false}};
    QTest::newRow("the suggestion taken")
        << Setup(earlierUserBesideFcitx5) << QStringLiteral("Use the Suggested Shortcuts") << nothing << true
        << suggested << 0;
    QTest::newRow("kept") << Setup(earlierUserBesideFcitx5) << QStringLiteral("Keep My Shortcuts") << nothing
                          << true << kEarlier << 0;
    QTest::newRow("dismissed") << Setup(earlierUserBesideFcitx5) << QString() << nothing << true << kEarlier
                               << 0;
    QTest::newRow("to the settings") << Setup(earlierUserBesideFcitx5)
                                     << QStringLiteral("Open Shortcut Settings") << nothing << true
                                     << kEarlier << 1;
    // The user moves chat to Ctrl + Shift + ; while the alert is open. Accepting then moves only
    // the rewrite, the one shortcut still as the alert named it, and chat keeps the user's new
    // keys.
    QTest::newRow("changed meanwhile: only what is still as told")
        << Setup(earlierUserBesideFcitx5) << QStringLiteral("Use the Suggested Shortcuts")
        << Setup([](Harness& h) {
               h.settings.setChatShortcut({41, ctrl | shift, false, false});
           })
        << true
        << Shortcuts{kEarlier[0],
                     kEarlier[1],
                     {49, ctrl | alt, false, false},
                     {41, ctrl | shift, false, false}}
        << 0;
    QTest::newRow("setup not complete: the wizard chooses") << Setup([](Harness& h) {
        earlierUserBesideFcitx5(h);
        h.settings.setHasCompletedSetup(false);
    }) << QString() << nothing << false << kEarlier << 0;
    QTest::newRow("no input method") << Setup([](Harness& h) {
        earlierUserBesideFcitx5(h);
        h.inputMethod.keys.reset();
    }) << QString() << nothing << false
                                     << kEarlier << 0;
    // One stored entry per key the alert would name, under the input method's name; with both
    // present, check() has nothing new to say.
    QTest::newRow("told in an earlier run") << Setup([](Harness& h) {
        earlierUserBesideFcitx5(h);
        h.defaults.setValue(InputMethodKeysNotice::toldKey, QStringList{QStringLiteral("fcitx5 49 262144"),
                                                                        QStringLiteral("fcitx5 41 262144")});
    }) << QString() << nothing << false << kEarlier
                                            << 0;
}

void TestInputMethodNotice::told()
{
    QFETCH(Setup, start);
    QFETCH(QString, answer);
    QFETCH(Setup, meanwhile);
    QFETCH(bool, shown);
    QFETCH(Shortcuts, after);
    QFETCH(int, settingsRequests);
    Harness h;
    start(h);
    // The spy is attached before check() so a request emitted on "Open Shortcut Settings" is
    // counted; only that row expects 1.
    QSignalSpy requests(&h.notice, &InputMethodKeysNotice::shortcutSettingsRequested);
    // Held answers keep the alert pending, which lets meanwhile run between showing and answering.
    h.alerts.holdAnswers = true;
    h.notice.check();
    QCOMPARE(h.alerts.alerts.size(), shown ? 1 : 0);
    if (shown) {
        const AlertRequest& alert = h.alerts.alerts.first();
        QCOMPARE(alert.title, QStringLiteral("Shortcuts and your input method"));
        QVERIFY2(alert.text.contains(
                     QStringLiteral("AI Rewrite: Ctrl + Space (fcitx5, switching input methods). "
                                    "Suggested: Ctrl + Alt + Space\n"
                                    "AI Chat: Ctrl + ; (fcitx5, clipboard). Suggested: Ctrl + Alt + ;")),
                 qPrintable(alert.text));
        meanwhile(h);
        // An empty answer is not among the buttons, so indexOf gives -1, the dismissed case of the
        // answer column.
        h.alerts.answerPending(alert.buttons.indexOf(answer));
    }
    // Runs any work the answer queued on the event loop before the comparisons.
    QCoreApplication::processEvents();
    QCOMPARE(h.shortcuts(), after);
    QCOMPARE(requests.count(), settingsRequests);

    // Told once: not again, whatever the answer.
    h.notice.check();
    QCOMPARE(h.alerts.alerts.size(), shown ? 1 : 0);
}

void TestInputMethodNotice::terminalKeysOfTheLayoutAreToldToo_data()
{
    QTest::addColumn<Labels>("layout");
    QTest::addColumn<Keys>("inputMethod");
    QTest::addColumn<QStringList>("toldBefore");
    QTest::addColumn<QStringList>("lines"); // the alert's lines; none: not shown
    QTest::addColumn<QString>("answer");    // the button pressed
    QTest::addColumn<Shortcuts>("after");

    // On a French keyboard the key of the US ";" types M: Control + it is Enter in a terminal.
    const Labels french{{41, QStringLiteral("M")}};
    // fcitx5 claiming only Ctrl + Space for switching, so the chat key's clash comes from the
    // layout alone.
    const Keys fcitx5Switch = InputMethodKeys::Keys{
        QStringLiteral("fcitx5"), {{49, ctrl, InputMethodKeys::Purpose::switchInputMethod}}};
    const ShortcutConfig chatMoved{41, ctrl | alt, false, false};
    const QString useSuggested = QStringLiteral("Use the Suggested Shortcuts");
    const QString keep = QStringLiteral("Keep My Shortcuts");

    // Key 41 labelled M makes the chat shortcut a terminal key; with no input method, only chat
    // moves. The expected text ends in a blank line, which checks the alert's paragraph break.
    QTest::newRow("French: the chat is Ctrl + M")
        << french << Keys() << QStringList()
        << QStringList{"In your keyboard layout these shortcuts are keys that terminals read as keys of "
                       "their own, and terminals no longer get them while Talvori runs:\n\n"
                       "AI Chat: Ctrl + M (Enter). Suggested: Ctrl + Alt + M\n\n"}
        << useSuggested << Shortcuts{kEarlier[0], kEarlier[1], kEarlier[2], chatMoved};
    // Both kinds of clash land in one alert under the layout title, and accepting moves rewrite
    // and chat together.
    QTest::newRow("French beside fcitx5: both in one alert")
        << french << fcitx5Switch << QStringList()
        << QStringList{"AI Rewrite: Ctrl + Space (fcitx5, switching input methods). "
                       "Suggested: Ctrl + Alt + Space",
                       "AI Chat: Ctrl + M (Enter). Suggested: Ctrl + Alt + M"}
        << useSuggested << Shortcuts{kEarlier[0], kEarlier[1], {49, ctrl | alt, false, false}, chatMoved};
    QTest::newRow("French, kept: not told again")
        << french << Keys() << QStringList() << QStringList{"AI Chat: Ctrl + M (Enter)"} << keep << kEarlier;
    QTest::newRow("US: nothing to tell")
        << Labels() << Keys() << QStringList() << QStringList() << QString() << kEarlier;
    // A told entry under "terminal" for the chat key silences the layout notice.
    QTest::newRow("told in an earlier run")
        << french << Keys() << QStringList{QStringLiteral("terminal 41 262144")} << QStringList() << QString()
        << kEarlier;
    // The same key told under fcitx5 does not count for the terminal clash, so the alert is still
    // shown.
    QTest::newRow("told as fcitx5's key is not told as a terminal's")
        << french << Keys() << QStringList{QStringLiteral("fcitx5 41 262144")}
        << QStringList{"AI Chat: Ctrl + M (Enter)"} << keep << kEarlier;
}

void TestInputMethodNotice::terminalKeysOfTheLayoutAreToldToo()
{
    QFETCH(Labels, layout);
    QFETCH(Keys, inputMethod);
    QFETCH(QStringList, toldBefore);
    QFETCH(QStringList, lines);
    QFETCH(QString, answer);
    QFETCH(Shortcuts, after);
    Harness h;
    earlierUserBesideFcitx5(h);
    // Replaces the fcitx5 defaults that earlierUserBesideFcitx5 set; Keys() means no input method.
    h.inputMethod.keys = inputMethod;
    h.layout.labels = layout;
    // Seeds the told list; an empty list means nothing was told before.
    h.defaults.setValue(InputMethodKeysNotice::toldKey, toldBefore);
    h.alerts.holdAnswers = true;
    h.notice.check();
    QCOMPARE(h.alerts.alerts.size(), lines.isEmpty() ? 0 : 1);
    if (!lines.isEmpty()) {
        const AlertRequest& alert = h.alerts.alerts.first();
        QCOMPARE(alert.title, QStringLiteral("Shortcuts that other programs need"));
        // Lines are matched by containment, so a row lists only the parts it checks.
        for (const QString& line : std::as_const(lines))
            QVERIFY2(alert.text.contains(line), qPrintable(alert.text));
        h.alerts.answerPending(alert.buttons.indexOf(answer));
    }
    QCoreApplication::processEvents();
    QCOMPARE(h.shortcuts(), after);

    // Told once, whatever the answer.
    h.notice.check();
    QCOMPARE(h.alerts.alerts.size(), lines.isEmpty() ? 0 : 1);
}

QTEST_MAIN(TestInputMethodNotice)
#include "tst_input_method_notice.moc"
