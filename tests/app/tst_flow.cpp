/*
 * Drives DictationFlow end to end through FlowHarness, whose fakes take the place of the recorder,
 * microphone access, remote service, clock, sounds, panel, clipboard, windows and text insertion.
 * Each test sets settings, service replies and fakes first, calls h.build(), then runs a dictation
 * through startRecording, speak and stopAndWait or the hotkey signals. It lets queued work finish
 * with spin or settle before checking the shared AppState. Time moves only through
 * h.clock.advance, so hide delays are checked to the millisecond. Rows cover refused starts, stops
 * too short or silent, progress per mode, preview, soft and hard failures, cancels, duplicate
 * stops and quitting mid-run.
 */
#include "FlowHarness.h"
#include "foundation/L10n.h"
#include "foundation/RecordingError.h"
#include "foundation/TextInsertionError.h"
#include "memory/MemoryEditObserver.h"

#include <QSignalSpy>

using namespace std::chrono_literals;
using Reply = FakeKovaService::Reply;

Q_DECLARE_METATYPE(RecordingMode)
Q_DECLARE_METATYPE(std::optional<QString>)

// A row's set-up of the harness, as a column.
using Arrange = std::function<void(FlowHarness&)>;
Q_DECLARE_METATYPE(Arrange)

// A request to the service, by its path, and fields its JSON body must carry.
struct SentFields {
    QByteArray path;
    // Only these keys are compared; any other key in the request body is ignored.
    QJsonObject fields;
};
Q_DECLARE_METATYPE(QList<SentFields>)

namespace {

const QString tooShort = QStringLiteral("Recording too short. Please speak for longer.");
const QString silent = QStringLiteral(
    "No speech detected. Check that the correct microphone is selected in System Settings → Sound → Input.");
const QString cancelled = QStringLiteral("Processing cancelled");
// Put into the state before each start by startOverEarlierState, so a row can tell whether the
// start cleared it or kept it.
const QString earlierError = QStringLiteral("earlier error");

// The Arrange that changes nothing, for rows that need no set-up.
void nothing(FlowHarness&) {}

// The microphone hears `bytes` of samples at the level `decibels`.
Arrange speaking(int bytes, float decibels)
{
    return [bytes, decibels](FlowHarness& h) { h.speak(bytes, decibels); };
}

// Plays `speech` to the recording that runs and stops it, to the end of what the stop does.
// Answers whether the recorder still recorded when the stop cue played.
std::optional<bool> speakAndStop(FlowHarness& h, const Arrange& speech)
{
    speech(h);
    std::optional<bool> recordingAtStopCue;
    // Hooks the sound fake so the recorder's state is read at the moment the stop cue plays. The
    // value stays empty if that cue never plays.
    h.sounds.onPlay = [&](const QString& name) {
        if (name == QLatin1String("Tink"))
            recordingAtStopCue = h.recorder.isRecording();
    };
    h.stopAndWait();
    // The hook captures a local by reference, so it is removed before that local goes out of
    // scope.
    h.sounds.onPlay = nullptr;
    return recordingAtStopCue;
}

// Records a translation of `speech` and stops it. Whatever the stop then does, the recorder has
// ended before the stop cue (which never holds the stop up), and no clip is left.
void translateAndStop(FlowHarness& h, const Arrange& speech)
{
    // Translate is chosen so the checks can tell whether the stop kept the mode or reset it to
    // transcribe.
    h.state.setRecordingMode(RecordingMode::translate);
    QVERIFY(h.startRecording());
    const std::optional<bool> recordingAtStopCue = speakAndStop(h, speech);

    // Exactly one start cue then one stop cue, with nothing played between or after.
    QCOMPARE(h.sounds.played(), (QStringList{QStringLiteral("Funk"), QStringLiteral("Tink")}));
    QCOMPARE(recordingAtStopCue, std::optional<bool>(false));
    QVERIFY(!h.state.isRecording());
    QCOMPARE(h.state.recordingStartTime(), std::nullopt);
    QVERIFY(h.clipsOnDisk().isEmpty());
}

// Builds the flow and starts a recording over an earlier error, notice and waiting result, with
// the Accessibility trust `trusted` and what `busy` says runs already.
void startOverEarlierState(FlowHarness& h, bool trusted, const Arrange& busy)
{
    DictationFlow& flow = h.build();
    // Only a login window shown by the start counts, not the one the start-up task opened.
    if (QWidget* w = h.loginWindow.window())
        w->close();
    // Delivers pending deferred deletions now, so a window closed above no longer counts once the
    // start runs.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    h.trust.trusted = trusted;
    busy(h);
    h.state.setLastError(earlierError);
    h.state.setLastNotice(QStringLiteral("earlier notice"));
    h.state.setPartialTranscription(QStringLiteral("waiting result"));

    // Runs the start coroutine to completion before the checks.
    QCoro::waitFor(flow.startRecording());
    h.spin(); // what the start queued runs; what a refusal must not do has no sign
}

// QString::number writes 1.0 as "1" and 0.0 as "0", so rows compare progress as short texts rather
// than as floating values.
QStringList doubles(const QList<QList<QVariant>>& spy)
{
    QStringList values;
    for (const auto& args : spy)
        values << QString::number(args.at(0).toDouble());
    return values;
}

QStringList texts(const QList<QList<QVariant>>& spy)
{
    QStringList values;
    for (const auto& args : spy)
        values << args.at(0).toString();
    return values;
}

// Records the flow's "kova.flowCompleted" as it is delivered.
struct FlowCompletedLog : QObject {
    QList<RecordingMode> modes;
    explicit FlowCompletedLog(DictationFlow& flow)
    {
        // Connected with the log as context, so the connection ends when the log is destroyed at
        // the end of the test.
        connect(&flow, &DictationFlow::flowCompleted, this, [this](RecordingMode mode) { modes << mode; });
    }
};

// The panel stays `shown` long, then hides.
void panelHidesAfter(FlowHarness& h, std::chrono::milliseconds shown)
{
    // Worked for 500ms: still visible at 499ms, hidden at 500ms, so the hide delay is pinned
    // exactly.
    h.clock.advance(shown - 1ms);
    QVERIFY(h.panel.isVisible());
    h.clock.advance(1ms);
    QVERIFY(!h.panel.isVisible());
}

} // namespace

