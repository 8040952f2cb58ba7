#include "FlowHarness.h"
#include "memory/MemoryEditObserver.h"
#include "panel/FloatingView.h"
#include "wizard/PracticeStep.h"
#include "wizard/SetupWizardView.h"

#include <QSignalSpy>

using namespace std::chrono_literals;
using Reply = FakeKovaService::Reply;

Q_DECLARE_METATYPE(RecordingMode)
Q_DECLARE_METATYPE(MicrophoneAccess::Status)
using SetUp = std::function<void(FlowHarness&)>;
Q_DECLARE_METATYPE(SetUp)

namespace {
const QString cancelledNotice = QStringLiteral("Processing cancelled");

// The pill breaks a long message into lines where it sees fit.
QString withoutSpaces(QString text)
{
    text.removeIf([](QChar c) { return c.isSpace(); });
    return text;
}
} // namespace

// What the flow is doing when a shortcut comes: idle, awaiting (a result in preview), recording
// in a mode, or processing (a stored processing task waiting for the recogniser).
enum class Before { idle, awaiting, recordingTranscribe, recordingTranslate, recordingRewrite, processing };
Q_DECLARE_METATYPE(Before)
using Shortcut = void (HotkeyManager::*)();
Q_DECLARE_METATYPE(Shortcut)
// Which key ends a tapped rewrite recording.
enum class StopKey { none, rewrite, transcribe };
Q_DECLARE_METATYPE(StopKey)

class TestShortcutActions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stateByShortcut_data();
    void stateByShortcut();
    void practiceRowsDoWhatTheyShow_data();
    void practiceRowsDoWhatTheyShow();
    void rewriteTapOrHoldIsTheUsersAlone_data();
    void rewriteTapOrHoldIsTheUsersAlone();
    void aiRewriteWithoutSelection();
    void aiRewriteWithoutSelectionTellsInThePanel_data();
    void aiRewriteWithoutSelectionTellsInThePanel();
    void aiRewriteKeepsASelectionOfSpaces();
    void timeLimitStopsAndProcesses();
    void accessibilityPollFollowsTrust();
    void trustThatCannotChangeIsNotPolled();
    void trustGrantedReinstallsTheMonitors();
    void microphoneIsAskedOnlyWhenUndecided_data();
    void microphoneIsAskedOnlyWhenUndecided();
    void signalsAfterTheFlowIsGoneDoNothing();
    void onlyALearnedEditAsksForASync();
};

