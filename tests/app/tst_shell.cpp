/*
 * Tests shell pieces without a desktop: AppState's setters and change signals, and the
 * accessibility alert. For the alert it checks the 8-second throttle, the text and buttons, which
 * settings pane each answer opens, and cancellation when the presenter is destroyed. It also
 * checks the sound name behind each cue. A ManualClock drives time, and recording fakes stand in
 * for the alert presenter, the system-settings opener and the sound player. The sound test also
 * reads the host's installed freedesktop sound theme, so it fails on a machine without one.
 */
#include "FakeAccessibilityTrust.h"
#include "ManualClock.h"
#include "RecordingAlertPresenter.h"
#include "RecordingSoundPlayer.h"
#include "RecordingSystemSettingsOpener.h"
#include "TaskOutcome.h"
#include "app/AccessibilityAlertPresenter.h"
#include "foundation/AppState.h"
#include "foundation/SoundCue.h"
#include "platform/CancellationToken.h"
#include "platform/linux/CanberraSoundPlayer.h"

#include <QCoroTask>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <optional>

using namespace std::chrono_literals;

// Lets the data column carry "no set-back" as an empty optional.
Q_DECLARE_METATYPE(std::optional<int>)

class TestShell : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stateSignalsOnlyOnRealChange();
    void stateTellsNoneFromEmptyText();

    void accessibilityAlertThrottle_data();
    void accessibilityAlertThrottle();
    void accessibilityAlertContentAndAnswers_data();
    void accessibilityAlertContentAndAnswers();
    void accessibilityAlertThrottlesWhileOpen();
    void accessibilityAlertGoneBeforeItsAnswerOpensNothing();

    void soundCues_data();
    void soundCues();
};

void TestShell::stateSignalsOnlyOnRealChange()
{
    // Supplies only a time value here; nothing in this test waits on it.
    ManualClock clock;
    AppState state;
    QCOMPARE(state.isRecording(), false);
    QCOMPARE(state.isProcessing(), false);
    QCOMPARE(state.processingStage(), QString());
    QCOMPARE(state.processingProgress(), 0.0);
    QCOMPARE(state.partialTranscription(), QString());
    QVERIFY(!state.lastError());
    QVERIFY(!state.lastNotice());
    QVERIFY(!state.recordingStartTime());
    QCOMPARE(state.recordingMode(), RecordingMode::transcribe);

    QSignalSpy recording(&state, &AppState::isRecordingChanged);
    QSignalSpy mode(&state, &AppState::recordingModeChanged);
    QSignalSpy progress(&state, &AppState::processingProgressChanged);
    QSignalSpy start(&state, &AppState::recordingStartTimeChanged);
    // Each setter is called twice with the same value; the spies expect one signal per real
    // change.
    state.setIsRecording(true);
    state.setIsRecording(true);
    state.setRecordingMode(RecordingMode::aiRewrite);
    state.setRecordingMode(RecordingMode::aiRewrite);
    // Trace: 0.5 emits, 0.5 again does not, 7 is clamped to 1 and emits, then 1 already matches
    // and does not, so the progress spy counts 2.
    state.setProcessingProgress(0.5);
    state.setProcessingProgress(0.5);
    state.setProcessingProgress(7); // clamped to 1
    state.setProcessingProgress(1);
    const QDateTime t = clock.now();
    // t emits, t again does not, nullopt emits, giving 2 start-time signals.
    state.setRecordingStartTime(t);
    state.setRecordingStartTime(t);
    state.setRecordingStartTime(std::nullopt);
    QCOMPARE(recording.count(), 1);
    QCOMPARE(mode.count(), 1);
    QCOMPARE(progress.count(), 2);
    QCOMPARE(state.processingProgress(), 1.0);
    QCOMPARE(start.count(), 2);

    // Observable through the meta-object too, as views bind to it.
    QCOMPARE(state.property("isRecording").toBool(), true);
    QCOMPARE(state.property("recordingMode").value<RecordingMode>(), RecordingMode::aiRewrite);
}

void TestShell::stateTellsNoneFromEmptyText()
{
    AppState state;
    QSignalSpy errors(&state, &AppState::lastErrorChanged);
    // Empty string, nullopt, then "x" twice make three real changes, because an empty text and
    // none are different values while the repeated "x" changes nothing.
    state.setLastError(QString());
    QVERIFY(state.lastError().has_value()); // an empty text is not "none"
    state.setLastError(std::nullopt);
    QVERIFY(!state.lastError());
    state.setLastError(QStringLiteral("x"));
    state.setLastError(QStringLiteral("x"));
    QCOMPARE(errors.count(), 3);
    QSignalSpy notices(&state, &AppState::lastNoticeChanged);
    // lastNotice starts as none, so setting none emits nothing.
    state.setLastNotice(std::nullopt);
    QCOMPARE(notices.count(), 0);
}