class TestFlow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startRecords_data();
    void startRecords();
    void startGuards_data();
    void startGuards();
    void earlyExitsOfTheStop_data();
    void earlyExitsOfTheStop();
    void stopJustPastTheLimitsProcesses_data();
    void stopJustPastTheLimitsProcesses();
    void stopWithoutRecordingDoesNothing();
    void stopWhenTheRecorderHasNoFile();
    void progressLadderAndModes_data();
    void progressLadderAndModes();
    void previewLeavesTheResultWaiting_data();
    void previewLeavesTheResultWaiting();
    void failuresDuringProcessing_data();
    void failuresDuringProcessing();
    void failedEnhancementKeepsTheWords_data();
    void failedEnhancementKeepsTheWords();
    void controlCharactersOfTheServiceTextAreLeftOut();
    void programsOwnWindowInFrontAtThePaste_data();
    void programsOwnWindowInFrontAtThePaste();
    void panelOffSchedulesNoHide();
    void cancelDuringRecognition();
    void cancelledRunLeavesANewFlowAlone();
    void staleStopLeavesTheRecordingToTheNewerOne();
    void delayedHideWaitsForIdle_data();
    void delayedHideWaitsForIdle();
    void cancelRecordingDropsAWaitingResult();
    void quitEndsAWaitingFlow_data();
    void quitEndsAWaitingFlow();
};

void TestFlow::startRecords_data()
{
    QTest::addColumn<bool>("showPanel");
    QTest::newRow("starts") << true;
    QTest::newRow("starts without the panel") << false;
}

void TestFlow::startRecords()
{
    QFETCH(bool, showPanel);

    FlowHarness h;
    h.microphone.current = MicrophoneAccess::Status::authorized;
    h.settings.setShowFloatingWindow(showPanel);
    // Trusted and idle, so nothing stands in the way of the start.
    startOverEarlierState(h, true, nothing);
    AppState& state = h.state;

    // The capture must have started and the recorder still be recording.
    QVERIFY(h.capture.startCount > 0 && h.recorder.isRecording());
    QVERIFY(state.isRecording());
    QVERIFY(!h.loginWindow.window());
    QCOMPARE(h.alerts.alerts.size(), 0);
    QCOMPARE(h.panel.isVisible(), showPanel);
    // A start clears what the last run left and plays its cue.
    QCOMPARE(state.lastError(), std::nullopt);
    QCOMPARE(h.sounds.played(), QStringList{QStringLiteral("Funk")});
    QCOMPARE(state.lastNotice(), std::nullopt);
    QCOMPARE(state.partialTranscription(), QString());
    // The start time is read from the harness clock, so it equals its now exactly.
    QCOMPARE(state.recordingStartTime(), std::optional<QDateTime>(h.clock.now()));
}

void TestFlow::startGuards_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<bool>("microphone");
    QTest::addColumn<bool>("showPanel");
    QTest::addColumn<Arrange>("busy"); // what the state says runs already
    QTest::addColumn<bool>("stateRecording");
    QTest::addColumn<bool>("loginShown");
    QTest::addColumn<int>("alerts");
    QTest::addColumn<std::optional<QString>>("error");
    QTest::addColumn<bool>("panelShown");

    const std::optional<QString> kept = earlierError;
    // The description a microphone refusal puts into the error, replacing the earlier one.
    const std::optional<QString> denied = RecordingError(RecordingError::Kind::noPermission).description();
    const Arrange idle = nothing;
    const Arrange recording = [](FlowHarness& h) { h.state.setIsRecording(true); };
    const Arrange processing = [](FlowHarness& h) { h.state.setIsProcessing(true); };
    // Signed out: the start opens the login window instead and keeps the earlier error.
    QTest::newRow("nobody signed in")
        << false << true << true << true << idle << false << true << 0 << kept << false;
    // Without Accessibility trust one alert is raised and the earlier error stays.
    QTest::newRow("not trusted") << true << false << true << true << idle << false << false << 1 << kept
                                 << false;
    // The microphone refusal is the one row that replaces the error. It shows the panel, unless
    // the panel is turned off as in the next row.
    QTest::newRow("recorder refuses")
        << true << true << false << true << idle << false << false << 0 << denied << true;
    QTest::newRow("recorder refuses, panel off")
        << true << true << false << false << idle << false << false << 0 << denied << false;
    // The row itself marks the state as recording, so it stays so, while no new capture begins.
    QTest::newRow("while recording") << true << true << true << true << recording << true << false << 0
                                     << kept << false;
    QTest::newRow("while processing")
        << true << true << true << true << processing << false << false << 0 << kept << false;
}