// Outcomes: what the flow is doing once the shortcut's task has run.
void TestShortcutActions::stateByShortcut_data()
{
    QTest::addColumn<Before>("before");
    QTest::addColumn<Shortcut>("shortcut");
    QTest::addColumn<bool>("recording");
    QTest::addColumn<bool>("processing");
    QTest::addColumn<RecordingMode>("mode");
    QTest::addColumn<int>("newRecordings");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<bool>("rewritesSelection"); // the run is a rewrite of the selected words
    QTest::addColumn<bool>("discards");          // the recording that ran is gone unsent
    QTest::addColumn<bool>("opensChat");         // with the selection as its quote

    using M = RecordingMode;
    using H = HotkeyManager;
    const auto T = M::transcribe, Tr = M::translate, AI = M::aiRewrite;
    const auto idle = Before::idle, awaiting = Before::awaiting, recT = Before::recordingTranscribe,
               recTr = Before::recordingTranslate, recAI = Before::recordingRewrite,
               processing = Before::processing;
    const QString none;
    struct Row {
        Before before;
        Shortcut shortcut;
        bool recording;
        bool processing;
        RecordingMode mode;
        int newRecordings;
        QString notice;
        bool rewritesSelection = false;
        bool discards = false;
        bool opensChat = false;
    };
    const QList<Row> rows = {
        // transcribe toggle
        {idle, &H::transcribeShortcutPressed, true, false, T, 1, none},
        {awaiting, &H::transcribeShortcutPressed, true, false, T, 1, none},
        {recT, &H::transcribeShortcutPressed, false, true, T, 0, none},
        {recTr, &H::transcribeShortcutPressed, false, true, Tr, 0, none},
        {recAI, &H::transcribeShortcutPressed, false, true, AI, 0, none},
        {processing, &H::transcribeShortcutPressed, false, false, T, 0, cancelledNotice},
        // translate toggle
        {idle, &H::translateShortcutPressed, true, false, Tr, 1, none},
        {awaiting, &H::translateShortcutPressed, true, false, Tr, 1, none},
        {recT, &H::translateShortcutPressed, false, true, T, 0, none},
        {recTr, &H::translateShortcutPressed, false, true, Tr, 0, none},
        {recAI, &H::translateShortcutPressed, false, true, AI, 0, none},
        {processing, &H::translateShortcutPressed, false, false, T, 0, cancelledNotice},
        // push-to-talk press
        {idle, &H::pushToTalkPressed, true, false, T, 1, none},
        {awaiting, &H::pushToTalkPressed, true, false, T, 1, none},
        {recT, &H::pushToTalkPressed, true, false, T, 0, none},
        {recTr, &H::pushToTalkPressed, true, false, Tr, 0, none},
        {recAI, &H::pushToTalkPressed, true, false, AI, 0, none},
        {processing, &H::pushToTalkPressed, false, true, T, 0, none},
        // push-to-talk release
        {idle, &H::pushToTalkReleased, false, false, T, 0, none},
        {recT, &H::pushToTalkReleased, false, true, T, 0, none},
        {recTr, &H::pushToTalkReleased, false, true, Tr, 0, none},
        {recAI, &H::pushToTalkReleased, false, true, AI, 0, none},
        {processing, &H::pushToTalkReleased, false, true, T, 0, none},
        // AI-rewrite press (something is selected)
        {idle, &H::aiRewriteShortcutPressed, true, false, AI, 1, none, true},
        {awaiting, &H::aiRewriteShortcutPressed, true, false, AI, 1, none, true},
        // discarded, then a new one
        {recT, &H::aiRewriteShortcutPressed, true, false, AI, 1, none, true, true},
        // the same recording goes on as a rewrite
        {recTr, &H::aiRewriteShortcutPressed, true, false, AI, 0, none, true},
        {recAI, &H::aiRewriteShortcutPressed, true, false, AI, 0, none},
        {processing, &H::aiRewriteShortcutPressed, true, false, AI, 1, none, true},
        // AI-rewrite release
        {idle, &H::aiRewriteShortcutReleased, false, false, T, 0, none},
        {recT, &H::aiRewriteShortcutReleased, true, false, T, 0, none},
        {recTr, &H::aiRewriteShortcutReleased, true, false, Tr, 0, none},
        {recAI, &H::aiRewriteShortcutReleased, false, true, AI, 0, none},
        {processing, &H::aiRewriteShortcutReleased, false, true, T, 0, none},
        // chat: opens the chat window with the selection; the dictation goes on as it was
        {idle, &H::chatShortcutPressed, false, false, T, 0, none, false, false, true},
        {recTr, &H::chatShortcutPressed, true, false, Tr, 0, none, false, false, true},
        {processing, &H::chatShortcutPressed, false, true, T, 0, none, false, false, true},
    };
    // In the order of Before.
    const char* const beforeNames[] = {"idle", "awaiting", "recT", "recTr", "recAI", "processing"};
    const QList<std::pair<Shortcut, const char*>> shortcutNames = {
        {&H::transcribeShortcutPressed, "transcribe"},
        {&H::translateShortcutPressed, "translate"},
        {&H::pushToTalkPressed, "pttDown"},
        {&H::pushToTalkReleased, "pttUp"},
        {&H::aiRewriteShortcutPressed, "aiDown"},
        {&H::aiRewriteShortcutReleased, "aiUp"},
        {&H::chatShortcutPressed, "chat"},
    };
    for (const Row& r : rows) {
        const auto named = std::find_if(shortcutNames.begin(), shortcutNames.end(),
                                        [&](const auto& entry) { return entry.first == r.shortcut; });
        QTest::newRow(qPrintable(QStringLiteral("%1 / %2").arg(QLatin1String(beforeNames[int(r.before)]),
                                                               QLatin1String(named->second))))
            << r.before << r.shortcut << r.recording << r.processing << r.mode << r.newRecordings << r.notice
            << r.rewritesSelection << r.discards << r.opensChat;
    }
}