void TestShell::accessibilityAlertThrottle_data()
{
    QTest::addColumn<QList<int>>("callTimesMs");
    // The wall clock is set back ten years just before the call at this time, if any.
    QTest::addColumn<std::optional<int>>("wallClockSetBackAtMs");
    QTest::addColumn<int>("expectedAlerts");

    // An empty optional never equals a call time, so rows using it keep the wall clock fixed.
    const std::optional<int> never;
    QTest::newRow("first call after start shows") << QList<int>{0} << never << 1;
    QTest::newRow("5 s apart: one") << QList<int>{0, 5000} << never << 1;
    // The bound is inclusive: a call exactly 8000 ms after the last shown alert is still
    // throttled, while one at 8001 ms shows.
    QTest::newRow("exactly 8 s apart: one") << QList<int>{0, 8000} << never << 1;
    QTest::newRow("just over 8 s apart: two") << QList<int>{0, 8001} << never << 2;
    QTest::newRow("9 s apart: two") << QList<int>{0, 9000} << never << 2;
    // Each shown alert starts its own interval; the throttled ones do not.
    QTest::newRow("counted from the last shown")
        << QList<int>{0, 7000, 9000, 16000, 17500} << std::optional<int>(7000) << 3;
}

void TestShell::accessibilityAlertThrottle()
{
    QFETCH(QList<int>, callTimesMs);
    QFETCH(std::optional<int>, wallClockSetBackAtMs);
    QFETCH(int, expectedAlerts);

    ManualClock clock;
    // A wall clock set far back must not matter: the throttle runs on the monotonic clock.
    clock.setWallTime(QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC));
    RecordingAlertPresenter alerts;
    // Each alert gets answer 1, so every present() can finish inside waitFor.
    alerts.answer = 1;
    RecordingSystemSettingsOpener opener;
    AccessibilityAlertPresenter presenter(clock, alerts, opener);
    int previous = 0;
    for (const int at : callTimesMs) {
        // Call times are absolute, so the clock advances by the gap from the previous call.
        clock.advance(std::chrono::milliseconds(at - previous));
        previous = at;
        // An int compared with an empty optional is never equal, so only the named call sees the
        // jump.
        if (at == wallClockSetBackAtMs)
            clock.setWallTime(QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC));
        QCoro::waitFor(presenter.present());
    }
    QCOMPARE(alerts.alerts.size(), expectedAlerts);
}

void TestShell::accessibilityAlertContentAndAnswers_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QSet<SystemSettingsOpener::Pane>>("unavailable"); // what the desktop cannot open
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QList<SystemSettingsOpener::Pane>>("opened");

    const QString offer = QStringLiteral("声笺 需要无障碍访问权限，才能把识别后的文字粘贴到你正在使用的 app "
                                         "里。点下方按钮在系统设置里启用它。");
    const QStringList offerButtons{QStringLiteral("打开系统设置"), QStringLiteral("稍后再说")};
    const QString extensions =
        QStringLiteral("Text insertion needs the display's XTEST and XInput 2 extensions; no desktop setting "
                       "turns them on. Where they are missing, start an X11 session that offers both.");
    // Index 0 is the open-settings button and opens the accessibility pane; 1 and -1 (dismissed)
    // open nothing.
    QTest::newRow("open settings") << 0 << QSet<SystemSettingsOpener::Pane>{} << offer << offerButtons
                                   << QList<SystemSettingsOpener::Pane>{
                                          SystemSettingsOpener::Pane::accessibility};
    QTest::newRow("later") << 1 << QSet<SystemSettingsOpener::Pane>{} << offer << offerButtons
                           << QList<SystemSettingsOpener::Pane>{};
    QTest::newRow("dismissed") << -1 << QSet<SystemSettingsOpener::Pane>{} << offer << offerButtons
                               << QList<SystemSettingsOpener::Pane>{};
    // Nothing to open here: no button for it, and its first place answered opens nothing.
    QTest::newRow("no settings, OK")
        << 0 << QSet<SystemSettingsOpener::Pane>{SystemSettingsOpener::Pane::accessibility} << extensions
        << QStringList{QStringLiteral("OK")} << QList<SystemSettingsOpener::Pane>{};
    QTest::newRow("no settings, dismissed")
        << -1 << QSet<SystemSettingsOpener::Pane>{SystemSettingsOpener::Pane::accessibility} << extensions
        << QStringList{QStringLiteral("OK")} << QList<SystemSettingsOpener::Pane>{};
}

