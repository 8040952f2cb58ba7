/*
 * Checks the microphone test from its maths up to its page. AudioLevelMonitor turns captured
 * 16-bit samples into a smoothed level and a sticky "sound detected" flag, reading only whole
 * 1024-frame blocks. The page turns that flag into the model's microphone check and enables its
 * own Next. Each test drives a FakeAudioCapture: deliver() feeds chunks, the start and stop
 * counters show how often the device was used, and pendingAtStop stands for data that arrives
 * during stop(). The last two tests cover MicWaveform's bar geometry and when it samples on a
 * ManualClock.
 */
#include "WizardFixture.h"
#include "ui/PlainTextLabel.h"
#include "ui/SymbolView.h"
#include "wizard/AudioLevelMonitor.h"
#include "wizard/MicWaveform.h"
#include "wizard/ShortcutTestPage.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

// How a row leaves the microphone test.
using Leave = std::function<void(std::unique_ptr<SetupWizardView>&)>;
// Registered so that a lambda and a set of panes can be stored as QTest data columns.
Q_DECLARE_METATYPE(Leave)
using Panes = QSet<SystemSettingsOpener::Pane>;
Q_DECLARE_METATYPE(Panes)

namespace {
// A block of `frames` samples of one constant value: its rms is value / 32768.
QByteArray block(qint16 value, int frames = AudioLevelMonitor::framesPerBlock)
{
    // Two bytes per frame, so `frames` frames fill 2 × frames bytes; every byte is then written,
    // which is why the buffer may start uninitialized.
    QByteArray samples(frames * int(sizeof(qint16)), Qt::Uninitialized);
    auto* data = reinterpret_cast<qint16*>(samples.data());
    for (int i = 0; i < frames; ++i)
        data[i] = value;
    return samples;
}

// A monitor over a fake capture the test keeps.
struct Monitor {
    // The monitor takes ownership of the capture through the unique_ptr, and the raw pointer stays
    // usable for as long as the Monitor lives.
    FakeAudioCapture* capture = new FakeAudioCapture;
    AudioLevelMonitor monitor{std::unique_ptr<AudioCapture>(capture)};
};
} // namespace

// The microphone test: the level monitor's maths and life, and the page that shows it.
class TestWizardMic : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void levelOfBlocks_data();
    void levelOfBlocks();
    void samplesAreTakenInBlocksOf1024Frames();
    void startAndStopAreIdempotent();
    void failedStartLeavesNothingBehind();
    void trailingSamplesAfterStopCountForNothing();
    void inputThatGoesAwayStopsTheMonitor();

    void pageLatchesTheCheckAndUnlocksItsButton();
    void microphoneIsReleasedWhenThePageGoes_data();
    void microphoneIsReleasedWhenThePageGoes();
    void returningToThePageListensAgainAndKeepsTheCheck();
    void switchMicrophoneListensAfresh();
    void withoutSoundSettingsThePageSaysWhereToChoose_data();
    void withoutSoundSettingsThePageSaysWhereToChoose();
    void noCaptureMeansNoCheck();
    void withoutAMicrophoneThePageSaysSoAndLetsTheUserGoOn();

    void meterGeometry();
    void meterSamplesOnlyWhileShown();
};

// The expected levels fit new = 0.65 × old + 0.35 × min(1, rms × 10) per block: 3277 gives 3277 /
// 32768 × 10 ≈ 1.0001, clamped to 1, so 0.35; then 0.65 × 0.35 + 0.35 = 0.5775; then 0.725375.
// After a silent block the level decays to 0.65 × 0.35 = 0.2275.
void TestWizardMic::levelOfBlocks_data()
{
    QTest::addColumn<QList<qint16>>("blocks"); // one constant value per block
    QTest::addColumn<float>("level");
    QTest::addColumn<bool>("detected");
    QTest::newRow("silence") << QList<qint16>{0, 0, 0} << 0.0f << false;
    // 49 / 32768 × 10 = 0.014954, just under the threshold; 50 gives 0.015259.
    QTest::newRow("just under the threshold") << QList<qint16>{49} << 0.005234f << false;
    // At 50 the scaled rms is 0.015259, so the level is 0.35 × 0.015259 = 0.005341; reaching the
    // threshold once is enough to latch.
    QTest::newRow("one block at the threshold latches") << QList<qint16>{50} << 0.005341f << true;
    QTest::newRow("loud: level clamps to 1, one block") << QList<qint16>{3277} << 0.35f << true;
    QTest::newRow("two blocks") << QList<qint16>{3277, 3277} << 0.5775f << true;
    QTest::newRow("three blocks") << QList<qint16>{3277, 3277, 3277} << 0.725375f << true;
    QTest::newRow("negative samples count the same") << QList<qint16>{-3277} << 0.35f << true;
    QTest::newRow("loud then silence: the latch stays") << QList<qint16>{3277, 0} << 0.2275f << true;
}