void TestShortcutActions::stateByShortcut()
{
    QFETCH(Before, before);
    QFETCH(Shortcut, shortcut);
    QFETCH(bool, recording);
    QFETCH(bool, processing);
    QFETCH(RecordingMode, mode);
    QFETCH(int, newRecordings);
    QFETCH(QString, notice);
    QFETCH(bool, rewritesSelection);
    QFETCH(bool, discards);
    QFETCH(bool, opensChat);

    FlowHarness h;
    // Every processing waits for the recogniser, so it can be seen in its mode.
    h.service.setReply("POST", "/api/asr/transcribe", Reply::stall());
    h.selection = QStringLiteral("selected words");
    h.build();
    AppState& s = h.state;

    const auto record = [&](RecordingMode start) {
        s.setRecordingMode(start);
        QVERIFY(h.startRecording());
        h.speak();
    };
    switch (before) {
    case Before::idle:
        break;
    case Before::awaiting:
        s.setPartialTranscription(QStringLiteral("waiting result"));
        s.setProcessingStage(QStringLiteral("Ready to apply"));
        break;
    case Before::recordingTranscribe:
        record(RecordingMode::transcribe);
        break;
    case Before::recordingTranslate:
        record(RecordingMode::translate);
        break;
    case Before::recordingRewrite:
        record(RecordingMode::aiRewrite);
        break;
    case Before::processing:
        record(RecordingMode::transcribe);
        Q_EMIT h.hotkeys.pushToTalkReleased();
        QVERIFY(h.settle([&] { return h.requestCount("/api/asr/transcribe") == 1; }));
        QVERIFY(s.isProcessing());
        break;
    }
    QVERIFY(!QTest::currentTestFailed());
    const int startsBefore = h.capture.startCount;
    const QStringList clipsBefore = h.clipsOnDisk();

    Q_EMIT(h.hotkeys.*shortcut)();
    // The action runs as a task of its own, after the signal has returned.
    QCOMPARE(h.capture.startCount, startsBefore);
    // Until the expected state shows (or time runs out), then a little longer for anything late.
    h.settle([&] {
        return s.isRecording() == recording && s.isProcessing() == processing && s.recordingMode() == mode &&
               !h.inserter.isInFlight() && h.capture.startCount - startsBefore == newRecordings &&
               (h.chatWindows.window() != nullptr) == opensChat;
    });
    h.spin(10);

    QCOMPARE(s.isRecording(), recording);
    QCOMPARE(s.isProcessing(), processing);
    QCOMPARE(s.recordingMode(), mode);
    QCOMPARE(h.capture.startCount - startsBefore, newRecordings);
    QCOMPARE(s.lastNotice().value_or(QString()), notice);
    QCOMPARE(h.chatWindows.window() && h.chatWindows.window()->isVisible(), opensChat);
    if (opensChat)
        QCOMPARE(h.chatWindows.session()->attachedContext(),
                 std::optional<QString>(QStringLiteral("selected words")));
    if (rewritesSelection)
        QCOMPARE(s.selectedTextForRewrite(), QStringLiteral("selected words"));
    if (recording && newRecordings > 0)
        QCOMPARE(s.partialTranscription(), QString()); // a waiting result is dropped by a real start
    if (discards) {
        // The discarded recording: deleted, no stop cue, nothing sent.
        QVERIFY(!h.clipsOnDisk().contains(clipsBefore.value(0)));
        QCOMPARE(h.sounds.played().count(QStringLiteral("Tink")), 0);
        QCOMPARE(h.requestCount("/api/asr/transcribe"), 0);
    }
}

