#pragma once

#include <QWidget>
#include <chrono>
#include <memory>

class PermissionStateRow;
class Timer;
class WizardModel;
struct WizardContext;
namespace QCoro {
template <typename T> class Task;
}

// The wizard's first step: why the program needs the microphone and Accessibility, the state of
// each with a button that asks for a missing one, kept current by reading both once a second
// while the step is on screen. The step informs; it never holds the user back.
class PermissionsStep : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds pollInterval{1000};

    PermissionsStep(WizardModel& model, const WizardContext& context, QWidget* parent = nullptr);
    ~PermissionsStep() override;

    PermissionStateRow* microphoneRow() const { return m_microphoneRow; }
    PermissionStateRow* accessibilityRow() const { return m_accessibilityRow; }
    bool isPolling() const { return m_poll != nullptr; }

    // Starts (or restarts) the poll.
    void startPermissionPolling();
    void stopPermissionPolling();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void requestMicrophone();
    // Brings the wizard's window back to the front once the model has the answer.
    QCoro::Task<void> askForMicrophone();

    WizardModel& m_model;
    const WizardContext& m_context;
    PermissionStateRow* m_microphoneRow;
    PermissionStateRow* m_accessibilityRow;
    std::unique_ptr<Timer> m_poll;
};
