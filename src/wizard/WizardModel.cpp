/*
 * Holds the wizard's state and the rules for moving through it. Setters store a value and emit
 * changed only when it differs. Navigation checks showsNext and nextEnabled before it moves.
 * Practice tasks pass one at a time, by substep. A pass sets the task's flag and the badge, and a
 * clock timer then clears the scratch text and moves to the next substep after
 * passedBadgeDuration. The microphone answer is awaited through whileAlive, so it still reaches
 * the model after the step that asked has gone.
 */
#include "wizard/WizardModel.h"

#include "foundation/L10n.h"
#include "foundation/RecordingMode.h"
#include "platform/Clock.h"
#include "platform/GuardedTask.h"
#include "platform/Logging.h"

#include <QMetaType>

const QString WizardModel::rewriteSample = QStringLiteral(
    "这是 声笺 的演示文本，它能够识别语音、润色文字、翻译成多种语言，还能按你的指令改写已选中的内容。");

WizardModel::WizardModel(Clock& clock, bool hasAccessibility, QObject* parent)
    : QObject(parent), m_clock(clock), m_hasAccessibility(hasAccessibility)
{}

WizardModel::~WizardModel() = default;

void WizardModel::setHasMicPermission(bool value)
{
    if (m_hasMicPermission == value)
        return;
    m_hasMicPermission = value;
    Q_EMIT changed();
}

QCoro::Task<void> WizardModel::takeMicPermissionAnswer(QCoro::Task<bool> answer)
{
    bool granted = false;
    try {
        granted = co_await whileAlive(this, std::move(answer));
    } catch (const CancellationError&) {
        throw; // the wizard has gone: nothing is left to tell
    } catch (...) {
        // Any other failure is logged and leaves granted false, so the model records a refusal.
        logFailure(lcWizard, "Asking for the microphone", std::current_exception());
    }
    setHasMicPermission(granted);
}

void WizardModel::setHasAccessibility(bool value)
{
    if (m_hasAccessibility == value)
        return;
    m_hasAccessibility = value;
    Q_EMIT changed();
}

void WizardModel::showShortcutTest()
{
    if (m_setupSubstep == 1)
        return;
    m_setupSubstep = 1;
    Q_EMIT setupSubstepChanged(m_setupSubstep);
    Q_EMIT changed();
}

void WizardModel::markMicChecked()
{
    if (m_micChecked)
        return;
    m_micChecked = true;
    Q_EMIT changed();
}

void WizardModel::skipMicCheck()
{
    if (m_micSkipped)
        return;
    m_micSkipped = true;
    Q_EMIT changed();
}

void WizardModel::setHotkeyChecked(bool value)
{
    if (m_hotkeyChecked == value)
        return;
    m_hotkeyChecked = value;
    Q_EMIT changed();
}

bool WizardModel::examAllDone() const
{
    return m_didTranscribe && m_didTranslate && m_didRewrite && m_didChat;
}

int WizardModel::tasksDone() const
{
    return int(m_didTranscribe) + int(m_didTranslate) + int(m_didRewrite) + int(m_didChat);
}

void WizardModel::setExamScratch(const QString& value)
{
    if (m_examScratch == value)
        return;
    m_examScratch = value;
    Q_EMIT examScratchChanged(m_examScratch);
    Q_EMIT changed();
}

bool WizardModel::showsBack() const
{
    // Back shows on the middle steps only, which with totalSteps 4 means steps 1 and 2: never on
    // the first step and never on the ready step.
    return m_currentStep > 0 && m_currentStep < totalSteps - 1;
}

bool WizardModel::showsNext() const
{
    return m_currentStep < totalSteps - 1;
}

bool WizardModel::nextEnabled() const
{
    // Step 1 needs the hotkey press and a microphone that was either heard or skipped. Step 2
    // needs all four practice tasks.
    switch (m_currentStep) {
    case 1:
        return (m_micChecked || m_micSkipped) && m_hotkeyChecked;
    case 2:
        return examAllDone();
    default:
        // The permissions inform; they never hold the user back.
        return showsNext();
    }
}

QString WizardModel::nextButtonLabel() const
{
    if (m_currentStep == 0)
        return loc(QStringLiteral("Continue"));
    // With one task done on step 2, the label is the two localised words around the number 3.
    if (m_currentStep == 2 && tasksDone() < practiceTaskCount)
        return loc(QStringLiteral("还差")) + QLatin1Char(' ') +
               QString::number(practiceTaskCount - tasksDone()) + QLatin1Char(' ') +
               loc(QStringLiteral("个"));
    return loc(QStringLiteral("Next"));
}

void WizardModel::goBack()
{
    if (!showsBack())
        return;
    --m_currentStep;
    Q_EMIT currentStepChanged(m_currentStep);
    Q_EMIT changed();
}

void WizardModel::goNext()
{
    // On the last step showsNext is false, so the step can never pass totalSteps - 1.
    if (!showsNext() || !nextEnabled())
        return;
    ++m_currentStep;
    Q_EMIT currentStepChanged(m_currentStep);
    Q_EMIT changed();
}

void WizardModel::onExamCompleted(RecordingMode mode)
{
    bool* done = nullptr;
    RecordingMode expected = RecordingMode::transcribe;
    // The substep picks the one mode that may pass it. Substep 3 (chat) and substep 4 (all done)
    // return here, so chat passes only through onChatOpened.
    switch (m_examSubstep) {
    case 0:
        expected = RecordingMode::transcribe;
        done = &m_didTranscribe;
        break;
    case 1:
        expected = RecordingMode::translate;
        done = &m_didTranslate;
        break;
    case 2:
        expected = RecordingMode::aiRewrite;
        done = &m_didRewrite;
        break;
    default:
        return;
    }
    // A run in another mode passes nothing. So does a repeat that arrives after the flag is set
    // but before the timer fires.
    if (mode != expected || *done)
        return;
    *done = true;
    advanceAfterFlash();
}

void WizardModel::onChatOpened()
{
    if (m_examSubstep != 3 || m_didChat)
        return;
    m_didChat = true;
    advanceAfterFlash();
}

void WizardModel::setJustCompleted(bool value)
{
    if (m_justCompleted == value)
        return;
    m_justCompleted = value;
    Q_EMIT changed();
}

void WizardModel::advanceAfterFlash()
{
    setJustCompleted(true); // also tells of the task's flag, set just before
    // The advance belongs to the wizard, not to the step shown: it also happens while the user
    // is back on the device check, and it goes when the window goes.
    m_advanceTimer = m_clock.singleShot(passedBadgeDuration, this, [this] {
        // The fields are set directly rather than through the setters, so changed fires once,
        // after all three moves.
        m_justCompleted = false;
        m_examScratch.clear();
        ++m_examSubstep;
        Q_EMIT examScratchChanged(m_examScratch);
        Q_EMIT examSubstepChanged(m_examSubstep);
        Q_EMIT changed();
    });
}