void TestShortcutActions::practiceRowsDoWhatTheyShow_data()
{
    QTest::addColumn<QList<ShortcutConfig>>("shortcuts"); // transcribe, translate, AI rewrite, chat
    QTest::addColumn<bool>("fnSeen");
    QTest::addColumn<int>("task");
    using S = ShortcutConfig;
    const auto set = [](Settings::KeyboardType type) {
        const Settings::ShortcutSet s = Settings::defaultShortcuts(type);
        return QList<S>{s.transcribe, s.translate, s.aiRewrite, s.chat};
    };
    constexpr quint32 ctrl = S::controlMask, shift = S::shiftMask, opt = S::optionMask;
    QList<S> pushToTalk = set(Settings::KeyboardType::windows);
    pushToTalk[0] = S{S::rightOptionKey, 0, true, true};
    const QList<std::tuple<const char*, QList<S>, bool>> sets{
        {"windows", set(Settings::KeyboardType::windows), false},
        {"mac, Fn seen", set(Settings::KeyboardType::mac), true},
        {"own keys",
         {S{59, shift, false, false}, S{17, ctrl | shift, false, false}, S{15, ctrl | opt, false, false},
          S{38, ctrl | opt, false, false}},
         false},
        {"push-to-talk", pushToTalk, false},
    };
    for (const auto& [name, shortcuts, fnSeen] : sets)
        for (int task = 0; task < 4; ++task)
            QTest::newRow(qPrintable(QStringLiteral("%1, task %2").arg(QLatin1String(name)).arg(task + 1)))
                << shortcuts << fnSeen << task;
}

// Each practice task done exactly as its row shows, with the shortcut the row's key cap shows
// pressed as that shortcut is recognised (a tap, a pair, an Fn combination, a registered hot key
// tapped for 100 ms, a push-to-talk key held across the speech): the task's flow ends with its
// mode (the chat opens), and Caps Lock is as it was.
void TestShortcutActions::practiceRowsDoWhatTheyShow()
{
    QFETCH(QList<ShortcutConfig>, shortcuts);
    QFETCH(bool, fnSeen);
    QFETCH(int, task);
    FlowHarness h;
    h.keyMonitor.fnKey = fnSeen;
    h.selection = QStringLiteral("the sample the task selected");
    h.settings.setTranscribeShortcut(shortcuts[0]);
    h.settings.setTranslateShortcut(shortcuts[1]);
    h.settings.setAiRewriteShortcut(shortcuts[2]);
    h.settings.setChatShortcut(shortcuts[3]);
    h.build();
    h.spin(); // the start-up runs before the keys come; it has no sign of its own
    QList<RecordingMode> completed;
    int chats = 0;
    QObject observer;
    QObject::connect(h.flow.get(), &DictationFlow::flowCompleted, &observer,
                     [&](RecordingMode mode) { completed << mode; });
    QObject::connect(&h.chatWindows, &ChatWindowController::chatOpened, &observer, [&] { ++chats; });

    static const std::pair<quint32, quint32> modifierKeys[] = {{ShortcutConfig::controlMask, 59},
                                                               {ShortcutConfig::shiftMask, 56},
                                                               {ShortcutConfig::optionMask, 58},
                                                               {ShortcutConfig::commandMask, 55},
                                                               {ShortcutConfig::fnMask, 63}};
    QList<quint32> held;
    const auto press = [&](const ShortcutConfig& s) {
        QList<quint32> mods;
        if (!s.isModifierTap)
            for (const auto& [mask, key] : modifierKeys)
                if (s.modifiers & mask)
                    mods << key;
        for (quint32 key : mods)
            h.keyMonitor.press(key);
        h.keyMonitor.press(s.keyCode);
        const bool hotKey = HotkeyManager::isRegisteredHotKey(s);
        if (hotKey)
            h.hotKeyRegistry.press(s.keyCode, HotKeyRegistry::maskFromModifierFlags(s.modifiers));
        h.clock.advance(100ms);
        if (hotKey)
            h.hotKeyRegistry.release(s.keyCode, HotKeyRegistry::maskFromModifierFlags(s.modifiers));
        h.keyMonitor.release(s.keyCode);
        for (quint32 key : mods)
            h.keyMonitor.release(key);
    };
    const QList<FlowStep> row = PracticeStep::taskFlow(task, h.settings);
    QCOMPARE(row.size(), 3);
    const QString hold = QStringLiteral("按住 ");
    for (const FlowStep& step : row) {
        h.spin(); // the previous step's task runs; a key's task that does nothing has no sign
        if (step.kind == FlowStep::Kind::speak) {
            h.settle([&] { return h.state.isRecording() || chats > 0; });
            if (h.state.isRecording())
                h.speak(8000);
            h.clock.advance(2s); // a person speaks, then reaches for the next key
            continue;
        }
        if (step.visual.first == QStringLiteral("ESC"))
            continue;
        if (step.visual.first == QStringLiteral("松开")) {
            for (quint32 key : std::exchange(held, {}))
                h.keyMonitor.release(key);
            continue;
        }
        // The shortcut whose cap the step shows.
        const bool holds = step.visual.first.startsWith(hold);
        KeyVisual shown = step.visual;
        if (holds)
            shown.first = shown.first.mid(hold.size());
        const auto it = std::find_if(shortcuts.begin(), shortcuts.end(), [&](const ShortcutConfig& s) {
            return SetupWizardView::keyVisual(s) == shown;
        });
        QVERIFY2(it != shortcuts.end(), qPrintable(shown.labels().join(QLatin1Char('+'))));
        if (holds) {
            h.keyMonitor.press(it->keyCode);
            held << it->keyCode;
        } else {
            press(*it);
        }
    }
    const RecordingMode modes[] = {RecordingMode::transcribe, RecordingMode::translate,
                                   RecordingMode::aiRewrite};
    if (task < 3) {
        QVERIFY2(h.settle([&] { return !completed.isEmpty(); }, 15000),
                 qPrintable(h.state.lastError().value_or(h.state.lastNotice().value_or(QString()))));
        QCOMPARE(completed, QList<RecordingMode>{modes[task]});
    } else {
        QVERIFY(h.settle([&] { return chats > 0; }));
    }
    QVERIFY(!h.state.isRecording());
    QVERIFY(!h.keyMonitor.capsLock());
}