void TestFlow::startGuards()
{
    QFETCH(bool, signedIn);
    QFETCH(bool, trusted);
    QFETCH(bool, microphone);
    QFETCH(bool, showPanel);
    QFETCH(Arrange, busy);
    QFETCH(bool, stateRecording);
    QFETCH(bool, loginShown);
    QFETCH(int, alerts);
    QFETCH(std::optional<QString>, error);
    QFETCH(bool, panelShown);

    // Builds the harness signed in or out as the row asks.
    FlowHarness h(signedIn);
    h.microphone.current =
        microphone ? MicrophoneAccess::Status::authorized : MicrophoneAccess::Status::denied;
    h.settings.setShowFloatingWindow(showPanel);
    startOverEarlierState(h, trusted, busy);
    AppState& state = h.state;

    // Fails only if capture began and the recorder is still recording; a refusal must not leave
    // both true.
    QVERIFY(!(h.capture.startCount > 0 && h.recorder.isRecording()));
    QCOMPARE(state.isRecording(), stateRecording);
    QCOMPARE(h.loginWindow.window() != nullptr, loginShown);
    QCOMPARE(h.alerts.alerts.size(), alerts);
    QCOMPARE(h.panel.isVisible(), panelShown);
    QCOMPARE(state.lastError(), error);
    // A refusal plays nothing and leaves the notice and a waiting result alone.
    QCOMPARE(h.sounds.played(), QStringList());
    QCOMPARE(state.lastNotice(), std::optional<QString>(QStringLiteral("earlier notice")));
    QCOMPARE(state.partialTranscription(), QStringLiteral("waiting result"));
    QCOMPARE(state.recordingStartTime(), std::nullopt);
}

void TestFlow::earlyExitsOfTheStop_data()
{
    QTest::addColumn<Arrange>("speech"); // what the microphone hears before the stop
    QTest::addColumn<QString>("notice");

    // -57 dB is the level 0.05 exactly.
    QTest::newRow("999 bytes is too short") << speaking(999, -20.0f) << tooShort;
    QTest::newRow("just under 0.05 is silence") << speaking(4000, -57.01f) << silent;
    // Like the 999-byte row, an empty clip counts as too short rather than silent.
    QTest::newRow("nothing at all") << Arrange(nothing) << tooShort;
}

void TestFlow::earlyExitsOfTheStop()
{
    QFETCH(Arrange, speech);
    QFETCH(QString, notice);

    FlowHarness h;
    h.build();
    AppState& state = h.state;
    translateAndStop(h, speech);
    // A failed check inside the helper only returns from the helper, so the test stops here rather
    // than check a half-run flow.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(state.lastNotice(), std::optional<QString>(notice));
    // An early exit sends nothing to the recogniser.
    QCOMPARE(h.requestCount("/api/asr/transcribe"), 0);
    QVERIFY(!state.isProcessing());
    // The mode stays and no hide is scheduled: the panel keeps the notice on screen.
    QCOMPARE(state.recordingMode(), RecordingMode::translate);
    // Ten seconds pass without a hide.
    h.clock.advance(10s);
    QVERIFY(h.panel.isVisible());
}

void TestFlow::stopJustPastTheLimitsProcesses_data()
{
    QTest::addColumn<Arrange>("speech");

    // With the early-exit rows these bracket both limits: 1000 bytes and level 0.05 are the first
    // values that go on to the recogniser.
    QTest::newRow("1000 bytes is enough") << speaking(1000, -20.0f);
    QTest::newRow("level 0.05 is speech") << speaking(4000, -57.0f);
}

void TestFlow::stopJustPastTheLimitsProcesses()
{
    QFETCH(Arrange, speech);

    FlowHarness h;
    h.build();
    translateAndStop(h, speech);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(h.requestCount("/api/asr/transcribe"), 1);
    // The stop went on through recognition and translation, and the result was pasted once.
    QCOMPARE(h.pasted, QStringList{QStringLiteral("Hello world")});
}

void TestFlow::stopWithoutRecordingDoesNothing()
{
    FlowHarness h;
    DictationFlow& flow = h.build();
    AppState& state = h.state;
    // Any change of the error would show here; a stop with no recording must change none.
    QSignalSpy anything(&state, &AppState::lastErrorChanged);
    QCoro::waitFor(flow.stopAndProcess());
    QCOMPARE(h.sounds.played(), QStringList());
    QCOMPARE(anything.count(), 0);
    QCOMPARE(h.requestCount("/api/asr/transcribe"), 0);
}

void TestFlow::stopWhenTheRecorderHasNoFile()
{
    FlowHarness h;
    h.build();
    AppState& state = h.state;
    state.setIsRecording(true); // the state believes in a recording the recorder does not have
    state.setRecordingStartTime(h.clock.now());
    state.setRecordingMode(RecordingMode::aiRewrite);
    h.stopAndWait();
    // The stop cue still plays before the missing file is found.
    QCOMPARE(h.sounds.played(), QStringList{QStringLiteral("Tink")});
    QCOMPARE(state.lastError(), std::optional<QString>(QStringLiteral("No recording to process")));
    QVERIFY(!state.isRecording());
    QCOMPARE(state.recordingStartTime(), std::nullopt);
    // Unlike a completed run, this failure leaves the mode as it was.
    QCOMPARE(state.recordingMode(), RecordingMode::aiRewrite);
}