void TestWizardMic::levelOfBlocks()
{
    QFETCH(QList<qint16>, blocks);
    QFETCH(float, level);
    QFETCH(bool, detected);
    // Each row starts from a new monitor, so no level or latch carries over between rows.
    Monitor m;
    m.monitor.start();
    for (qint16 value : blocks)
        m.capture->deliver(block(value));
    // A tolerance is used because the level is computed in floats; on failure the message shows
    // the actual level.
    QVERIFY2(qAbs(m.monitor.currentLevel() - level) < 1e-5f,
             qPrintable(QString::number(m.monitor.currentLevel())));
    QCOMPARE(m.monitor.hasDetectedSound(), detected);
}

void TestWizardMic::samplesAreTakenInBlocksOf1024Frames()
{
    Monitor m;
    m.monitor.start();
    // The capture hands over chunks of its own size (about 800 frames): a block is complete
    // only with its 1024th frame.
    m.capture->deliver(block(3277, 800));
    // 800 frames is less than one block, so nothing has been measured yet and the level stays 0.
    QCOMPARE(m.monitor.currentLevel(), 0.0f);
    m.capture->deliver(block(3277, 223));
    QCOMPARE(m.monitor.currentLevel(), 0.0f);
    // 800 + 223 + 1 = 1024 frames, so this frame completes the first block, which gives the
    // one-block level of 0.35.
    m.capture->deliver(block(3277, 1));
    QCOMPARE(m.monitor.currentLevel(), 0.35f);
    // An empty chunk changes nothing; an odd byte waits for its partner.
    m.capture->deliver(QByteArray());
    QCOMPARE(m.monitor.currentLevel(), 0.35f);
    // 2048 frames are 4096 bytes. Splitting at byte 2049 leaves half a sample at the end of the
    // first chunk, and the monitor must join it with the next chunk to rebuild the two blocks.
    // Those two blocks, after the earlier one, give the three-block level.
    QByteArray twoBlocks = block(3277, 2048);
    m.capture->deliver(twoBlocks.left(2049));
    m.capture->deliver(twoBlocks.mid(2049));
    QVERIFY(qAbs(m.monitor.currentLevel() - 0.725375f) < 1e-5f);
}

void TestWizardMic::startAndStopAreIdempotent()
{
    Monitor m;
    // Stop before any start must not reach the capture.
    m.monitor.stop();
    QCOMPARE(m.capture->stopCount, 0);
    m.monitor.start();
    m.monitor.start();
    // A second start while running does not open the device again.
    QCOMPARE(m.capture->startCount, 1);
    QVERIFY(m.monitor.isRunning());
    m.capture->deliver(block(3277));
    m.monitor.stop();
    m.monitor.stop();
    QCOMPARE(m.capture->stopCount, 1);
    QVERIFY(!m.monitor.isRunning());
    // Stopping resets the level to 0 but keeps the detection latch.
    QCOMPARE(m.monitor.currentLevel(), 0.0f);
    QVERIFY(m.monitor.hasDetectedSound());
}

void TestWizardMic::failedStartLeavesNothingBehind()
{
    Monitor m;
    m.capture->startError = QStringLiteral("no input device");
    m.monitor.start();
    QVERIFY(!m.monitor.isRunning());
    // After a failed start, data that still arrives is ignored.
    m.capture->deliver(block(3277));
    QCOMPARE(m.monitor.currentLevel(), 0.0f);
    QVERIFY(!m.monitor.hasDetectedSound());

    // A retry after the error is cleared must work as a first start.
    m.capture->startError.clear();
    m.monitor.start();
    QVERIFY(m.monitor.isRunning());
    m.capture->deliver(block(3277));
    // Counted once: no connection of the failed attempt is left over.
    QCOMPARE(m.monitor.currentLevel(), 0.35f);
}