void TestShortcutActions::rewriteTapOrHoldIsTheUsersAlone_data()
{
    QTest::addColumn<int>("holdMs");
    QTest::addColumn<bool>("slowCopy");   // the release lands while the selection is being copied
    QTest::addColumn<StopKey>("stopKey"); // the press that ends a tapped recording
    QTest::newRow("tap, quick copy, rewrite again") << 100 << false << StopKey::rewrite;
    QTest::newRow("tap, slow copy, rewrite again") << 100 << true << StopKey::rewrite;
    QTest::newRow("tap, slow copy, transcribe") << 100 << true << StopKey::transcribe;
    QTest::newRow("tap just under the hold") << 299 << false << StopKey::rewrite;
    QTest::newRow("hold, quick copy") << 1500 << false << StopKey::none;
    QTest::newRow("hold, slow copy") << 1500 << true << StopKey::none;
    QTest::newRow("hold from its first moment") << 300 << false << StopKey::none;
}

// The windows AI-rewrite shortcut (a registered hot key, Control + Space) pressed as a person
// does: its keys timed on a clock of their own, the selection's copy on the flow's. A tap keeps
// recording until the next press; a hold's release stops, however long the copy took.
void TestShortcutActions::rewriteTapOrHoldIsTheUsersAlone()
{
    QFETCH(int, holdMs);
    QFETCH(bool, slowCopy);
    QFETCH(StopKey, stopKey);
    FlowHarness h;
    h.service.setReply("POST", "/api/asr/transcribe", Reply::stall());
    h.selection = QStringLiteral("selected words");
    ManualClock keyClock;
    HotkeyManager keys(h.settings, h.keyMonitor, h.hotKeyRegistry, keyClock);
    h.settings.applyShortcuts(Settings::KeyboardType::windows,
                              Settings::defaultShortcuts(Settings::KeyboardType::windows));
    h.build(&keys);
    h.spin(); // the start-up runs before the keys come; it has no sign of its own
    AppState& s = h.state;
    constexpr quint32 space = 49, ctrl = ShortcutConfig::controlMask;

    // The key monitor sees Control go down and up around the hot key, as on X11.
    h.keyMonitor.press(ShortcutConfig::controlKey);
    QVERIFY(h.hotKeyRegistry.press(space, ctrl) >= 1);
    if (!slowCopy)
        QVERIFY(h.settle([&] { return s.isRecording(); }));
    keyClock.advance(std::chrono::milliseconds(holdMs));
    QVERIFY(h.hotKeyRegistry.release(space, ctrl) >= 1);
    h.keyMonitor.release(ShortcutConfig::controlKey);
    h.spin(); // the release's task runs; a release that changes nothing has no sign
    if (slowCopy) {
        QVERIFY(!s.isRecording()); // still copying
        QVERIFY(h.settle([&] { return !h.inserter.isInFlight(); }));
    }
    h.spin(); // the copy's end lets the start run; a stop it must not cause has no sign
    const bool tap = holdMs < DictationFlow::rewriteHoldThreshold.count();
    QCOMPARE(h.capture.startCount, 1);
    if (!tap) {
        // The release of a hold ended the recording, at once when it came before the start.
        QVERIFY(h.settle([&] { return !s.isRecording(); }));
        return;
    }
    QVERIFY(s.isRecording());
    QCOMPARE(s.recordingMode(), RecordingMode::aiRewrite);
    h.speak();
    keyClock.advance(5s);
    h.spin(); // time passes for the user's speech; that nothing stops the recording has no sign
    QVERIFY(s.isRecording()); // the user speaks as long as they like
    switch (stopKey) {
    case StopKey::rewrite:
        h.keyMonitor.press(ShortcutConfig::controlKey);
        h.hotKeyRegistry.press(space, ctrl);
        keyClock.advance(100ms);
        h.hotKeyRegistry.release(space, ctrl);
        h.keyMonitor.release(ShortcutConfig::controlKey);
        break;
    case StopKey::transcribe:
        h.keyMonitor.tap(ShortcutConfig::controlKey);
        break;
    case StopKey::none:
        QFAIL("a tapped recording needs a key that ends it");
    }
    QVERIFY(h.settle([&] { return s.isProcessing(); }));
    QCOMPARE(s.recordingMode(), RecordingMode::aiRewrite);
    QCOMPARE(h.capture.startCount, 1);
}