void TestFlow::progressLadderAndModes_data()
{
    QTest::addColumn<RecordingMode>("mode");
    QTest::addColumn<bool>("enhance");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QStringList>("progress");
    QTest::addColumn<QStringList>("stages");
    QTest::addColumn<bool>("tracked");
    // The text request the mode adds and the fields its body carries.
    QTest::addColumn<QList<SentFields>>("sent");

    const QString thinking = QStringLiteral("Thinking...");
    // What was said, as the transcription gives it and as the enhancement tidies it.
    const QString spoken = QStringLiteral("你好  世界");
    const QString enhanced = QStringLiteral("你好 世界");
    // The body a translation should carry: the words it was given and the target language set in
    // the test.
    const auto translation = [](const QString& text) {
        return QList<SentFields>{{"/api/llm/translate", {{"text", text}, {"targetLanguage", "ja"}}}};
    };
    // The progress ladder runs 0.3, 0.7, 0.9, 0.95, 1, then back to 0, and enhancement adds 0.75
    // after 0.7. Stages start with "Thinking..." and end empty, with the mode's own stage between.
    QTest::newRow("transcribe") << RecordingMode::transcribe << false << spoken
                                << QStringList{"0.3", "0.7", "0.9", "0.95", "1", "0"}
                                << QStringList{thinking, ""} << true << QList<SentFields>{};
    QTest::newRow("transcribe, enhanced") << RecordingMode::transcribe << true << enhanced
                                          << QStringList{"0.3", "0.7", "0.75", "0.9", "0.95", "1", "0"}
                                          << QStringList{thinking, ""} << true << QList<SentFields>{};
    QTest::newRow("translate") << RecordingMode::translate << false << QStringLiteral("Hello world")
                               << QStringList{"0.3", "0.7", "0.9", "0.95", "1", "0"}
                               << QStringList{thinking, "Translating...", ""} << true << translation(spoken);
    QTest::newRow("translate, enhanced")
        << RecordingMode::translate << true << QStringLiteral("Hello world")
        << QStringList{"0.3", "0.7", "0.75", "0.9", "0.95", "1", "0"}
        << QStringList{thinking, "Translating...", ""} << true << translation(enhanced);
    // A rewrite sends the selected text with the enhanced words as the instruction. It leaves the
    // edit observer not tracking, unlike the other modes.
    QTest::newRow("AI rewrite, enhanced")
        << RecordingMode::aiRewrite << true << QStringLiteral("Rewritten text")
        << QStringList{"0.3", "0.7", "0.75", "0.9", "0.95", "1", "0"}
        << QStringList{thinking, "AI Processing...", ""} << false
        << QList<SentFields>{
               {"/api/llm/rewrite", {{"selectedText", "the old text"}, {"instruction", enhanced}}}};
}

void TestFlow::progressLadderAndModes()
{
    QFETCH(RecordingMode, mode);
    QFETCH(bool, enhance);
    QFETCH(QString, result);
    QFETCH(QStringList, progress);
    QFETCH(QStringList, stages);
    QFETCH(bool, tracked);
    QFETCH(QList<SentFields>, sent);

    FlowHarness h;
    h.settings.setEnhancementEnabled(enhance);
    h.settings.setTranslateTargetLanguage(QStringLiteral("ja"));
    // A bracketed aside is cut out, the blanks around it stay, only the ends are trimmed.
    h.service.setReply("POST", "/api/asr/transcribe",
                       Reply::json(QJsonObject{{"text", QStringLiteral("  你好 [笑声] 世界 \n")}}));
    // Echoes the text with each double blank turned into one, so an enhanced result can be told
    // from a raw one.
    h.service.setHandler("POST", "/api/llm/enhance", [](const FakeKovaService::Request& r) {
        return Reply::json(QJsonObject{{"text", r.json().value("text").toString().replace("  ", " ")}});
    });
    // A focused empty field gives the insertion a target.
    h.focusedText.focused = std::make_shared<FakeTextElement>(QStringLiteral("field"), QString());
    DictationFlow& flow = h.build();
    AppState& state = h.state;
    state.setSelectedTextForRewrite(QStringLiteral("the old text"));
    FlowCompletedLog completed(flow);
    // Attached before the run, so the spies see every change from the start of processing.
    QSignalSpy progressSpy(&state, &AppState::processingProgressChanged);
    QSignalSpy stageSpy(&state, &AppState::processingStageChanged);

    QVERIFY(h.dictate(mode));
    h.spin(); // a late progress or stage change would come now; none has a sign

    QCOMPARE(doubles(progressSpy), progress);
    QCOMPARE(texts(stageSpy), stages);
    QCOMPARE(h.pasted, QStringList{result});
    QCOMPARE(h.requestCount("/api/llm/enhance"), enhance ? 1 : 0);
    for (const SentFields& request : sent) {
        // Checks the first request sent to each listed path.
        const auto body = h.service.requests("POST", request.path).value(0).json();
        for (auto field = request.fields.begin(); field != request.fields.end(); ++field)
            QCOMPARE(body.value(field.key()), field.value());
    }

    const auto history = h.history.entries();
    QCOMPARE(history.size(), 1);
    QCOMPARE(history[0].text, result);
    QVERIFY(history[0].inserted);
    QCOMPARE(completed.modes, QList<RecordingMode>{mode});
    QCOMPARE(h.learning->editObserver().isTracking(), tracked);

    QVERIFY(!state.isProcessing());
    // A finished run puts the mode back to transcribe.
    QCOMPARE(state.recordingMode(), RecordingMode::transcribe);
    QCOMPARE(state.lastError(), std::nullopt);
    QCOMPARE(state.lastNotice(), std::nullopt);
    QCOMPARE(state.partialTranscription(), QString());
    QVERIFY(h.clipsOnDisk().isEmpty());

    // The panel hides half a second after the insertion.
    QVERIFY(h.panel.isVisible());
    panelHidesAfter(h, 500ms);
}

void TestFlow::previewLeavesTheResultWaiting_data()
{
    QTest::addColumn<RecordingMode>("mode");
    QTest::addColumn<QString>("result");
    // Without a translation the preview holds the words as recognised.
    QTest::newRow("transcribe") << RecordingMode::transcribe << QStringLiteral("你好世界");
    QTest::newRow("translate") << RecordingMode::translate << QStringLiteral("Hello world");
}

