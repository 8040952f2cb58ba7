/*
 * Tests the four practice tasks of the setup wizard step. The program's reports reach the wizard
 * through the fixture's report() and reportChatOpened(). The WizardModel keeps the current task,
 * the did-flags and the scratch text, and a report that matches the current task sets its flag and
 * shows a badge. When the badge's time has passed on the fixture's clock, the model moves to the
 * next task, and after the fourth it shows the all-done page. The last test does the same through
 * a real DictationFlow built by FlowHarness.
 */
#include "FlowHarness.h"
#include "WizardFixture.h"
#include "ui/PlainTextLabel.h"
#include "wizard/ChatHintCard.h"
#include "wizard/FlowRow.h"
#include "wizard/FocusedTextEditor.h"
#include "wizard/PracticeAllDonePage.h"
#include "wizard/PracticeStep.h"
#include "wizard/PracticeTaskPage.h"
#include "wizard/PracticeTextArea.h"
#include "wizard/PreSelectedSampleTextView.h"
#include "wizard/ProgressCapsules.h"
#include "wizard/PulsingKeyCap.h"
#include "wizard/RewriteSampleView.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

using namespace std::chrono_literals;
using S = ShortcutConfig;

namespace {
// How long a passed task shows its badge before the model moves on; tests advance the clock by
// this much to trigger the move.
constexpr auto badge = WizardModel::passedBadgeDuration;

// Null when the view is not on the practice step.
PracticeStep* practiceStep(SetupWizardView& view)
{
    return qobject_cast<PracticeStep*>(view.stepContent());
}

PracticeTaskPage* taskPage(SetupWizardView& view)
{
    return qobject_cast<PracticeTaskPage*>(practiceStep(view)->page());
}

// A wizard on the practice step, the first `passed` tasks passed.
std::unique_ptr<SetupWizardView> onPractice(WizardFixture& f, int passed = 0)
{
    // Goes to the step before the practice and clicks Next once to enter it.
    auto view = f.show();
    f.walkTo(*view, 1);
    view->nextButton()->click();
    // Passing task i moves the model to task i + 1, so onPractice(f, 4) would end on the all-done
    // page.
    for (int task = 0; task < passed; ++task)
        f.pass(task);
    return view;
}

// Collects only the key-cap steps of a flow row, in order, skipping the speak steps and the
// arrows.
QList<KeyVisual> capsOf(const FlowRow* row)
{
    QList<KeyVisual> caps;
    for (const FlowStep& step : row->steps())
        if (step.kind == FlowStep::Kind::keys)
            caps << step.visual;
    return caps;
}
} // namespace

// The practice tasks: which of the program's reports pass which task, the badge and the advance,
// the pages' content, and one task passed through the real dictation flow.
class TestWizardPractice : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reportsThatPassNothing_data();
    void reportsThatPassNothing();
    void passShowsTheBadgeThenTheNextTask();
    void twoReportsWithinTheBadgeAdvanceOneTask();
    void chatOpenedEarlierDoesNotCountForTheChatTask();
    void allFourPassedShowsTheAllDonePage();
    void reportsWhileTheStepIsNotShownAreLost();
    void advanceHappensAlsoWhileTheUserIsBack();
    void closingDuringTheBadgeIsSafe_data();
    void closingDuringTheBadgeIsSafe();

    void pagesShowTheirTasks();
    void flowRowsFollowTheShortcuts();
    void practiceFieldsTakeTheFocus();

    void realTranscriptionPassesTheFirstTask();
};

// Each row sends a report that does not match the current task (0 to 3, or 4 for all done).
// Neither right away nor after a full badge time may the task, the task count or the badge change.
void TestWizardPractice::reportsThatPassNothing_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<std::optional<RecordingMode>>("flow"); // none: the chat opened
    // An empty optional stands for the chat window being opened instead of a dictation flow.
    const std::optional<RecordingMode> chat;
    QTest::newRow("translation on task 1") << 0 << std::optional(RecordingMode::translate);
    QTest::newRow("rewrite on task 1") << 0 << std::optional(RecordingMode::aiRewrite);
    QTest::newRow("transcription on task 2") << 1 << std::optional(RecordingMode::transcribe);
    QTest::newRow("chat on task 2") << 1 << chat;
    QTest::newRow("transcription on the chat task") << 3 << std::optional(RecordingMode::transcribe);
    QTest::newRow("transcription when all are done") << 4 << std::optional(RecordingMode::transcribe);
    QTest::newRow("chat when all are done") << 4 << chat;
}