void TestShortcutActions::aiRewriteWithoutSelection()
{
    FlowHarness h;
    h.build();
    AppState& s = h.state;
    s.setLastNotice(QStringLiteral("kept notice"));
    s.setRecordingMode(RecordingMode::translate);
    QVERIFY(h.startRecording());
    Q_EMIT h.hotkeys.aiRewriteShortcutPressed();
    QVERIFY(h.settle([&] { return s.lastError().has_value(); }));
    h.spin(10); // a late start or cue would come now; none has a sign

    const QString expected = h.settings.aiRewriteShortcut().displayString() +
                             QStringLiteral(": Nothing selected. Select some text first.");
    QCOMPARE(s.lastError(), std::optional<QString>(expected));
    QVERIFY(expected.contains(QStringLiteral("Space")));
    // The translation goes on as it was; nothing else starts or plays.
    QVERIFY(s.isRecording());
    QCOMPARE(s.recordingMode(), RecordingMode::translate);
    QCOMPARE(h.capture.startCount, 1);
    QCOMPARE(h.sounds.played(), QStringList{QStringLiteral("Funk")});
}

void TestShortcutActions::aiRewriteWithoutSelectionTellsInThePanel_data()
{
    // What the flow is doing before the press.
    QTest::addColumn<SetUp>("setUp");
    QTest::addColumn<bool>("panelStays");
    QTest::newRow("idle, panel hidden") << SetUp([](FlowHarness&) {}) << false;
    // The press discards the recording first; the panel it had says why, then goes.
    QTest::newRow("transcribe recording") << SetUp([](FlowHarness& h) {
        QVERIFY(h.startRecording());
        QVERIFY(h.panel.isVisible());
    }) << false;
    // The preview waits in its panel for Apply or Discard.
    QTest::newRow("preview waiting") << SetUp([](FlowHarness& h) {
        h.state.setPartialTranscription(QStringLiteral("waiting result"));
        h.panel.show(h.state);
    }) << true;
}