void TestFlow::previewLeavesTheResultWaiting()
{
    QFETCH(RecordingMode, mode);
    QFETCH(QString, result);

    FlowHarness h;
    h.settings.setPreviewBeforeInsert(true);
    h.focusedText.focused = std::make_shared<FakeTextElement>(QStringLiteral("field"), QString());
    DictationFlow& flow = h.build();
    AppState& state = h.state;
    FlowCompletedLog completed(flow);
    QVERIFY(h.dictate(mode));
    h.spin(); // a late paste or report would come now; none has a sign

    QCOMPARE(state.partialTranscription(), result);
    // Preview stops at a full bar with its own stage. Nothing is pasted, kept in history or
    // reported as completed, and the mode stays as it was.
    QCOMPARE(state.processingStage(), QStringLiteral("Ready to apply"));
    QCOMPARE(state.processingProgress(), 1.0);
    QVERIFY(!state.isProcessing());
    QCOMPARE(state.recordingMode(), mode);
    QCOMPARE(h.pasted, QStringList());
    QVERIFY(h.synthesizer.posted.isEmpty());
    QVERIFY(h.history.entries().isEmpty());
    QVERIFY(completed.modes.isEmpty());
    QVERIFY(!h.learning->editObserver().isTracking());
    QVERIFY(h.clipsOnDisk().isEmpty());
    h.clock.advance(10s);
    // No hide is scheduled while the result waits.
    QVERIFY(h.panel.isVisible());
}

void TestFlow::failuresDuringProcessing_data()
{
    QTest::addColumn<Arrange>("service");         // the fake service's replies
    QTest::addColumn<Arrange>("duringRecording"); // what changes while the user speaks
    // True when the failure shows as a notice, false when it shows as an error.
    QTest::addColumn<bool>("soft");
    QTest::addColumn<std::optional<QString>>("text"); // none: any text
    QTest::addColumn<int>("alerts");
    QTest::addColumn<int>("enhanced"); // requests to the enhancement

    // The lambda keeps the method and path pointers; they point at string literals, which live for
    // the whole program.
    const auto reply = [](const char* method, const char* path, Reply answer) {
        return [method, path, answer](FlowHarness& h) { h.service.setReply(method, path, answer); };
    };
    const char* transcribe = "/api/asr/transcribe";
    const Arrange untrusted = [](FlowHarness& h) { h.trust.trusted = false; };
    const std::optional<QString> anyText;
    // A 503 from the recogniser is soft and ends the run before the enhancement.
    QTest::newRow("recogniser unavailable (503)")
        << Arrange(reply("POST", transcribe, Reply::raw("upstream down", 503))) << Arrange(nothing) << true
        << std::optional<QString>(QwenASRError(QwenASRError::Kind::upstreamUnavailable).description()) << 0
        << 0;
    QTest::newRow("recogniser heard nothing (502)")
        << Arrange(reply("POST", transcribe, Reply::json(QJsonObject{{"error", "no_speech_detected"}}, 502)))
        << Arrange(nothing) << true
        << std::optional<QString>(QwenASRError(QwenASRError::Kind::emptyRecording).description()) << 0 << 0;
    // A plain 500 is a hard error; the row does not fix its wording.
    QTest::newRow("service error (500)")
        << Arrange(reply("POST", transcribe, Reply::json(QJsonObject{{"error", "internal"}}, 500)))
        << Arrange(nothing) << false << anyText << 0 << 0;
    QTest::newRow("connection dropped")
        << Arrange(reply("POST", transcribe, Reply::drop())) << Arrange(nothing) << true << anyText << 0 << 0;
    // Once the brackets and blanks are removed nothing remains, which counts as no speech.
    QTest::newRow("only brackets and blanks")
        << Arrange(reply("POST", transcribe, Reply::json(QJsonObject{{"text", " [音乐]\n[笑声] "}})))
        << Arrange(nothing) << true << std::optional<QString>(QStringLiteral("No speech detected")) << 0 << 0;
    // The enhancement runs first, then the failing translation gives a hard error.
    QTest::newRow("translation fails")
        << Arrange(reply("POST", "/api/llm/translate", Reply::json(QJsonObject{{"error", "internal"}}, 500)))
        << Arrange(nothing) << false << anyText << 0 << 1;
    // Trust is lost while speaking, so only the insertion fails: an error, one alert, and the
    // enhancement already done.
    QTest::newRow("insertion without trust")
        << Arrange(nothing) << untrusted << false
        << std::optional<QString>(
               TextInsertionError(TextInsertionError::Kind::noAccessibilityPermission).description())
        << 1 << 1;
}

void TestFlow::failuresDuringProcessing()
{
    QFETCH(Arrange, service);
    QFETCH(Arrange, duringRecording);
    QFETCH(bool, soft);
    QFETCH(std::optional<QString>, text);
    QFETCH(int, alerts);
    QFETCH(int, enhanced);

    FlowHarness h;
    h.settings.setEnhancementEnabled(true);
    service(h);
    h.build();
    AppState& state = h.state;
    state.setRecordingMode(RecordingMode::translate);
    QVERIFY(h.startRecording());
    h.speak();
    duringRecording(h);
    // Set after the start, so a hard failure must keep it while a soft one replaces it.
    state.setLastNotice(QStringLiteral("set during the recording"));
    h.stopAndWait();
    h.spin(); // a late change of the state would come now; none has a sign

    const std::optional<QString> shown = soft ? state.lastNotice() : state.lastError();
    QVERIFY(shown.has_value());
    // When the row names no text, value_or yields the shown text itself, so only its presence is
    // checked.
    QCOMPARE(*shown, text.value_or(*shown)); // the row's text where it names one
    // The other field keeps what it had.
    if (soft)
        QCOMPARE(state.lastError(), std::nullopt);
    else
        QCOMPARE(state.lastNotice(), std::optional<QString>(QStringLiteral("set during the recording")));
    QCOMPARE(h.alerts.alerts.size(), alerts);
    QCOMPARE(h.requestCount("/api/llm/enhance"), enhanced);

    QVERIFY(!state.isProcessing());
    QCOMPARE(state.processingStage(), QString());
    QCOMPARE(state.processingProgress(), 0.0);
    QCOMPARE(state.recordingMode(), RecordingMode::transcribe);
    QCOMPARE(h.pasted, QStringList());
    QVERIFY(h.history.entries().isEmpty());
    QVERIFY(h.clipsOnDisk().isEmpty());
    // Failures keep the panel up two seconds.
    panelHidesAfter(h, 2000ms);
}