void TestShell::accessibilityAlertContentAndAnswers()
{
    QFETCH(int, answer);
    QFETCH(QSet<SystemSettingsOpener::Pane>, unavailable);
    QFETCH(QString, text);
    QFETCH(QStringList, buttons);
    QFETCH(QList<SystemSettingsOpener::Pane>, opened);

    ManualClock clock;
    RecordingAlertPresenter alerts;
    alerts.answer = answer;
    RecordingSystemSettingsOpener opener;
    // Panes listed here are reported as impossible to open, which switches the presenter to the
    // extensions text with its single OK button.
    opener.unavailable = unavailable;
    AccessibilityAlertPresenter presenter(clock, alerts, opener);
    // present() runs to its end here, so opener.opened holds the final result of the answer.
    QCoro::waitFor(presenter.present());

    QCOMPARE(alerts.alerts.size(), 1);
    const AlertRequest& alert = alerts.alerts.first();
    QCOMPARE(alert.style, AlertRequest::Style::Warning);
    QVERIFY(alert.floating);
    QCOMPARE(alert.title, QStringLiteral("需要无障碍权限"));
    QCOMPARE(alert.text, text);
    QCOMPARE(alert.buttons, buttons);
    QCOMPARE(opener.opened, opened);
}

void TestShell::accessibilityAlertThrottlesWhileOpen()
{
    // The interval starts when the alert is shown: a second failure while the first alert still
    // waits for its answer shows nothing.
    ManualClock clock;
    RecordingAlertPresenter alerts;
    alerts.holdAnswers = true;
    RecordingSystemSettingsOpener opener;
    AccessibilityAlertPresenter presenter(clock, alerts, opener);
    // The first task is kept rather than awaited, and its alert stays pending until answerPending.
    auto first = presenter.present();
    QCOMPARE(alerts.alerts.size(), 1);
    clock.advance(3s);
    // Three seconds after showing is inside the interval, so this call returns with no second
    // alert even though the first is unanswered.
    QCoro::waitFor(presenter.present());
    QCOMPARE(alerts.alerts.size(), 1);
    alerts.answerPending(0);
    // Answering the held alert with 0 lets the first task finish and open exactly one pane.
    QCoro::waitFor(std::move(first));
    QCOMPARE(opener.opened.size(), 1);
}

void TestShell::accessibilityAlertGoneBeforeItsAnswerOpensNothing()
{
    ManualClock clock;
    RecordingAlertPresenter alerts;
    alerts.holdAnswers = true;
    RecordingSystemSettingsOpener opener;
    auto presenter = std::make_unique<AccessibilityAlertPresenter>(clock, alerts, opener);
    // start() runs the task and keeps its outcome, so the outcome can be inspected after the
    // presenter is gone.
    const auto outcome = start(presenter->present());
    QCOMPARE(alerts.alerts.size(), 1);
    // Destroying the presenter while its alert is pending must cancel the waiting task.
    presenter.reset();
    // This late answer 0 would open settings; instead the task ends with CancellationError and the
    // opener stays untouched.
    alerts.answerPending(0);
    QVERIFY(finish(outcome));
    QVERIFY(errorAs<CancellationError>(outcome));
    QVERIFY(opener.opened.isEmpty());
}

void TestShell::soundCues_data()
{
    QTest::addColumn<SoundCue::Cue>("cue");
    QTest::addColumn<QString>("name");
    QTest::newRow("recording start") << SoundCue::Cue::recordingStart << QStringLiteral("Funk");
    QTest::newRow("recording stop") << SoundCue::Cue::recordingStop << QStringLiteral("Tink");
    QTest::newRow("chat opened") << SoundCue::Cue::chatOpened << QStringLiteral("Blow");
}

void TestShell::soundCues()
{
    QFETCH(SoundCue::Cue, cue);
    QFETCH(QString, name);

    // Name, recorded play and desktop event are checked together, so a cue cannot map to a name
    // without a matching theme sound.
    QCOMPARE(SoundCue::soundName(cue), name);
    RecordingSoundPlayer player;
    SoundCue::play(cue, player);
    QCOMPARE(player.played(), QStringList{name});

    // The desktop sound standing in for it exists in the installed freedesktop theme.
    const QString eventId = CanberraSoundPlayer::eventIdFor(name);
    QVERIFY(!eventId.isEmpty());
    QVERIFY2(QFile::exists(QStringLiteral("/usr/share/sounds/freedesktop/stereo/%1.oga").arg(eventId)),
             qPrintable(eventId));
}

QTEST_MAIN(TestShell)
#include "tst_shell.moc"
