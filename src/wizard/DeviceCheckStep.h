#pragma once

#include "foundation/HotkeyManager.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class AudioLevelMonitor;
class ProgressCapsules;
class WizardModel;
struct WizardContext;

// The wizard's second step: two capsules over either the microphone test or the shortcut test.
// The microphone page comes first; once the user moves on, the step keeps showing the shortcut
// page.
class DeviceCheckStep : public QWidget {
    Q_OBJECT
public:
    DeviceCheckStep(WizardModel& model, AudioLevelMonitor& monitor, const WizardContext& context,
                    std::function<HotkeyManager::Pause()> pauseShortcuts, QWidget* parent = nullptr);

    ProgressCapsules* capsules() const { return m_capsules; }
    // The page on screen: a MicTestPage or a ShortcutTestPage.
    QWidget* page() const { return m_page; }

private:
    void showPage(int substep);

    WizardModel& m_model;
    AudioLevelMonitor& m_monitor;
    const WizardContext& m_context;
    std::function<HotkeyManager::Pause()> m_pauseShortcuts;
    ProgressCapsules* m_capsules;
    QPointer<QWidget> m_page;
};