void TestFlow::failedEnhancementKeepsTheWords_data()
{
    QTest::addColumn<RecordingMode>("mode");
    QTest::addColumn<QStringList>("pasted");
    QTest::addColumn<bool>("inserted");                 // the history entry's mark
    QTest::addColumn<std::optional<QString>>("notice"); // none: an error is shown instead
    QTest::addColumn<QByteArrayList>("unsent");         // the mode's own request does not go
    const std::optional<QString> asRecognised =
        QStringLiteral("AI cleanup failed: the text is as recognised.");
    const std::optional<QString> error;
    // Only transcribe inserts when the enhancement fails, and it shows a notice. Translate and
    // rewrite keep the words in history as not inserted, show an error, and never send their own
    // request.
    QTest::newRow("transcribe: inserted as recognised")
        << RecordingMode::transcribe << QStringList{QStringLiteral("你好 世界")} << true << asRecognised
        << QByteArrayList();
    QTest::newRow("translate: kept as not inserted") << RecordingMode::translate << QStringList() << false
                                                     << error << QByteArrayList{"/api/llm/translate"};
    QTest::newRow("AI rewrite: kept as not inserted")
        << RecordingMode::aiRewrite << QStringList() << false << error << QByteArrayList{"/api/llm/rewrite"};
}

void TestFlow::failedEnhancementKeepsTheWords()
{
    QFETCH(RecordingMode, mode);
    QFETCH(QStringList, pasted);
    QFETCH(bool, inserted);
    QFETCH(std::optional<QString>, notice);
    QFETCH(QByteArrayList, unsent);

    FlowHarness h;
    h.settings.setEnhancementEnabled(true);
    h.service.setReply("POST", "/api/asr/transcribe", Reply::json(QJsonObject{{"text", "你好 世界"}}));
    h.service.setReply("POST", "/api/llm/enhance", Reply::json(QJsonObject{{"error", "internal"}}, 500));
    h.focusedText.focused = std::make_shared<FakeTextElement>(QStringLiteral("field"), QString());
    h.build();
    AppState& state = h.state;
    state.setSelectedTextForRewrite(QStringLiteral("the old text"));
    QVERIFY(h.dictate(mode));
    h.spin(); // a late change of the state would come now; none has a sign

    QCOMPARE(h.requestCount("/api/llm/enhance"), 1);
    for (const QByteArray& path : unsent)
        QCOMPARE(h.requestCount(path), 0);
    QCOMPARE(h.pasted, pasted);
    const auto history = h.history.entries();
    QCOMPARE(history.size(), 1);
    QCOMPARE(history[0].text, QStringLiteral("你好 世界"));
    QCOMPARE(history[0].inserted, inserted);
    QCOMPARE(state.lastNotice(), notice);
    // Exactly one of notice and error is set.
    QCOMPARE(state.lastError().has_value(), !notice.has_value());
    QVERIFY(!state.isProcessing());
    QCOMPARE(state.recordingMode(), RecordingMode::transcribe);
    QVERIFY(h.clipsOnDisk().isEmpty());
    // Long enough to be read either way.
    panelHidesAfter(h, 2000ms);
}

void TestFlow::controlCharactersOfTheServiceTextAreLeftOut()
{
    FlowHarness h;
    // A NUL would end the text in the paste but not in the history.
    const QString spoken = QStringLiteral("你好") + QChar(0) + QStringLiteral("世界") + QChar(0x1b) +
                           QStringLiteral("\tend\nline");
    h.service.setReply("POST", "/api/asr/transcribe", Reply::json(QJsonObject{{"text", spoken}}));
    h.focusedText.focused = std::make_shared<FakeTextElement>(QStringLiteral("field"), QString());
    h.build();
    QVERIFY(h.dictate());
    // Worked: the NUL and the escape are dropped, the tab and newline kept, so paste and history
    // hold the same text.
    const QString whole = QStringLiteral("你好世界\tend\nline");
    QCOMPARE(h.pasted, QStringList{whole});
    QCOMPARE(h.history.entries().size(), 1);
    QCOMPARE(h.history.entries()[0].text, whole);
}

void TestFlow::programsOwnWindowInFrontAtThePaste_data()
{
    QTest::addColumn<Arrange>("windowManager"); // what the window manager does when asked
    QTest::addColumn<QStringList>("pasted");
    QTest::addColumn<bool>("markedInserted");
    QTest::addColumn<std::optional<QString>>("error");

    const QString text = QStringLiteral("你好世界");
    QTest::newRow("the focus goes back to the user's window")
        << Arrange(nothing) << QStringList{text} << true << std::optional<QString>();
    // Only the program's own window still exists, the same id as historyWindow below, so the
    // user's window cannot come back.
    QTest::newRow("the user's window has gone")
        << Arrange([](FlowHarness& h) { h.activeWindow.existing = {0x3000002}; }) << QStringList() << false
        << std::optional<QString>(TextInsertionError(TextInsertionError::Kind::notInserted).description());
}