void TestWizardPractice::reportsThatPassNothing()
{
    QFETCH(int, page);
    QFETCH(std::optional<RecordingMode>, flow);
    WizardFixture f;
    auto view = onPractice(f, page);
    WizardModel& model = view->model();
    QCOMPARE(model.examSubstep(), page);
    const int done = model.tasksDone();
    if (flow)
        f.report(*flow);
    else
        f.reportChatOpened();
    // Checked right away, before any time passes, so no badge is even started.
    QVERIFY(!model.justCompleted());
    f.clock.advance(badge);
    f.flush();
    QCOMPARE(model.examSubstep(), page);
    QCOMPARE(model.tasksDone(), done);
}

// Text typed into the first task's field reaches the model's scratch text. The pass then shows the
// badge for exactly its duration and clears the scratch as the next task opens.
void TestWizardPractice::passShowsTheBadgeThenTheNextTask()
{
    WizardFixture f;
    auto view = onPractice(f);
    WizardModel& model = view->model();
    auto* area = taskPage(*view)->content()->findChild<FocusedTextEditor*>();
    QVERIFY(area);
    area->setPlainText(QStringLiteral("来自假服务的文字"));
    QCOMPARE(model.examScratch(), QStringLiteral("来自假服务的文字"));
    QVERIFY(!taskPage(*view)->showsBadge());

    f.report(RecordingMode::transcribe);
    QVERIFY(model.didTranscribe());
    QVERIFY(taskPage(*view)->showsBadge());
    // While the badge shows, the footer is hidden and the wizard's Next counts the three tasks
    // still to pass.
    QVERIFY(taskPage(*view)->footer()->isHidden());
    QCOMPARE(view->nextButton()->text(), QStringLiteral("还差 3 个"));
    // One millisecond early is still the same task; only the full duration moves on.
    f.clock.advance(badge - 1ms);
    QCOMPARE(model.examSubstep(), 0);
    f.clock.advance(1ms);
    f.flush();
    QCOMPARE(model.examSubstep(), 1);
    QVERIFY(!model.justCompleted());
    QCOMPARE(model.examScratch(), QString());
    QCOMPARE(taskPage(*view)->taskIndex(), 1);
    QVERIFY(!taskPage(*view)->showsBadge());
    QCOMPARE(taskPage(*view)->content()->findChild<FocusedTextEditor*>()->toPlainText(), QString());
    QCOMPARE(practiceStep(*view)->capsules()->current(), 1);
}

// A second matching report during the badge starts no second advance. A report for the next task
// that arrives during the badge is not stored for later.
void TestWizardPractice::twoReportsWithinTheBadgeAdvanceOneTask()
{
    WizardFixture f;
    auto view = onPractice(f);
    f.report(RecordingMode::transcribe);
    f.clock.advance(600ms);
    f.report(RecordingMode::transcribe);
    f.report(RecordingMode::translate); // the next task's report, while task 1 still shows
    f.clock.advance(badge);
    f.flush();
    QCOMPARE(view->model().examSubstep(), 1);
    // The translate report came while task 1 was still showing, so task 2 is not passed.
    QVERIFY(!view->model().didTranslate());
    // A second badge time passes with no move, so only one advance was scheduled.
    f.clock.advance(badge);
    QCOMPARE(view->model().examSubstep(), 1);
}

// Opening the chat while on task 2 must not count for task 4; the flag is set only while task 4
// shows.
void TestWizardPractice::chatOpenedEarlierDoesNotCountForTheChatTask()
{
    WizardFixture f;
    auto view = onPractice(f, 1);
    f.reportChatOpened();
    f.pass(1);
    f.pass(2);
    QCOMPARE(view->model().examSubstep(), 3);
    QVERIFY(!view->model().didChat());
    QVERIFY(!view->nextButton()->isEnabled());
}