void TestWizardMic::trailingSamplesAfterStopCountForNothing()
{
    Monitor m;
    m.monitor.start();
    m.capture->deliver(block(0));
    // What the input still buffers arrives inside stop(): loud, and more than a block.
    m.capture->pendingAtStop = block(3277, 3000);
    // The spy shows that the data arriving during stop() does not emit a level change.
    QSignalSpy levels(&m.monitor, &AudioLevelMonitor::currentLevelChanged);
    m.monitor.stop();
    QCOMPARE(m.monitor.currentLevel(), 0.0f);
    QVERIFY(!m.monitor.hasDetectedSound());
    QVERIFY(levels.isEmpty());
    // A leftover part of a block does not join the next listening's first block either.
    m.monitor.start();
    m.capture->deliver(block(0, 1000));
    m.monitor.stop();
    m.monitor.start();
    m.capture->deliver(block(3277, 24));
    QCOMPARE(m.monitor.currentLevel(), 0.0f);
}

// Losing the device in the middle of capture must stop the monitor as stop() would, and leave it
// able to start again.
void TestWizardMic::inputThatGoesAwayStopsTheMonitor()
{
    Monitor m;
    m.monitor.start();
    m.capture->deliver(block(3277));
    // The fake is marked as no longer capturing before it reports the failure, as a device that
    // has really gone would be.
    m.capture->capturing = false;
    Q_EMIT m.capture->failed(QStringLiteral("device removed"));
    QVERIFY(!m.monitor.isRunning());
    QCOMPARE(m.monitor.currentLevel(), 0.0f);
    // A restart calls the capture's start again, since the failure ended the first run.
    m.monitor.start();
    QVERIFY(m.monitor.isRunning());
    QCOMPARE(m.capture->startCount, 2);
}

// Goes one step into the wizard, to the device check, and uses the same 49/50 threshold as the
// monitor rows.
void TestWizardMic::pageLatchesTheCheckAndUnlocksItsButton()
{
    WizardFixture f;
    auto view = f.show();
    view->nextButton()->click();
    auto* page = qobject_cast<MicTestPage*>(qobject_cast<DeviceCheckStep*>(view->stepContent())->page());
    QVERIFY(page);
    QVERIFY(f.capture && f.capture->capturing);
    QCOMPARE(page->statusText(), QStringLiteral("等待检测到你说话…"));
    QVERIFY(!page->nextButton()->isEnabled());
    // f.deliver(n) feeds blocks of the constant value n, so 49 stays under the threshold and 50
    // latches.
    f.deliver(49);
    QVERIFY(!view->model().micChecked());
    f.deliver(50);
    QVERIFY(view->model().micChecked());
    QCOMPARE(page->statusText(), QStringLiteral("听到声音了 —— 麦克风工作正常"));
    QVERIFY(page->nextButton()->isEnabled());
    // The shortcut is not seen yet: the wizard's Next waits for both.
    QVERIFY(!view->nextButton()->isEnabled());
}

// Each row leaves the microphone page another way; the page must stop the capture in all of them.
void TestWizardMic::microphoneIsReleasedWhenThePageGoes_data()
{
    QTest::addColumn<Leave>("leave");
    // QVERIFY inside the lambda returns only from the lambda, so the test checks the failure state
    // after calling it.
    QTest::newRow("on to the shortcut test") << Leave([](auto& view) {
        auto* step = qobject_cast<DeviceCheckStep*>(view->stepContent());
        qobject_cast<MicTestPage*>(step->page())->nextButton()->click();
        QVERIFY(qobject_cast<ShortcutTestPage*>(step->page()));
    });
    QTest::newRow("Back") << Leave([](auto& view) { view->backButton()->click(); });
    QTest::newRow("window closed") << Leave([](auto& view) { view->close(); });
    // Resets the unique_ptr the test holds, which destroys the view while it is still shown.
    QTest::newRow("view deleted while shown") << Leave([](auto& view) { view.reset(); });
}

void TestWizardMic::microphoneIsReleasedWhenThePageGoes()
{
    QFETCH(Leave, leave);
    WizardFixture f;
    auto view = f.show();
    view->nextButton()->click();
    f.deliver(3277);
    QPointer<FakeAudioCapture> capture = f.capture;
    QVERIFY(capture->capturing);
    // One loud block waiting at stop must not bring back a level once the page has let go of the
    // microphone.
    capture->pendingAtStop = block(3277);
    bool runningWhenFreed = false;
    // The fake writes whether it was still capturing when it was destroyed, so the test can check
    // this after the object is gone.
    capture->runningWhenFreed = &runningWhenFreed;
    leave(view);
    // Stops early if a QVERIFY inside `leave` failed.
    if (QTest::currentTestFailed())
        return;
    // Runs pending events, so that deferred deletion and teardown have happened before the checks.
    f.flush();
    if (view) {
        QVERIFY(!capture->capturing);
        QVERIFY(!view->levelMonitor().isRunning());
        QCOMPARE(view->levelMonitor().currentLevel(), 0.0f);
    } else {
        QVERIFY(!capture);          // freed with the wizard
        QVERIFY(!runningWhenFreed); // and stopped before it went
    }
}