void TestFlow::programsOwnWindowInFrontAtThePaste()
{
    QFETCH(Arrange, windowManager);
    QFETCH(QStringList, pasted);
    QFETCH(bool, markedInserted);
    QFETCH(std::optional<QString>, error);

    FlowHarness h;
    DictationFlow& flow = h.build();
    FlowCompletedLog completed(flow);
    // Distinct ids for the user's window and one of the program's own; own lists the windows the
    // program owns.
    const quint64 userWindow = 0x1000001;
    const quint64 historyWindow = 0x3000002;
    h.activeWindow.active = userWindow;
    h.activeWindow.own = {historyWindow};
    windowManager(h);
    QVERIFY(h.startRecording());
    h.spin(); // what the start prepares runs on the next turn; it has no sign of its own
    // The user opens one of the program's windows while speaking.
    h.activeWindow.active = historyWindow;
    h.speak();
    h.stopAndWait();

    // The flow asks once to bring the user's window back before pasting, in both rows.
    QCOMPARE(h.activeWindow.activated, QList<quint64>{userWindow});
    QCOMPARE(h.pasted, pasted);
    QCOMPARE(h.state.lastError(), error);
    QVERIFY(!h.state.isProcessing());
    const auto history = h.history.entries();
    QCOMPARE(history.size(), 1);
    QCOMPARE(history[0].text, QStringLiteral("你好世界"));
    QCOMPARE(history[0].inserted, markedInserted);
    // The clipboard held nothing of the user's: either way the text stays there to paste again.
    QCOMPARE(h.clipboard.text(), std::optional<QString>(QStringLiteral("你好世界")));
    // Completion is reported only when the text was inserted.
    QCOMPARE(completed.modes.size(), markedInserted ? 1 : 0);
}

void TestFlow::panelOffSchedulesNoHide()
{
    FlowHarness h;
    h.build();
    AppState& state = h.state;
    h.panel.show(state);
    // Turned off after the panel was shown and before the run.
    h.settings.setShowFloatingWindow(false);
    QVERIFY(h.dictate());
    h.clock.advance(10s);
    // The user turned the panel off meanwhile: nothing of this flow hides it.
    QVERIFY(h.panel.isVisible());
}

void TestFlow::cancelDuringRecognition()
{
    FlowHarness h;
    // The upload never gets an answer, so the run waits in recognition until cancelled.
    h.service.setReply("POST", "/api/asr/transcribe", Reply::stall());
    h.build();
    AppState& state = h.state;
    QVERIFY(h.startRecording());
    h.speak();
    Q_EMIT h.hotkeys.transcribeShortcutPressed(); // the stop action
    // Waits until the upload has reached the service, so the next press lands during recognition.
    QVERIFY(h.settle([&] { return h.requestCount("/api/asr/transcribe") == 1; }));
    QVERIFY(state.isProcessing());

    Q_EMIT h.hotkeys.transcribeShortcutPressed(); // now it cancels
    // The clip's removal is the sign that the cancel has run.
    QVERIFY(h.settle([&] { return h.clipsOnDisk().isEmpty(); }));
    h.spin(); // the cancelled run ends; that it reports nothing has no sign
    QVERIFY(!state.isProcessing());
    // A cancel is a notice, not an error, and the panel hides after half a second.
    QCOMPARE(state.lastNotice(), std::optional<QString>(cancelled));
    QCOMPARE(state.lastError(), std::nullopt);
    QCOMPARE(state.recordingMode(), RecordingMode::transcribe);
    QCOMPARE(h.pasted, QStringList());
    QVERIFY(h.history.entries().isEmpty());
    panelHidesAfter(h, 500ms);
}

void TestFlow::cancelledRunLeavesANewFlowAlone()
{
    FlowHarness h;
    h.service.setReply("POST", "/api/asr/transcribe", Reply::stall());
    h.build();
    AppState& state = h.state;
    state.setRecordingMode(RecordingMode::transcribe);
    QVERIFY(h.startRecording());
    h.speak();
    // Kept to tell the cancelled run's clip from the new one.
    const QStringList firstClip = h.clipsOnDisk();
    Q_EMIT h.hotkeys.transcribeShortcutPressed();
    QVERIFY(h.settle([&] { return h.requestCount("/api/asr/transcribe") == 1; }));

    // Two quick presses: the first cancels, the second starts a translation before the cancelled
    // run has come back from its aborted upload.
    Q_EMIT h.hotkeys.transcribeShortcutPressed();
    Q_EMIT h.hotkeys.translateShortcutPressed();
    // Waits for the new translation to be recording.
    QVERIFY(h.settle([&] { return state.isRecording(); }));
    h.spin(); // the cancelled run comes back from its upload; that it changes nothing has no sign

    QCOMPARE(state.recordingMode(), RecordingMode::translate);
    QVERIFY(!state.isProcessing());
    // The cancelled run, coming back late, must not write a notice or error over the new flow.
    QCOMPARE(state.lastNotice(), std::nullopt);
    QCOMPARE(state.lastError(), std::nullopt);
    const QStringList clips = h.clipsOnDisk();
    QCOMPARE(clips.size(), 1);
    QVERIFY(clips != firstClip); // the cancelled run deleted its own recording only
    h.clock.advance(3s);
    // The new recording keeps the panel up past the earlier run's hide.
    QVERIFY(h.panel.isVisible());

    // The new flow runs to its end as a translation.
    h.service.setReply("POST", "/api/asr/transcribe", Reply::json(QJsonObject{{"text", "你好"}}));
    h.speak();
    // The translate shortcut now stops the recording it started.
    Q_EMIT h.hotkeys.translateShortcutPressed();
    QVERIFY(h.settle([&] { return !h.pasted.isEmpty(); }));
    QCOMPARE(h.pasted, QStringList{QStringLiteral("Hello world")});
}

