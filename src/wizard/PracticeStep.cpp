/*
 * Shows ProgressCapsules above one page at a time and swaps the page whenever the model's exam
 * substep changes. buildPage maps substeps 0 to 3 to PracticeTaskPages and any other value to the
 * done page. Flow reports arrive through onFlowCompleted and onChatOpened, and they reach the
 * model only while m_listening is set, which show and hide toggle. taskFlow turns the current
 * Settings into each task's instruction steps.
 */
#include "wizard/PracticeStep.h"

#include "foundation/L10n.h"
#include "foundation/Settings.h"
#include "wizard/ChatHintCard.h"
#include "wizard/PracticeAllDonePage.h"
#include "wizard/PracticeTaskPage.h"
#include "wizard/PracticeTextArea.h"
#include "wizard/ProgressCapsules.h"
#include "wizard/RewriteSampleView.h"
#include "wizard/SetupWizardView.h"
#include "wizard/WizardContext.h"
#include "wizard/WizardModel.h"

#include <QShowEvent>
#include <QVBoxLayout>

namespace {
// This is the fixed height of the scratch area on tasks 0 and 1.
constexpr int kTextAreaHeight = 88;
} // namespace

PracticeStep::PracticeStep(WizardModel& model, const WizardContext& context, QWidget* parent)
    : QWidget(parent), m_model(model), m_context(context),
      m_capsules(new ProgressCapsules(WizardModel::practiceTaskCount, model.examSubstep(), this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(18);
    layout->addWidget(m_capsules, 0, Qt::AlignHCenter);
    // The first page is built before the connection, so later pages come only from
    // examSubstepChanged.
    showPage(m_model.examSubstep());
    connect(&m_model, &WizardModel::examSubstepChanged, this, &PracticeStep::showPage);
}

PracticeStep::~PracticeStep()
{
    // Clearing the flag here only matters to a report that arrives during destruction.
    stopListening();
}

void PracticeStep::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // As in PermissionsStep, show and hide events from the window system do not toggle listening.
    if (!event->spontaneous())
        startListening();
}

void PracticeStep::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        stopListening();
}

void PracticeStep::startListening()
{
    m_listening = true;
}

void PracticeStep::stopListening()
{
    m_listening = false;
}

void PracticeStep::onFlowCompleted(RecordingMode mode)
{
    // A report that arrives while not listening is dropped and never queued.
    if (m_listening)
        m_model.onExamCompleted(mode);
}

void PracticeStep::onChatOpened()
{
    if (m_listening)
        m_model.onChatOpened();
}

void PracticeStep::showPage(int examSubstep)
{
    m_capsules->setCurrent(examSubstep);
    // The old page is hidden at once but deleted later, so it is not destroyed while an event that
    // involves it may still be on the stack. Because m_page is a QPointer, the pointer clears
    // itself once the deletion runs.
    if (m_page) {
        m_page->hide();
        m_page->deleteLater();
    }
    m_page = buildPage(examSubstep);
    // The cast relies on layout() being the QVBoxLayout made in the constructor. A stretch of 1
    // gives the page the height the capsules leave.
    static_cast<QVBoxLayout*>(layout())->addWidget(m_page, 1);
    // show is needed because a widget added to an already-visible parent stays hidden otherwise.
    m_page->show();
}

QList<FlowStep> PracticeStep::taskFlow(int task, const Settings& settings)
{
    // The lambda takes a Settings getter, so each case picks which shortcut to render under the
    // current keyboard layout.
    const auto keys = [&settings](ShortcutConfig (Settings::*shortcut)() const) {
        return FlowStep::keys(SetupWizardView::keyVisual((settings.*shortcut)(), settings.keyboardLayout()));
    };
    const ShortcutConfig transcribe = settings.transcribeShortcut();
    // Push-to-talk wording applies only when the transcribe shortcut is both a modifier tap and
    // push-to-talk.
    const bool pushToTalk = transcribe.isModifierTap && transcribe.isPushToTalk;
    switch (task) {
    case 0:
        if (pushToTalk)
            // Pressed and let go at once, push-to-talk records nothing: the key is held.
            return {FlowStep::keys(KeyVisual::single(loc(QStringLiteral("按住")) + QLatin1Char(' ') +
                                                     SetupWizardView::keyVisual(transcribe).first)),
                    FlowStep::speak(loc(QStringLiteral("说「你好 声笺」"))),
                    FlowStep::keys(KeyVisual::single(loc(QStringLiteral("松开"))))};
        return {keys(&Settings::transcribeShortcut), FlowStep::speak(loc(QStringLiteral("说「你好 声笺」"))),
                keys(&Settings::transcribeShortcut)};
    // Tasks 1 and 2 start with their own shortcut but end with the transcribe shortcut.
    case 1:
        return {keys(&Settings::translateShortcut), FlowStep::speak(loc(QStringLiteral("说一句中文"))),
                keys(&Settings::transcribeShortcut)};
    case 2:
        return {keys(&Settings::aiRewriteShortcut), FlowStep::speak(loc(QStringLiteral("说「改短一点」"))),
                keys(&Settings::transcribeShortcut)};
    // The default case serves task 3 and also any out-of-range index, negative or 4 and above.
    default:
        return {keys(&Settings::chatShortcut), FlowStep::speak(loc(QStringLiteral("窗口弹出即通过"))),
                FlowStep::keys(KeyVisual::single(QStringLiteral("ESC")))};
    }
}

QWidget* PracticeStep::buildPage(int examSubstep)
{
    Settings& settings = m_context.settings;
    const QString passesToNext = loc(QStringLiteral("通过后自动进入下一题"));
    switch (examSubstep) {
    case 0:
        // The flow lambdas capture settings by reference, and each page calls its lambda again
        // whenever the shortcuts change, so the Settings must outlive the page.
        return new PracticeTaskPage(
            m_model, settings, 0, loc(QStringLiteral("让它听懂你")),
            [&settings] { return taskFlow(0, settings); }, passesToNext,
            new PracticeTextArea(m_model, kTextAreaHeight), this);
    case 1:
        return new PracticeTaskPage(
            m_model, settings, 1, loc(QStringLiteral("让它替你翻译")),
            [&settings] { return taskFlow(1, settings); }, passesToNext,
            new PracticeTextArea(m_model, kTextAreaHeight), this);
    case 2:
        return new PracticeTaskPage(
            m_model, settings, 2, loc(QStringLiteral("让它替你改写")),
            [&settings] { return taskFlow(2, settings); },
            loc(QStringLiteral("通过后解锁「%@」"))
                .replace(QStringLiteral("%@"), loc(QStringLiteral("Next"))),
            new RewriteSampleView(WizardModel::rewriteSample), this);
    case 3:
        return new PracticeTaskPage(
            m_model, settings, 3, loc(QStringLiteral("让它随时聊天")),
            [&settings] { return taskFlow(3, settings); }, loc(QStringLiteral("按一下 ESC 关闭窗口即完成")),
            new ChatHintCard(settings), this);
    // A substep of 4 or more, once all tasks are passed, lands here.
    default:
        return new PracticeAllDonePage(this);
    }
}