void TestShortcutActions::aiRewriteWithoutSelectionTellsInThePanel()
{
    QFETCH(SetUp, setUp);
    QFETCH(bool, panelStays);
    FlowHarness h;
    h.build();
    AppState& s = h.state;
    setUp(h);
    QVERIFY(!QTest::currentTestFailed());
    const FloatingView* shownBefore = h.panel.isVisible() ? h.panel.view() : nullptr;
    Q_EMIT h.hotkeys.aiRewriteShortcutPressed();
    QVERIFY(h.settle([&] { return s.lastError().has_value(); }));
    h.spin();

    QVERIFY(!s.isRecording());
    QVERIFY(h.panel.isVisible());
    QVERIFY(h.panel.view());
    // A panel that was up keeps its view; one that was hidden comes up with the message.
    QVERIFY(!shownBefore || h.panel.view() == shownBefore);
    QCOMPARE(withoutSpaces(FloatingStatus(s, h.settings).pillTitle()), withoutSpaces(*s.lastError()));
    QCOMPARE(withoutSpaces(h.panel.view()->pillTitleText()), withoutSpaces(*s.lastError()));

    // Briefly: gone with the delay of an error, unless a preview waits in it.
    h.clock.advance(DictationFlow::hideDelayAfterError);
    h.spin();
    QCOMPARE(h.panel.isVisible(), panelStays);
}

void TestShortcutActions::aiRewriteKeepsASelectionOfSpaces()
{
    FlowHarness h;
    h.selection = QStringLiteral("   ");
    h.build();
    AppState& s = h.state;
    Q_EMIT h.hotkeys.aiRewriteShortcutPressed();
    QVERIFY(h.settle([&] { return s.isRecording(); }));
    QCOMPARE(s.selectedTextForRewrite(), QStringLiteral("   "));
    QCOMPARE(s.recordingMode(), RecordingMode::aiRewrite);
}

void TestShortcutActions::timeLimitStopsAndProcesses()
{
    FlowHarness h;
    h.service.setReply("POST", "/api/asr/transcribe", Reply::stall());
    h.build();
    AppState& s = h.state;
    QVERIFY(h.startRecording());
    h.speak();
    h.clock.advance(std::chrono::milliseconds(qint64(AudioRecorder::maxRecordingSec * 1000)));
    QVERIFY(h.settle([&] { return h.requestCount("/api/asr/transcribe") == 1; }));
    QVERIFY(s.isProcessing());
    QCOMPARE(s.lastNotice(),
             std::optional<QString>(QStringLiteral("已达单次最长录音时长（5 分钟），自动结束并开始转写。")));
    // The pill carries the notice through the processing, which shows below it.
    QCOMPARE(withoutSpaces(h.panel.view()->pillTitleText()), withoutSpaces(*s.lastNotice()));
    QCOMPARE(h.panel.view()->pillSecondLineText(), QStringLiteral("Thinking... 30%"));

    // It runs as the stored processing task: a toggle cancels it.
    Q_EMIT h.hotkeys.transcribeShortcutPressed();
    QVERIFY(h.settle([&] { return h.clipsOnDisk().isEmpty(); }));
    QVERIFY(!s.isProcessing());
    QCOMPARE(s.lastNotice(), std::optional<QString>(cancelledNotice));
}

void TestShortcutActions::accessibilityPollFollowsTrust()
{
    FlowHarness h;
    h.trust.trusted = false;
    h.build();
    AppState& state = h.state;
    QCOMPARE(state.hasAccessibilityNow(), false);
    QSignalSpy changed(&state, &AppState::hasAccessibilityNowChanged);

    h.trust.trusted = true;
    h.clock.advance(4999ms);
    QCoreApplication::processEvents();
    QCOMPARE(changed.count(), 0);
    h.clock.advance(1ms);
    QCOMPARE(state.hasAccessibilityNow(), false); // applied as a task after the tick
    QCoreApplication::processEvents();
    QCOMPARE(state.hasAccessibilityNow(), true);
    h.clock.advance(10s); // unchanged trust: no further signal
    QCoreApplication::processEvents();
    QCOMPARE(changed.count(), 1);

    h.trust.trusted = false;
    h.clock.advance(5s);
    QCoreApplication::processEvents();
    QCOMPARE(state.hasAccessibilityNow(), false);
    QCOMPARE(changed.count(), 2);
}

