#include "DesktopHelpers.h"
#include "TextFieldClient.h"
#include "WizardFixture.h"
#include "foundation/RecordingMode.h"
#include "platform/linux/QtAudioCapture.h"
#include "ui/SegmentedPicker.h"
#include "wizard/AudioLevelMonitor.h"
#include "wizard/BlackPillButton.h"
#include "wizard/DeviceCheckStep.h"
#include "wizard/MicTestPage.h"
#include "wizard/PracticeStep.h"
#include "wizard/ShortcutOverview.h"
#include "wizard/ShortcutTestPage.h"
#include "wizard/WizardModel.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

// How a row leaves the microphone test.
using Leave = std::function<void(SetupWizardView&)>;
Q_DECLARE_METATYPE(Leave)

namespace {
// How many recordings from a source PulseAudio has now: one line each in
// `pactl list short source-outputs`.
int sourceOutputs()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"),
                {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")});
    if (!pactl.waitForFinished(10000) || pactl.exitCode() != 0)
        return -1;
    const QByteArray out = pactl.readAllStandardOutput().trimmed();
    return out.isEmpty() ? 0 : int(out.count('\n')) + 1;
}
} // namespace

// The wizard on a real X server and PulseAudio: the microphone test hears speech played into the
// null sink through a capture of its own and lets the microphone go when the page goes; the
// shortcut test ignores keys pressed while another program is in front; screenshots of every
// step.
class TestWizardX11 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void microphoneTestHearsSpeechAndLetsTheMicrophoneGo_data();
    void microphoneTestHearsSpeechAndLetsTheMicrophoneGo();
    void keysPressedWhileAnotherProgramIsInFrontDoNotCount();
    void screenshotsOfEveryStep();
    void screenshotOfTheShortcutTestBesideAnInputMethod();

private:
    QTemporaryDir m_dir;
    QString m_speech;
};

void TestWizardX11::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "runs inside the desktop session");
    m_speech = m_dir.filePath(QStringLiteral("speech.wav"));
    QCOMPARE(QProcess::execute(QStringLiteral("espeak-ng"), {"-w", m_speech, "Hello, can you hear me?"}), 0);
}

void TestWizardX11::microphoneTestHearsSpeechAndLetsTheMicrophoneGo_data()
{
    QTest::addColumn<Leave>("leave");
    QTest::newRow("on to the shortcut test") << Leave([](SetupWizardView& view) {
        auto* step = qobject_cast<DeviceCheckStep*>(view.stepContent());
        qobject_cast<MicTestPage*>(step->page())->nextButton()->click();
    });
    QTest::newRow("window closed") << Leave([](SetupWizardView& view) { view.close(); });
}