void TestFlow::staleStopLeavesTheRecordingToTheNewerOne()
{
    // The time limit and the user's stop in the same turn: two stop actions before either ran.
    FlowHarness h;
    h.build();
    AppState& state = h.state;
    QVERIFY(h.startRecording());
    h.speak();
    // Both stops are queued before either runs.
    Q_EMIT h.hotkeys.pushToTalkReleased();
    Q_EMIT h.hotkeys.pushToTalkReleased();
    QVERIFY(h.settle([&] { return !h.pasted.isEmpty() && !state.isProcessing(); }));
    h.spin(); // the second stop runs; that it does nothing has no sign
    // Only one stop processed the recording: one upload, one paste, one stop cue.
    QCOMPARE(h.requestCount("/api/asr/transcribe"), 1);
    QCOMPARE(h.pasted, QStringList{QStringLiteral("你好世界")});
    QCOMPARE(h.sounds.played(), (QStringList{QStringLiteral("Funk"), QStringLiteral("Tink")}));
}

void TestFlow::delayedHideWaitsForIdle_data()
{
    QTest::addColumn<Arrange>("then"); // what happens before the hide falls due
    QTest::addColumn<bool>("hidden");
    // QVERIFY here returns from the lambda only, so the test checks for a failure after calling
    // it.
    const Arrange recording = [](FlowHarness& h) { QVERIFY(h.startRecording()); };
    // Mimics a result left for Apply by writing the state directly; the row still expects the hide
    // to fall due.
    const Arrange awaiting = [](FlowHarness& h) {
        h.state.setPartialTranscription(QStringLiteral("waiting"));
        h.state.setProcessingStage(QStringLiteral("Ready to apply"));
    };
    QTest::newRow("idle") << Arrange(nothing) << true;
    QTest::newRow("a new recording") << recording << false;
    QTest::newRow("a result awaiting Apply") << awaiting << true;
}

void TestFlow::delayedHideWaitsForIdle()
{
    QFETCH(Arrange, then);
    QFETCH(bool, hidden);
    FlowHarness h;
    h.build();
    QVERIFY(h.dictate());
    then(h);
    QVERIFY(!QTest::currentTestFailed());
    // The half-second hide of the completed run falls due now.
    h.clock.advance(500ms);
    QCOMPARE(!h.panel.isVisible(), hidden);
}

void TestFlow::cancelRecordingDropsAWaitingResult()
{
    FlowHarness h;
    h.settings.setPreviewBeforeInsert(true);
    DictationFlow& flow = h.build();
    AppState& state = h.state;
    state.setRecordingMode(RecordingMode::translate);
    // Run with preview so a result waits.
    QVERIFY(h.dictate(RecordingMode::translate));
    QCOMPARE(state.partialTranscription(), QStringLiteral("Hello world"));
    // Cancelling with no recording drops the waiting result and resets the mode.
    flow.cancelRecording();
    QCOMPARE(state.partialTranscription(), QString());
    QCOMPARE(state.recordingMode(), RecordingMode::transcribe);

    QVERIFY(h.startRecording());
    h.speak();
    QCOMPARE(h.clipsOnDisk().size(), 1);
    // Cancelling a live recording deletes its clip and plays no stop cue.
    flow.cancelRecording();
    QVERIFY(!state.isRecording());
    QVERIFY(h.clipsOnDisk().isEmpty());
    QCOMPARE(h.sounds.played().count(QStringLiteral("Tink")), 1); // from the first flow only
}

void TestFlow::quitEndsAWaitingFlow_data()
{
    QTest::addColumn<bool>("inPaste");
    QTest::newRow("waiting for the service") << false;
    QTest::newRow("asleep before the paste") << true;
}

void TestFlow::quitEndsAWaitingFlow()
{
    QFETCH(bool, inPaste);
    FlowHarness h;
    // Without a stall the run gets its answer and goes on to the paste, where it waits before
    // pasting.
    if (!inPaste)
        h.service.setReply("POST", "/api/asr/transcribe", Reply::stall());
    // The user's clipboard content, which the quit must leave in place.
    h.clipboard.setItems({FakeClipboard::textItem(QStringLiteral("the user's own"))});
    h.build();
    QVERIFY(h.startRecording());
    h.speak();
    // Starts the stop without waiting, so the test can act while it is suspended.
    const auto stop = start(h.flow->stopAndProcess());
    if (inPaste)
        QVERIFY(QTest::qWaitFor([&] { return h.inserter.isInFlight(); }));
    else
        QVERIFY(QTest::qWaitFor([&] { return h.requestCount("/api/asr/transcribe") == 1; }));

    // The quit path's steps: the run ends at once, however long its wait would have been.
    h.clock.cancelSleeps();
    h.connection->close();
    // The run has already ended by here, with no further wait.
    QVERIFY(stop->done);
    QVERIFY(!h.inserter.isInFlight());
    QVERIFY(h.clipsOnDisk().isEmpty());
    QCOMPARE(h.pasted, QStringList());
    // The user's clipboard text is what remains after the quit.
    QCOMPARE(h.clipboard.text(), std::optional<QString>(QStringLiteral("the user's own")));
    // Nothing new goes out.
    const auto fetches = h.service.requests("GET", "/api/me/preferences").size();
    const auto fetch = start(h.api.fetchPreferences());
    QVERIFY(fetch->done);
    // A request made after the close ends at once with a cancellation.
    QVERIFY(errorAs<CancellationError>(fetch));
    h.spin(); // a request would go out now; that none does has no sign
    QCOMPARE(h.service.requests("GET", "/api/me/preferences").size(), fetches);
}

QTEST_MAIN(TestFlow)
#include "tst_flow.moc"
