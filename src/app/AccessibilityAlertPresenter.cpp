/*
 * Shows a warning alert about missing Accessibility trust, at most once per throttle interval, and
 * opens the Accessibility settings when the desktop has that page and the first button is chosen.
 * present() compares the monotonic clock with the time of the last alert. It builds the request
 * according to whether the settings opener can open the pane, awaits the answer and then calls
 * openSettings().
 */
#include "app/AccessibilityAlertPresenter.h"

#include "foundation/L10n.h"
#include "platform/AlertPresenter.h"
#include "platform/Clock.h"
#include "platform/GuardedTask.h"
#include "platform/SystemSettingsOpener.h"

AccessibilityAlertPresenter::AccessibilityAlertPresenter(Clock& clock, AlertPresenter& alerts,
                                                         SystemSettingsOpener& settingsOpener,
                                                         QObject* parent)
    : QObject(parent), m_clock(clock), m_alerts(alerts), m_settingsOpener(settingsOpener)
{}

QCoro::Task<void> AccessibilityAlertPresenter::present()
{
    const qint64 now = m_clock.monotonicMs();
    // With the 8000 ms interval, an alert shown at 1000 ms blocks a call at 9000 ms (difference
    // 8000, not above the interval) and admits one at 9001 ms.
    if (m_lastShownMs && now - *m_lastShownMs <= throttleInterval.count())
        co_return;
    // Counted from the moment it is shown, not from its answer.
    m_lastShownMs = now;

    AlertRequest request;
    request.style = AlertRequest::Style::Warning;
    request.title = loc(QStringLiteral("需要无障碍权限"));
    // Asked as the alert is shown: an alert without a page to open offers no button for it, and
    // says what decides it on X11 instead.
    const bool canOpen = m_settingsOpener.canOpen(SystemSettingsOpener::Pane::accessibility);
    if (canOpen) {
        request.text = loc(QStringLiteral("声笺 需要无障碍访问权限，才能把识别后的文字粘贴到你正在使用的 app "
                                          "里。点下方按钮在系统设置里启用它。"));
        request.buttons = {loc(QStringLiteral("打开系统设置")), loc(QStringLiteral("稍后再说"))};
    } else {
        request.text =
            loc(QStringLiteral("Text insertion needs the display's XTEST and XInput 2 extensions; no "
                               "desktop setting turns them on. Where they are missing, start an X11 "
                               "session that offers both."));
        request.buttons = {loc(QStringLiteral("OK"))};
    }
    request.floating = true;

    // The answer is compared with 0, the first button, which in the two-button form is the one
    // that opens the settings; canOpen keeps the lone OK button from opening them.
    const int answer = co_await whileAlive(this, m_alerts.present(request));
    if (canOpen && answer == 0)
        openSettings();
}

void AccessibilityAlertPresenter::openSettings()
{
    m_settingsOpener.open(SystemSettingsOpener::Pane::accessibility);
}