void TestShortcutActions::trustThatCannotChangeIsNotPolled()
{
    // As on X11: read once at the start, then never again while the program rests.
    FlowHarness h;
    h.trust.changes = false;
    h.build();
    QVERIFY(h.state.hasAccessibilityNow());
    const int checks = h.trust.checks;
    h.clock.advance(DictationFlow::accessibilityPollInterval * 12);
    h.spin(3); // a poll would run now; that none does has no sign
    QCOMPARE(h.trust.checks, checks);
}

void TestShortcutActions::trustGrantedReinstallsTheMonitors()
{
    FlowHarness h;
    h.trust.trusted = false;
    h.build();
    AppState& s = h.state;
    QVERIFY(!s.hasAccessibilityNow());
    const int installs = h.keyMonitor.startCount;

    h.trust.trusted = true;
    h.clock.advance(DictationFlow::accessibilityPollInterval);
    QVERIFY(h.settle([&] { return s.hasAccessibilityNow(); }));
    QCOMPARE(h.keyMonitor.startCount, installs + 1);
    h.clock.advance(DictationFlow::accessibilityPollInterval * 3);
    h.spin(3); // an unchanged trust has nothing to show: the polls get a few turns of the loop
    QCOMPARE(h.keyMonitor.startCount, installs + 1);

    h.trust.trusted = false;
    h.clock.advance(DictationFlow::accessibilityPollInterval);
    QVERIFY(h.settle([&] { return !s.hasAccessibilityNow(); }));
    QCOMPARE(h.keyMonitor.startCount, installs + 1);
}

void TestShortcutActions::microphoneIsAskedOnlyWhenUndecided_data()
{
    QTest::addColumn<MicrophoneAccess::Status>("status");
    QTest::addColumn<int>("requests");
    QTest::newRow("not determined") << MicrophoneAccess::Status::notDetermined << 1;
    QTest::newRow("authorized") << MicrophoneAccess::Status::authorized << 0;
    QTest::newRow("denied") << MicrophoneAccess::Status::denied << 0;
}

void TestShortcutActions::microphoneIsAskedOnlyWhenUndecided()
{
    QFETCH(MicrophoneAccess::Status, status);
    QFETCH(int, requests);
    FlowHarness h;
    h.microphone.current = status;
    h.build();
    QCOMPARE(h.microphone.requestCount, requests);
}

void TestShortcutActions::signalsAfterTheFlowIsGoneDoNothing()
{
    FlowHarness h;
    h.build();
    h.session.reset();
    h.flow.reset();
    Q_EMIT h.hotkeys.transcribeShortcutPressed();
    Q_EMIT h.recorder.maxDurationReached();
    h.spin(); // the shortcut's task would run now; that none does has no sign
    QCOMPARE(h.capture.startCount, 0);
}

void TestShortcutActions::onlyALearnedEditAsksForASync()
{
    FlowHarness h;
    h.build();
    QVERIFY(h.settle([&] { return !h.memorySync.isSyncing(); })); // the start-up cycle
    QSignalSpy cycles(&h.memorySync, &MemorySyncManager::syncFinished);
    MemoryEditObserver* observer = &h.learning->editObserver();
    QCOMPARE(&h.learning->editObserver(), observer); // built once

    // The first sighting of a correction only makes it pending: nothing to push.
    const QString ours = QStringLiteral("请把文件发给张三确认");
    const QString corrected = QStringLiteral("请把文件发给张珊确认");
    Q_EMIT observer->editFinished(ours, corrected);
    h.clock.advance(MemorySyncManager::quickPushDelay);
    h.spin(); // a cycle would start now; that none does has no sign
    QCOMPARE(cycles.count(), 0);

    // The second one learns the rule, and a cycle follows 3 s later.
    Q_EMIT observer->editFinished(ours, corrected);
    QCOMPARE(h.memorySync.store()->apply(ours), corrected);
    h.clock.advance(MemorySyncManager::quickPushDelay - std::chrono::milliseconds(1));
    h.spin(); // a cycle would start now; that none does has no sign
    QCOMPARE(cycles.count(), 0);
    h.clock.advance(std::chrono::milliseconds(1));
    QVERIFY(h.settle([&] { return cycles.count() == 1; }));
}

QTEST_MAIN(TestShortcutActions)
#include "tst_shortcut_actions.moc"
