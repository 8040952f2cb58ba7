#pragma once

#include "foundation/RecordingMode.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <memory>

class Clock;
class Timer;
namespace QCoro {
template <typename T> class Task;
}

// Everything the setup wizard knows while its window is open: the step shown, the permission
// states it last saw, the device checks, the practice tasks and their page. The steps and pages
// read and write it; it keeps nothing when the window closes. Main thread only; every setter
// signals only on a real change.
class WizardModel : public QObject {
    Q_OBJECT
public:
    // Permissions, device check, practice tasks, ready.
    static constexpr int totalSteps = 4;
    static constexpr int practiceTaskCount = 4;
    // How long the passed badge shows before the next practice task comes.
    static constexpr std::chrono::milliseconds passedBadgeDuration{1200};
    // What the rewrite task shows selected.
    static const QString rewriteSample;

    WizardModel(Clock& clock, bool hasAccessibility, QObject* parent = nullptr);
    ~WizardModel() override;

    int currentStep() const { return m_currentStep; }
    bool hasMicPermission() const { return m_hasMicPermission; }
    void setHasMicPermission(bool value);
    // Takes the answer to a request for the microphone when it comes: it belongs to the wizard,
    // also when the step that asked has gone meanwhile. A request that failed counts as refused.
    QCoro::Task<void> takeMicPermissionAnswer(QCoro::Task<bool> answer);
    bool hasAccessibility() const { return m_hasAccessibility; }
    void setHasAccessibility(bool value);

    // Device check: 0 microphone test, 1 shortcut test; moves to 1 once and never back.
    int setupSubstep() const { return m_setupSubstep; }
    void showShortcutTest();
    bool micChecked() const { return m_micChecked; }
    // Latches: once heard, the microphone stays checked.
    void markMicChecked();
    // The user went on from the microphone test with no microphone connected: the device check
    // does not wait for it. Latches too.
    bool micSkipped() const { return m_micSkipped; }
    void skipMicCheck();
    bool hotkeyChecked() const { return m_hotkeyChecked; }
    void setHotkeyChecked(bool value);

    // Practice tasks: page 0 to 3, 4 once all are done.
    int examSubstep() const { return m_examSubstep; }
    bool didTranscribe() const { return m_didTranscribe; }
    bool didTranslate() const { return m_didTranslate; }
    bool didRewrite() const { return m_didRewrite; }
    bool didChat() const { return m_didChat; }
    bool examAllDone() const;
    int tasksDone() const;
    // The passed badge is showing.
    bool justCompleted() const { return m_justCompleted; }
    // What the user typed in the practice text area; cleared on every pass.
    QString examScratch() const { return m_examScratch; }
    void setExamScratch(const QString& value);

    // The navigation bar.
    bool showsBack() const;
    bool showsNext() const;
    bool nextEnabled() const;
    QString nextButtonLabel() const;
    // Back and Next change the step and nothing else.
    void goBack();
    void goNext();

    // "kova.flowCompleted": passes the task on screen when the run was in its mode.
    void onExamCompleted(RecordingMode mode);
    // "kova.chatOpened": passes the chat task while it is on screen.
    void onChatOpened();

Q_SIGNALS:
    // After any change of the fields above.
    void changed();
    void currentStepChanged(int step);
    void setupSubstepChanged(int substep);
    void examSubstepChanged(int substep);
    void examScratchChanged(const QString& text);

private:
    void advanceAfterFlash();
    void setJustCompleted(bool value);

    Clock& m_clock;
    int m_currentStep = 0;
    bool m_hasMicPermission = false;
    bool m_hasAccessibility = false;
    int m_setupSubstep = 0;
    bool m_micChecked = false;
    bool m_micSkipped = false;
    bool m_hotkeyChecked = false;
    bool m_didTranscribe = false;
    bool m_didTranslate = false;
    bool m_didRewrite = false;
    bool m_didChat = false;
    int m_examSubstep = 0;
    bool m_justCompleted = false;
    QString m_examScratch;
    // The pending advance after a pass; it goes with the wizard.
    std::unique_ptr<Timer> m_advanceTimer;
};