// Opening the chat on task 4 passes it, and after the badge the step shows the all-done page with
// all four capsules lit at the narrow width.
void TestWizardPractice::allFourPassedShowsTheAllDonePage()
{
    WizardFixture f;
    auto view = onPractice(f, 3);
    f.reportChatOpened();
    QVERIFY(view->model().didChat());
    f.clock.advance(badge);
    f.flush();
    QVERIFY(qobject_cast<PracticeAllDonePage*>(practiceStep(*view)->page()));
    ProgressCapsules* capsules = practiceStep(*view)->capsules();
    for (int i = 0; i < 4; ++i) {
        QVERIFY(capsules->isLit(i));
        QCOMPARE(capsules->capsuleWidth(i), qreal(ProgressCapsules::narrowWidth));
    }
    QVERIFY(view->nextButton()->isEnabled());
    QCOMPARE(view->nextButton()->text(), QStringLiteral("Next"));
}

// Reports are heard only while the practice step shows. Two passes after two visits move the model
// exactly two tasks, so only one subscription is active.
void TestWizardPractice::reportsWhileTheStepIsNotShownAreLost()
{
    WizardFixture f;
    auto view = onPractice(f);
    // Back and forth: one subscription per visit, never two.
    view->backButton()->click();
    view->nextButton()->click();
    view->backButton()->click();
    QVERIFY(!practiceStep(*view));
    f.report(RecordingMode::transcribe);
    f.clock.advance(badge);
    view->nextButton()->click();
    QCOMPARE(view->model().examSubstep(), 0);
    QVERIFY(!view->model().didTranscribe());
    // Coming back restarts listening for reports.
    QVERIFY(practiceStep(*view)->isListening());
    f.pass(0);
    f.pass(1);
    QCOMPARE(view->model().examSubstep(), 2);
}

// Once a pass is scheduled, the advance happens even if the user goes Back during the badge.
void TestWizardPractice::advanceHappensAlsoWhileTheUserIsBack()
{
    WizardFixture f;
    auto view = onPractice(f);
    f.report(RecordingMode::transcribe);
    view->backButton()->click();
    f.clock.advance(badge);
    f.flush();
    view->nextButton()->click();
    QCOMPARE(view->model().examSubstep(), 1);
    QVERIFY(view->model().didTranscribe());
    QCOMPARE(taskPage(*view)->taskIndex(), 1);
}

void TestWizardPractice::closingDuringTheBadgeIsSafe_data()
{
    QTest::addColumn<bool>("deleteView");
    QTest::newRow("window closed") << false;
    QTest::newRow("view deleted") << true;
}

// Closing or deleting the wizard during the badge must leave no timer that runs on a freed view. A
// closed window must also stop taking reports.
void TestWizardPractice::closingDuringTheBadgeIsSafe()
{
    QFETCH(bool, deleteView);
    WizardFixture f;
    auto view = onPractice(f);
    f.report(RecordingMode::transcribe);
    // The number of timers running, taken while the badge's timer is one of them.
    const int timers = f.clock.activeTimerCount();
    if (deleteView)
        view.reset();
    else
        view->close();
    f.flush();
    // The advance goes with the wizard; a closed window no longer hears reports.
    if (deleteView)
        QVERIFY(f.clock.activeTimerCount() < timers);
    f.clock.advance(badge);
    f.report(RecordingMode::translate);
    f.flush();
    // Only when the view still exists, that is after a close, can its model be checked.
    if (view)
        QVERIFY(!view->model().didTranslate());
}