// Back and then Next again restarts the same capture rather than making a new one, and the latched
// check survives the round trip.
void TestWizardMic::returningToThePageListensAgainAndKeepsTheCheck()
{
    WizardFixture f;
    auto view = f.show();
    view->nextButton()->click();
    f.deliver(3277);
    view->backButton()->click();
    QVERIFY(!f.capture->capturing);
    view->nextButton()->click();
    QVERIFY(f.capture->capturing);
    QCOMPARE(f.capture->startCount, 2);
    QCOMPARE(f.capturesMade, 1); // one capture for the wizard's life
    QVERIFY(view->model().micChecked());
}

// Switching microphone resets the monitor's own latch so the new device must be heard again, but
// the model's check and the page's Next stay as they were.
void TestWizardMic::switchMicrophoneListensAfresh()
{
    WizardFixture f;
    auto view = f.show();
    view->nextButton()->click();
    auto* page = qobject_cast<MicTestPage*>(qobject_cast<DeviceCheckStep*>(view->stepContent())->page());
    f.deliver(3277);
    AudioLevelMonitor& monitor = view->levelMonitor();
    page->switchMicrophoneButton()->click();
    QCOMPARE(monitor.currentLevel(), 0.0f);
    QVERIFY(!monitor.hasDetectedSound());
    QVERIFY(monitor.isRunning());
    QVERIFY(f.capture->capturing);
    QVERIFY(view->model().micChecked());
    QVERIFY(page->nextButton()->isEnabled());
    // The switch opens exactly one pane, the sound input one.
    QCOMPARE(f.systemSettings.opened, QList{SystemSettingsOpener::Pane::soundInput});
}

// Which system settings panes are unavailable decides whether the page shows the switch button or
// a text hint instead.
void TestWizardMic::withoutSoundSettingsThePageSaysWhereToChoose_data()
{
    QTest::addColumn<Panes>("unavailable"); // what the desktop cannot open
    QTest::addColumn<bool>("button");
    QTest::addColumn<QString>("hint"); // empty: none
    QTest::newRow("sound settings open") << Panes{} << true << QString();
    QTest::newRow("nothing to open")
        << Panes{SystemSettingsOpener::Pane::soundInput, SystemSettingsOpener::Pane::microphone} << false
        << QStringLiteral("Connect a microphone, or choose one in your desktop's sound settings or volume "
                          "control (such as pavucontrol), then try again.");
    // The page opens the sound input page; the privacy one does not matter to it.
    QTest::newRow("only the input page opens")
        << Panes{SystemSettingsOpener::Pane::microphone, SystemSettingsOpener::Pane::accessibility} << true
        << QString();
}

void TestWizardMic::withoutSoundSettingsThePageSaysWhereToChoose()
{
    QFETCH(Panes, unavailable);
    QFETCH(bool, button);
    QFETCH(QString, hint);

    WizardFixture f;
    f.systemSettings.unavailable = unavailable;
    auto view = f.show();
    view->nextButton()->click();
    auto* page = qobject_cast<MicTestPage*>(qobject_cast<DeviceCheckStep*>(view->stepContent())->page());
    QCOMPARE(page->switchMicrophoneButton()->isVisible(), button);
    QLabel* shown = page->switchMicrophoneHint();
    // A missing hint label counts as no hint, so the rows with an empty string cover both a hidden
    // label and no label at all.
    QCOMPARE(shown && shown->isVisible() ? shown->text() : QString(), hint);
    // The way on is there either way.
    QVERIFY(page->nextButton()->isVisible());
}

// The context's factory for the level monitor's capture is left null, so no capture can be made.
void TestWizardMic::noCaptureMeansNoCheck()
{
    WizardFixture f;
    WizardContext context = f.context();
    // With no factory the page cannot listen: the monitor stays stopped and the check is never
    // set.
    context.makeLevelMonitorCapture = nullptr;
    SetupWizardView view(&f.state, context);
    view.show();
    view.nextButton()->click();
    QVERIFY(!view.levelMonitor().isRunning());
    QVERIFY(!view.model().micChecked());
}

