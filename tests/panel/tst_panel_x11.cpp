#include "FakeAacFileWriter.h"
#include "FakeAccessibilityTrust.h"
#include "FakeAudioCapture.h"
#include "FakeMicrophoneAccess.h"
#include "ManualClock.h"
#include "TextFieldClient.h"
#include "foundation/AppState.h"
#include "foundation/AudioRecorder.h"
#include "foundation/Settings.h"
#include "foundation/TextInserter.h"
#include "foundation/TranscriptionHistory.h"
#include "panel/FloatingPanel.h"
#include "panel/FloatingView.h"
#include "panel/FloatingWindowManager.h"
#include "platform/UserDefaults.h"
#include "platform/linux/QtClipboard.h"
#include "platform/linux/QtScreenGeometry.h"
#include "platform/linux/X11ActiveWindow.h"
#include "platform/linux/X11KeySynthesizer.h"
#include "platform/linux/X11SyntheticKeys.h"

#include <QDir>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace std::chrono_literals;

namespace {

using TextField = TextFieldClient;

} // namespace

// The floating panel on a real X server with a window manager: it never takes the focus from the
// window the user types in, and a preview applied from it is pasted into that window. Screenshots
// of its looks go to $TALVORI_SCREENSHOT_DIR.
class TestPanelX11 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void showingThePanelLeavesTheFocusedWindowFocused();
    void applyFromTheKeyablePanelPastesIntoThePreviousWindow();
    void screenshots();

private:
    void shoot(const QString& name);

    SystemClock clock;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<TranscriptionHistory> history;
    std::unique_ptr<FakeAccessibilityTrust> trust;
    std::unique_ptr<AppState> state;
    std::unique_ptr<FakeAudioCapture> capture;
    std::unique_ptr<FakeAacFileWriter> writer;
    std::unique_ptr<FakeMicrophoneAccess> microphone;
    std::unique_ptr<AudioRecorder> recorder;
    std::unique_ptr<X11SyntheticKeys> synthetic;
    std::unique_ptr<QtClipboard> clipboard;
    std::unique_ptr<X11KeySynthesizer> keys;
    std::unique_ptr<TextInserter> inserter;
    std::unique_ptr<QtScreenGeometry> screens;
    std::unique_ptr<X11ActiveWindow> active;
    std::unique_ptr<FloatingWindowManager> manager;
};

void TestPanelX11::init()
{
    dir = std::make_unique<QTemporaryDir>();
    defaults = std::make_unique<UserDefaults>(dir->filePath(QStringLiteral("defaults.json")));
    settings = std::make_unique<Settings>(*defaults);
    history = std::make_unique<TranscriptionHistory>(*defaults, clock);
    trust = std::make_unique<FakeAccessibilityTrust>();
    state = std::make_unique<AppState>();
    capture = std::make_unique<FakeAudioCapture>();
    writer = std::make_unique<FakeAacFileWriter>();
    microphone = std::make_unique<FakeMicrophoneAccess>();
    recorder = std::make_unique<AudioRecorder>(*capture, *writer, *microphone, clock);
    synthetic = std::make_unique<X11SyntheticKeys>(clock);
    clipboard = std::make_unique<QtClipboard>();
    keys = std::make_unique<X11KeySynthesizer>(synthetic.get());
    inserter = std::make_unique<TextInserter>(*clipboard, *keys, *trust, clock);
    screens = std::make_unique<QtScreenGeometry>();
    active = std::make_unique<X11ActiveWindow>();
    manager = std::make_unique<FloatingWindowManager>(clock, *screens, *active, *history, *settings,
                                                      *recorder, *inserter);
}

void TestPanelX11::cleanup()
{
    manager.reset();
    active.reset();
    screens.reset();
    inserter.reset();
    keys.reset();
    clipboard.reset();
    synthetic.reset();
    recorder.reset();
    microphone.reset();
    writer.reset();
    capture.reset();
    state.reset();
    trust.reset();
    history.reset();
    settings.reset();
    defaults.reset();
    dir.reset();
}

void TestPanelX11::showingThePanelLeavesTheFocusedWindowFocused()
{
    TextField field;
    QVERIFY(field.start());
    QVERIFY(QTest::qWaitFor([&] { return active->current() == field.window; }, 5000));

    manager->show(*state);
    FloatingPanel* panel = manager->panel();
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    QTest::qWait(300); // give the window manager every chance to move the focus
    QCOMPARE(active->current(), field.window);
    QVERIFY(!panel->isActiveWindow());

    // The user's keys still reach the field while the panel shows, changes and grows.
    state->setIsRecording(true);
    manager->view()->toggleExpanded();
    QTest::qWait(400);
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {"type", "--delay", "20", "typed"}), 0);
    QVERIFY(QTest::qWaitFor([&] { return field.text() == QStringLiteral("typed"); }, 3000));
    QCOMPARE(active->current(), field.window);

    // A click on the panel does not take the focus either.
    const QPoint centre = panel->geometry().center();
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {"mousemove", QString::number(centre.x()),
                                                           QString::number(centre.y() - 100), "click", "1"}),
             0);
    QTest::qWait(300);
    QCOMPARE(active->current(), field.window);
}

