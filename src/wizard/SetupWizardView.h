#pragma once

#include "foundation/HotkeyManager.h"
#include "foundation/RecordingMode.h"
#include "wizard/KeyVisual.h"
#include "wizard/WizardContext.h"

#include <QPointer>
#include <QWidget>

class AppState;
class AudioLevelMonitor;
class BlackPillButton;
class QPushButton;
class QScrollArea;
class StepIndicator;
class WizardModel;
struct ShortcutConfig;

// The first-run setup window's content, 520 × 520: a row of step dots, the step on screen
// (permissions, device check, practice tasks, ready) in a scroll area, and a bar with Back and
// Next. It owns the wizard's whole state (WizardModel) and the microphone test's level monitor;
// the steps are built anew each time they come on screen and read and write that state. Nothing
// is kept when the window closes. The ready step's button marks setup as complete and tells
// setupDidComplete(), once.
class SetupWizardView : public QWidget {
    Q_OBJECT
public:
    // `appState`: the program's dictation state; without one (or once it is gone) the shortcut test
    // holds no shortcut off, as there is none to hold.
    SetupWizardView(AppState* appState, WizardContext context, QWidget* parent = nullptr);
    ~SetupWizardView() override;

    static constexpr QSize viewSize{520, 520};

    WizardModel& model() const { return *m_model; }
    AudioLevelMonitor& levelMonitor() const { return *m_monitor; }
    StepIndicator* stepIndicator() const { return m_dots; }
    QScrollArea* scrollArea() const { return m_scroll; }
    // The step on screen: PermissionsStep, DeviceCheckStep, PracticeStep or ReadyStep.
    QWidget* stepContent() const { return m_step; }
    QPushButton* backButton() const { return m_back; }
    BlackPillButton* nextButton() const { return m_next; }

    // The program's reports of finished flows ("kova.flowCompleted") and of an opened chat
    // ("kova.chatOpened"), connected by whoever builds the wizard; the practice step takes them
    // while it is on screen.
    void onFlowCompleted(RecordingMode mode);
    void onChatOpened();

    // The label of a modifier key's cap ("Caps" for Caps Lock), "?" for any other key.
    static QString shortKeyLabel(quint32 keyCode);
    // What a practice task's key step shows for a shortcut: one cap for a tap, else the first of
    // Fn, Ctrl, Alt, Super, Shift that it holds with its key, or the key alone; a character key as
    // it types in `layout`.
    static KeyVisual keyVisual(const ShortcutConfig& shortcut, const KeyboardLayout* layout = nullptr);

Q_SIGNALS:
    // The user finished the wizard; setup is stored as complete. Whoever shows the wizard closes
    // it: nothing of this view is touched after this signal.
    void setupDidComplete();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showStep(int step);
    void refreshNavigation();
    void checkMicPermission();
    void finish();
    HotkeyManager::Pause pauseShortcuts();

    QPointer<AppState> m_appState;
    WizardContext m_context;
    bool m_finished = false;
    bool m_shown = false;

    WizardModel* m_model;
    AudioLevelMonitor* m_monitor;
    StepIndicator* m_dots;
    QScrollArea* m_scroll;
    QWidget* m_stepHolder;
    QPointer<QWidget> m_step;
    QWidget* m_navigation;
    QPushButton* m_back;
    BlackPillButton* m_next;
};