void TestWizardX11::microphoneTestHearsSpeechAndLetsTheMicrophoneGo()
{
    QFETCH(Leave, leave);
    WizardFixture f;
    WizardContext context = f.context();
    context.makeLevelMonitorCapture = [] { return std::make_unique<QtAudioCapture>(); };
    const int baseline = sourceOutputs();
    QVERIFY(baseline >= 0);
    // The recorder's own capture runs beside it, as when a dictation is under way.
    QtAudioCapture recorderCapture;
    QString error;
    QVERIFY2(recorderCapture.start(&error), qPrintable(error));
    QTRY_COMPARE(sourceOutputs(), baseline + 1);

    auto view = std::make_unique<SetupWizardView>(&f.state, context);
    view->show();
    view->nextButton()->click();
    AudioLevelMonitor& monitor = view->levelMonitor();
    QVERIFY(monitor.isRunning());
    QTRY_COMPARE(sourceOutputs(), baseline + 2);
    // The null sink is silent until something plays: a fixed wait, as nothing is to happen.
    QTest::qWait(500);
    QVERIFY(!monitor.hasDetectedSound());
    QVERIFY(monitor.currentLevel() < AudioLevelMonitor::detectionThreshold);

    QProcess player;
    player.start(QStringLiteral("paplay"), {"-d", "vsink", m_speech});
    QVERIFY(player.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(view->model().micChecked(), 10000);
    QVERIFY(monitor.hasDetectedSound());
    QVERIFY(player.waitForFinished(20000));

    leave(*view);
    QVERIFY(!monitor.isRunning());
    QTRY_COMPARE(sourceOutputs(), baseline + 1);
    recorderCapture.stop();
    QTRY_COMPARE(sourceOutputs(), baseline);
}

void TestWizardX11::keysPressedWhileAnotherProgramIsInFrontDoNotCount()
{
    WizardFixture f;
    auto view = f.show();
    view->nextButton()->click();
    f.deliver(200);
    auto* step = qobject_cast<DeviceCheckStep*>(view->stepContent());
    qobject_cast<MicTestPage*>(step->page())->nextButton()->click();
    QVERIFY(waitForWindowActive(view.get()));

    TextFieldClient other;
    QVERIFY(other.start());
    // The window manager may still be busy with the window that just appeared: ask until it holds.
    QVERIFY(activateWindow(other.window));
    QTRY_VERIFY(QGuiApplication::applicationState() != Qt::ApplicationActive);
    f.keys.tap(KeyModel::keyControl);
    QVERIFY(!view->model().hotkeyChecked());

    view->activateWindow();
    QVERIFY(waitForWindowActive(view.get()));
    f.keys.tap(KeyModel::keyControl);
    QVERIFY(view->model().hotkeyChecked());
}

void TestWizardX11::screenshotsOfEveryStep()
{
    WizardFixture f;
    AuthStore::CachedUser user;
    user.id = QStringLiteral("u-1");
    user.phone = QStringLiteral("138****8000");
    f.auth.setUser(user);
    f.trust.trusted = false;
    auto view = f.show();
    WizardModel& model = view->model();
    QVERIFY(saveScreenshot(view.get(), QStringLiteral("wizard-permissions.png")));

    view->nextButton()->click();
    QVERIFY(saveScreenshot(view.get(), QStringLiteral("wizard-mic-waiting.png")));
    for (int i = 0; i < 40; ++i) {
        f.deliver(qint16(400 + (i * 997) % 2400));
        f.clock.advance(33ms);
    }
    QVERIFY(model.micChecked());
    QVERIFY(saveScreenshot(view.get(), QStringLiteral("wizard-mic-passed.png")));

    auto* step = qobject_cast<DeviceCheckStep*>(view->stepContent());
    QVERIFY(step);
    qobject_cast<MicTestPage*>(step->page())->nextButton()->click();
    f.flush();
    auto* picker = step->findChild<SegmentedPicker*>();
    QVERIFY(picker);
    picker->segments().at(0)->click(); // the Mac keyboard
    f.flush();
    QVERIFY(saveScreenshot(view.get(), QStringLiteral("wizard-shortcut-mac.png")));
    picker->segments().at(1)->click();
    f.flush();
    f.keys.tap(59);
    QVERIFY(model.hotkeyChecked());
    QVERIFY(saveScreenshot(view.get(), QStringLiteral("wizard-shortcut-passed.png")));

    view->nextButton()->click();
    f.flush();
    QVERIFY(saveScreenshot(view.get(), QStringLiteral("wizard-task-transcribe.png")));
    const auto report = [&](RecordingMode mode) { f.report(mode); };
    report(RecordingMode::transcribe);
    QVERIFY(saveScreenshot(view.get(), QStringLiteral("wizard-task-badge.png")));
    f.clock.advance(WizardModel::passedBadgeDuration);
    f.flush();
    QVERIFY(saveScreenshot(view.get(), QStringLiteral("wizard-task-translate.png")));
    report(RecordingMode::translate);
    f.clock.advance(WizardModel::passedBadgeDuration);
    f.flush();
    QVERIFY(saveScreenshot(view.get(), QStringLiteral("wizard-task-rewrite.png")));
    report(RecordingMode::aiRewrite);
    f.clock.advance(WizardModel::passedBadgeDuration);
    f.flush();
    QVERIFY(saveScreenshot(view.get(), QStringLiteral("wizard-task-chat.png")));
    f.reportChatOpened();
    f.clock.advance(WizardModel::passedBadgeDuration);
    f.flush();
    QVERIFY(saveScreenshot(view.get(), QStringLiteral("wizard-all-done.png")));

    view->nextButton()->click();
    f.flush();
    QVERIFY(saveScreenshot(view.get(), QStringLiteral("wizard-ready.png")));
}

// Beside fcitx5, with the chat's Control + Alt + ; held by another program: the AI rewrite line
// says why its key is not Control + Space, the chat line that it does nothing, with its way out.
void TestWizardX11::screenshotOfTheShortcutTestBesideAnInputMethod()
{
    WizardFixture f;
    f.inputMethod.keys = FakeInputMethodKeys::fcitx5Defaults();
    f.hotKeys.refused.insert({41, ShortcutConfig::controlMask | ShortcutConfig::optionMask});
    auto view = f.show();
    view->nextButton()->click();
    f.deliver(200);
    auto* step = qobject_cast<DeviceCheckStep*>(view->stepContent());
    qobject_cast<MicTestPage*>(step->page())->nextButton()->click();
    f.flush();
    auto* page = step->findChild<ShortcutTestPage*>();
    QVERIFY(page);
    QVERIFY(page->overview()->isWarning(3));
    QVERIFY(!page->overview()->noteText(2).isEmpty());
    QVERIFY(saveScreenshot(view.get(), QStringLiteral("wizard-shortcut-input-method.png")));
    auto* scroll = view->findChild<QScrollArea*>();
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    f.flush();
    QVERIFY(saveScreenshot(view.get(), QStringLiteral("wizard-shortcut-input-method-bottom.png")));
}

QTEST_MAIN(TestWizardX11)
#include "tst_wizard_x11.moc"