// Walks the four tasks in order and checks each page: chip, title, footer, the flow row's caps and
// its speak step, the two arrows, the pulsing caps and the content widget for that task.
void TestWizardPractice::pagesShowTheirTasks()
{
    WizardFixture f;
    auto view = onPractice(f);
    struct Page {
        const char* chip;
        const char* title;
        const char* footer;
    };
    const Page pages[] = {
        {"任务 1 / 4", "让它听懂你", "通过后自动进入下一题"},
        {"任务 2 / 4", "让它替你翻译", "通过后自动进入下一题"},
        {"任务 3 / 4", "让它替你改写", "通过后解锁「Next」"}, // named as the button reads
        {"任务 4 / 4", "让它随时聊天", "按一下 ESC 关闭窗口即完成"},
    };
    const QList<QList<KeyVisual>> caps = {
        {KeyVisual::single("Ctrl"), KeyVisual::single("Ctrl")},
        {KeyVisual::combo("Ctrl", "Caps"), KeyVisual::single("Ctrl")},
        {KeyVisual::combo("Ctrl", "Space"), KeyVisual::single("Ctrl")},
        {KeyVisual::combo("Ctrl", ";"), KeyVisual::single("ESC")},
    };
    const QStringList speech = {"说「你好 声笺」", "说一句中文", "说「改短一点」", "窗口弹出即通过"};
    for (int task = 0; task < 4; ++task) {
        PracticeTaskPage* page = taskPage(*view);
        QCOMPARE(page->chipText(), QString::fromUtf8(pages[task].chip));
        QCOMPARE(page->titleText(), QString::fromUtf8(pages[task].title));
        QCOMPARE(page->footer()->text(), QString::fromUtf8(pages[task].footer));
        QCOMPARE(capsOf(page->flowRow()), caps[task]);
        // The speak step sits between the two key steps, at index 1.
        QCOMPARE(page->flowRow()->steps().at(1), FlowStep::speak(speech[task]));
        QCOMPARE(page->flowRow()->findChildren<QWidget*>(QStringLiteral("flowArrow")).size(), 2);
        for (auto* cap : page->flowRow()->findChildren<PulsingKeyCap*>())
            QVERIFY(cap->isPulsing());
        if (task < 2) {
            QVERIFY(qobject_cast<PracticeTextArea*>(page->content()));
        } else if (task == 2) {
            auto* sample = qobject_cast<RewriteSampleView*>(page->content());
            QVERIFY(sample);
            QCOMPARE(sample->sampleView()->toPlainText(), WizardModel::rewriteSample);
        } else {
            auto* card = qobject_cast<ChatHintCard*>(page->content());
            QVERIFY(card);
            QCOMPARE(card->hintText(), QStringLiteral("按一下 Ctrl + ; 打开 AI 对话窗"));
        }
        // Passing moves to the next task's page, so the next loop pass reads a new page.
        f.pass(task);
    }
    // The pulse ends with the caps' page.
    QVERIFY(view->findChildren<PulsingKeyCap*>().isEmpty());
}

// Changing shortcuts while a task page shows rebuilds its flow row and the chat hint from the new
// settings.
void TestWizardPractice::flowRowsFollowTheShortcuts()
{
    WizardFixture f;
    auto view = onPractice(f, 1);
    // Set while on task 2, so the row shown is rebuilt at once.
    f.settings.setTranslateShortcut(S{40, S::commandMask | S::shiftMask, false, false});
    f.settings.setTranscribeShortcut(S{S::rightOptionKey, 0, true, true});
    QCOMPARE(capsOf(taskPage(*view)->flowRow()),
             (QList{KeyVisual::combo("Super", "K"), KeyVisual::single("Alt")}));
    f.pass(1);
    f.pass(2);
    // Set on task 4, which shows the chat hint card and the chat shortcut's caps.
    f.settings.setChatShortcut(S{41, S::optionMask, false, false});
    auto* card = qobject_cast<ChatHintCard*>(taskPage(*view)->content());
    QCOMPARE(card->hintText(), QStringLiteral("按一下 Alt + ; 打开 AI 对话窗"));
    QCOMPARE(capsOf(taskPage(*view)->flowRow()).first(), KeyVisual::combo("Alt", ";"));
}

