#pragma once

#include "foundation/RecordingMode.h"
#include "wizard/FlowStep.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class ProgressCapsules;
class Settings;
class WizardModel;
struct WizardContext;

// The wizard's third step: four practice tasks, one at a time under four capsules, that the user
// passes by running the program's real flows: a transcription, a translation, an AI rewrite and
// opening the chat. The step listens to the program's reports of those only while it is on
// screen; a report that arrives while the user is elsewhere is lost, not kept for later.
class PracticeStep : public QWidget {
    Q_OBJECT
public:
    PracticeStep(WizardModel& model, const WizardContext& context, QWidget* parent = nullptr);
    ~PracticeStep() override;

    ProgressCapsules* capsules() const { return m_capsules; }
    // A PracticeTaskPage, or the PracticeAllDonePage once all four are done.
    QWidget* page() const { return m_page; }
    bool isListening() const { return m_listening; }
    // The program's reports, handed on to the model while the step listens.
    void onFlowCompleted(RecordingMode mode);
    void onChatOpened();

    // What task 0 to 3 shows to do, with the user's own shortcuts as they are now. A key step is a
    // press of that shortcut, except a push-to-talk transcribe key, which is held ("按住 …") while
    // the user speaks and let go ("松开") to end. Every row ends what it starts: the translate
    // and AI-rewrite recordings by a press of the transcribe shortcut (an AI-rewrite hot key
    // tapped keeps recording until then), and Caps Lock held in a shortcut stays as it was.
    static QList<FlowStep> taskFlow(int task, const Settings& settings);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showPage(int examSubstep);
    QWidget* buildPage(int examSubstep);
    void startListening();
    void stopListening();

    WizardModel& m_model;
    const WizardContext& m_context;
    ProgressCapsules* m_capsules;
    QPointer<QWidget> m_page;
    bool m_listening = false;
};