void TestPanelX11::applyFromTheKeyablePanelPastesIntoThePreviousWindow()
{
    TextField field;
    QVERIFY(field.start());
    QVERIFY(QTest::qWaitFor([&] { return active->current() == field.window; }, 5000));
    settings->setPreviewBeforeInsert(true);
    manager->show(*state);
    QVERIFY(QTest::qWaitForWindowExposed(manager->panel()));
    state->setIsProcessing(true);
    state->setPartialTranscription(QStringLiteral("Hello from"));
    state->setIsProcessing(false);
    FloatingView* view = manager->view();
    QVERIFY(view->isExpanded());
    QVERIFY(manager->panel()->isKeyable());
    QCOMPARE(manager->previousApp(), field.window);
    QTest::qWait(400); // the resize animation

    // The user clicks into the editor: now the panel has the keyboard.
    QPlainTextEdit* editor = view->editor();
    QVERIFY(editor);
    const QPoint inEditor = editor->viewport()->mapToGlobal(editor->viewport()->rect().center());
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {"mousemove", QString::number(inEditor.x()),
                                                           QString::number(inEditor.y()), "click", "1"}),
             0);
    QVERIFY(QTest::qWaitFor([&] { return active->current() == manager->panel()->winId(); }, 3000));
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {"key", "ctrl+End"}), 0);
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {"type", "--delay", "20", " the panel"}), 0);
    QVERIFY(QTest::qWaitFor(
        [&] { return state->partialTranscription() == QStringLiteral("Hello from the panel"); }, 3000));

    auto* apply = view->findChild<QPushButton*>(QStringLiteral("applyButton"));
    QVERIFY(apply);
    const QPoint onApply = apply->mapToGlobal(apply->rect().center());
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {"mousemove", QString::number(onApply.x()),
                                                           QString::number(onApply.y()), "click", "1"}),
             0);
    QVERIFY(QTest::qWaitFor([&] { return active->current() == field.window; }, 3000));
    QVERIFY(QTest::qWaitFor([&] { return !history->entries().isEmpty(); }, 5000));
    QCOMPARE(field.text(), QStringLiteral("Hello from the panel"));
    QCOMPARE(history->entries().first().text, QStringLiteral("Hello from the panel"));
    QVERIFY(history->entries().first().inserted);
    QVERIFY(!manager->panel()->isKeyable());
    QCOMPARE(state->lastError(), std::nullopt);
}

void TestPanelX11::shoot(const QString& name)
{
    FloatingPanel* panel = manager->panel();
    QTest::qWait(450); // animations settle
    const QString out = qEnvironmentVariable("TALVORI_SCREENSHOT_DIR");
    QVERIFY(!out.isEmpty());
    QDir().mkpath(out);
    // What the X server shows, with a little of the desktop around the panel.
    const QRect area = panel->geometry().adjusted(-16, -16, 16, 16);
    const QPixmap shot = panel->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    QVERIFY(!shot.isNull());
    QVERIFY(shot.save(QDir(out).filePath(name)));
}

void TestPanelX11::screenshots()
{
    settings->setFloatingWindowPosition(FloatingWindowPosition::bottomCenter);
    microphone->current = MicrophoneAccess::Status::authorized;
    recorder->checkPermission();
    capture->average = -14;
    capture->peak = -6;
    QVERIFY(!recorder->startRecording().isEmpty());
    state->setRecordingStartTime(QDateTime::currentDateTimeUtc().addSecs(-7));
    state->setIsRecording(true);
    manager->show(*state);
    QVERIFY(QTest::qWaitForWindowExposed(manager->panel()));
    shoot(QStringLiteral("panel-recording-pill.png"));
    manager->view()->toggleExpanded();
    QTest::qWait(1100); // let the level history scroll in
    shoot(QStringLiteral("panel-recording-card.png"));
    recorder->cancelRecording();

    state->setIsRecording(false);
    state->setRecordingStartTime(std::nullopt);
    state->setProcessingStage(QStringLiteral("Thinking..."));
    state->setProcessingProgress(0.7);
    state->setIsProcessing(true);
    manager->show(*state);
    shoot(QStringLiteral("panel-processing-pill.png"));
    manager->view()->toggleExpanded();
    shoot(QStringLiteral("panel-processing-card.png"));

    state->setIsProcessing(false);
    state->setProcessingStage(QString());
    state->setLastError(QStringLiteral("无法连接到服务器，请检查网络后重试。"));
    manager->show(*state);
    shoot(QStringLiteral("panel-error-pill.png"));
    manager->view()->toggleExpanded();
    shoot(QStringLiteral("panel-error-card.png"));

    state->setLastError(std::nullopt);
    settings->setPreviewBeforeInsert(true);
    manager->show(*state);
    state->setIsProcessing(true);
    state->setPartialTranscription(QStringLiteral("明天下午三点在会议室讨论 Talvori 的发布计划。"));
    state->setProcessingStage(QStringLiteral("Ready to apply"));
    state->setIsProcessing(false);
    shoot(QStringLiteral("panel-preview-card.png"));
}

QTEST_MAIN(TestPanelX11)
#include "tst_panel_x11.moc"