// Each task's field gets the focus when its page opens. On task 3 the sample text starts fully
// selected.
void TestWizardPractice::practiceFieldsTakeTheFocus()
{
    WizardFixture f;
    auto view = onPractice(f);
    f.flush();
    auto* editor = taskPage(*view)->content()->findChild<FocusedTextEditor*>();
    QCOMPARE(QApplication::focusWidget(), editor);
    // Typed or pasted text reaches the wizard's state; clearing it from there empties the field.
    QTest::keyClicks(editor, QStringLiteral("hello"));
    QCOMPARE(view->model().examScratch(), QStringLiteral("hello"));
    // A change made in the model flows back into the editor, so the binding works both ways.
    view->model().setExamScratch(QString());
    QCOMPARE(editor->toPlainText(), QString());

    f.pass(0);
    f.pass(1);
    f.flush();
    auto* sample = taskPage(*view)->content()->findChild<PreSelectedSampleTextView*>();
    QCOMPARE(QApplication::focusWidget(), sample);
    QCOMPARE(sample->textCursor().selectedText(), WizardModel::rewriteSample);
}

// Builds the wizard on FlowHarness's real services, goes through the microphone and shortcut
// checks, then passes task 1 through the harness's real dictation flow.
void TestWizardPractice::realTranscriptionPassesTheFirstTask()
{
    FlowHarness h;
    h.build();
    QPointer<FakeAudioCapture> levelCapture;
    FakeInputMethodKeys inputMethod;
    ShortcutClashes clashes(inputMethod, h.hotkeys);
    // The capture factory keeps a QPointer to the capture it makes, so the test can feed the level
    // monitor.
    WizardContext context{
        .settings = h.settings,
        .hotkeyManager = h.hotkeys,
        .shortcutClashes = clashes,
        .keyEventMonitor = h.keyMonitor,
        .accessibilityTrust = h.trust,
        .microphoneAccess = h.microphone,
        .systemSettingsOpener = h.settingsOpener,
        .clock = h.clock,
        .authStore = h.auth,
        .makeLevelMonitorCapture =
            [&levelCapture] {
                auto made = std::make_unique<FakeAudioCapture>();
                levelCapture = made.get();
                return made;
            },
    };
    SetupWizardView view(&h.state, context);
    // As the application connects the wizard it builds.
    QObject::connect(h.flow.get(), &DictationFlow::flowCompleted, &view, &SetupWizardView::onFlowCompleted);
    view.show();
    view.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    view.nextButton()->click();
    // 2048 bytes make one 1024-frame block of a constant nonzero sample, enough to pass the
    // microphone check.
    levelCapture->deliver(QByteArray(2048, '\x40'));
    auto* check = qobject_cast<DeviceCheckStep*>(view.stepContent());
    qobject_cast<MicTestPage*>(check->page())->nextButton()->click();
    // Tapping the shortcut on the shortcut test page marks the hotkey as checked.
    h.keyMonitor.tap(KeyModel::keyControl);
    QVERIFY(view.model().hotkeyChecked());
    h.spin();
    // The tap on the test page must not start a dictation, so no transcribe request reaches the
    // server.
    QCOMPARE(h.requestCount("/api/asr/transcribe"), 0); // the test press dictated nothing
    view.nextButton()->click();
    h.spin(); // the shortcuts are back

    // The user taps the transcribe shortcut, speaks, taps again; the text is pasted.
    h.clock.advance(1s);
    // The first tap starts recording; speak() supplies audio; the second tap ends it, and the
    // result is pasted.
    h.keyMonitor.tap(KeyModel::keyControl);
    QVERIFY(h.settle([&] { return h.state.isRecording(); }));
    h.speak();
    h.clock.advance(1s);
    h.keyMonitor.tap(KeyModel::keyControl);
    QVERIFY(h.settle([&] { return !h.pasted.isEmpty() && !h.state.isProcessing(); }));
    QVERIFY(view.model().didTranscribe());
    // The pass is reported through onFlowCompleted, and the badge time then moves the model to
    // task 2.
    h.clock.advance(badge);
    h.spin();
    QCOMPARE(view.model().examSubstep(), 1);
}

QTEST_MAIN(TestWizardPractice)
#include "tst_wizard_practice.moc"
