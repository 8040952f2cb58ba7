#pragma once

#include <QCoroTask>
#include <QObject>
#include <chrono>
#include <optional>

class AlertPresenter;
class Clock;
class SystemSettingsOpener;

// Explains, in an alert, that the program lacks Accessibility trust and offers to open the
// settings (where the desktop has none to open, it says what to do instead and offers no button). Several
// failures in a row show one alert: after an alert, further calls within the throttle interval (on the
// monotonic clock, counted from when it was shown) do nothing.
class AccessibilityAlertPresenter : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds throttleInterval{8000};

    AccessibilityAlertPresenter(Clock& clock, AlertPresenter& alerts, SystemSettingsOpener& settingsOpener,
                                QObject* parent = nullptr);

    // Shows the alert unless throttled; resolves once it has been answered.
    QCoro::Task<void> present();
    // Opens the Accessibility page of the desktop's settings.
    void openSettings();

private:
    Clock& m_clock;
    AlertPresenter& m_alerts;
    SystemSettingsOpener& m_settingsOpener;
    std::optional<qint64> m_lastShownMs; // none: never shown in this run
};
