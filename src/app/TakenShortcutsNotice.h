#pragma once

#include "foundation/ShortcutConfig.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

class AlertPresenter;
class HotkeyManager;
class Settings;

// Tells the user, in an alert, of the shortcuts that do nothing because another program holds
// their key combination: each once per run, when it is first found taken (at the start, or after a
// change), so a key that does nothing is never left unexplained. The setup wizard's shortcut test
// tells it itself, so nothing is told before setup is complete. Told shortcuts that the program
// takes back later (HotkeyManager) need nothing more: the settings follow by themselves.
class TakenShortcutsNotice : public QObject {
    Q_OBJECT
public:
    TakenShortcutsNotice(Settings& settings, HotkeyManager& hotkeys, AlertPresenter& alerts,
                         QObject* parent = nullptr);

    // Looks at the shortcuts now and shows the alert for those taken and not told yet; returns at
    // once. Runs again by itself whenever the set of taken shortcuts changes.
    void check();

Q_SIGNALS:
    // The user asked to choose other shortcuts in the settings.
    void shortcutSettingsRequested();

private:
    QCoro::Task<void> tell(QStringList lines);

    Settings& m_settings;
    HotkeyManager& m_hotkeys;
    AlertPresenter& m_alerts;
    QList<ShortcutConfig> m_told;
};