// Covers the page with no input device, plugging one in and taking it away again, and that going
// on without a microphone is recorded as skipped.
void TestWizardMic::withoutAMicrophoneThePageSaysSoAndLetsTheUserGoOn()
{
    WizardFixture f;
    f.microphone.inputDevice = false;
    auto view = f.show();
    view->nextButton()->click();
    auto* step = qobject_cast<DeviceCheckStep*>(view->stepContent());
    auto* page = qobject_cast<MicTestPage*>(step->page());
    QVERIFY(page);
    const QString missing =
        QStringLiteral("No microphone was found. Connect one to test it, or go on without the test.");
    QCOMPARE(page->statusText(), missing);
    // Shown whole: the label wraps instead of cutting the text.
    QLabel* label = nullptr;
    for (QLabel* l : page->findChildren<QLabel*>())
        if (l->text() == missing)
            label = l;
    QVERIFY(label && label->wordWrap());
    // Layout must settle before the label's real height can be compared with the height its
    // wrapped text needs.
    f.flush();
    QVERIFY(label->height() >= label->heightForWidth(label->width()));
    QVERIFY(page->nextButton()->isEnabled());

    // A microphone plugged in while the page is open is listened to at once.
    const int starts = f.capture->startCount;
    f.microphone.plugIn();
    QCOMPARE(page->statusText(), QStringLiteral("等待检测到你说话…"));
    QVERIFY(!page->nextButton()->isEnabled());
    QCOMPARE(f.capture->startCount, starts + 1);
    QVERIFY(f.capture->capturing);

    // Taken away again: the user may go on without the test, and the step does not wait for it.
    f.microphone.unplug();
    // Skipping sets micSkipped instead of micChecked, and the step moves on to the shortcut test
    // page.
    QCOMPARE(page->statusText(), missing);
    page->nextButton()->click();
    QVERIFY(view->model().micSkipped());
    QVERIFY(!view->model().micChecked());
    QVERIFY(qobject_cast<ShortcutTestPage*>(step->page()));
    QVERIFY(!view->nextButton()->isEnabled());
    view->model().setHotkeyChecked(true);
    QVERIFY(view->nextButton()->isEnabled());
    // A microphone that arrives later does not take the way forward back.
    f.microphone.plugIn();
    // The skip stays in force once the microphone is back.
    QVERIFY(view->nextButton()->isEnabled());
}

// The heights fit max(6, min(h, h × 1.8 × level)): 0.3 gives 64 × 0.54 = 34.56, 0.56 already
// reaches the full 64, and silence keeps the 6 minimum. Opacity rises from 0.55 for the first bar
// to 1.0 for the last.
void TestWizardMic::meterGeometry()
{
    QCOMPARE(MicWaveform::barHeight(64, 0.0f), 6.0);
    QVERIFY(qAbs(MicWaveform::barHeight(64, 0.3f) - 34.56) < 1e-4);
    QCOMPARE(MicWaveform::barHeight(64, 0.56f), 64.0);
    QCOMPARE(MicWaveform::barHeight(64, 1.0f), 64.0);
    QCOMPARE(MicWaveform::barWidth(464, 36), 9.0);
    QCOMPARE(MicWaveform::barWidth(200, 36), 4.0);
    QCOMPARE(MicWaveform::barOpacity(0, 36), 0.55);
    QCOMPARE(MicWaveform::barOpacity(35, 36), 1.0);
}

// The waveform keeps a fixed history of 36 levels, filled with zeros. It polls the level callback
// on a clock timer that runs only while the widget is visible.
void TestWizardMic::meterSamplesOnlyWhileShown()
{
    ManualClock clock;
    float level = 0.5f;
    QWidget window;
    auto* meter = new MicWaveform(
        36, clock, [&level] { return level; }, &window);
    QCOMPARE(meter->history().size(), 36);
    // A whole second passes while the widget is hidden, yet no sample is taken because no timer is
    // running.
    clock.advance(1s);
    QCOMPARE(meter->history().last(), 0.0f); // not shown: no samples, no timer
    QCOMPARE(clock.activeTimerCount(), 0);
    // Once shown, each 33 ms tick appends the current level at the end and pushes the oldest one
    // out of the front.
    window.show();
    clock.advance(33ms);
    QCOMPARE(meter->history().last(), 0.5f);
    QCOMPARE(meter->history().first(), 0.0f);
    level = 0.25f;
    clock.advance(33ms);
    QCOMPARE(meter->history().last(), 0.25f);
    // The sample before the newest has moved to index 34.
    QCOMPARE(meter->history().at(34), 0.5f);
    // Hiding stops the timer again.
    window.hide();
    QCOMPARE(clock.activeTimerCount(), 0);
}

QTEST_MAIN(TestWizardMic)
#include "tst_wizard_mic.moc"
