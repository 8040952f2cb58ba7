/*
 * Watches the hotkey manager's set of taken shortcuts and, once setup is complete, gathers every
 * configured shortcut that another program holds and that has not been reported yet into one
 * warning alert. check() builds the lines at once and hands them to tell(), a detached task that
 * waits for the alert's answer and emits shortcutSettingsRequested when the user picks the
 * choose-another button. m_told only grows, so a shortcut is reported at most once for the life of
 * this object, even when it is freed and taken again.
 */
#include "app/TakenShortcutsNotice.h"

#include "foundation/HotkeyManager.h"
#include "foundation/L10n.h"
#include "foundation/Settings.h"
#include "platform/AlertPresenter.h"
#include "platform/GuardedTask.h"
#include "platform/Logging.h"

#include <QStringList>

TakenShortcutsNotice::TakenShortcutsNotice(Settings& settings, HotkeyManager& hotkeys, AlertPresenter& alerts,
                                           QObject* parent)
    : QObject(parent), m_settings(settings), m_hotkeys(hotkeys), m_alerts(alerts)
{
    connect(&m_hotkeys, &HotkeyManager::takenShortcutsChanged, this, &TakenShortcutsNotice::check);
}

void TakenShortcutsNotice::check()
{
    if (!m_settings.hasCompletedSetup())
        return;
    QStringList lines;
    for (const Settings::ShortcutField& field : Settings::shortcutFields) {
        const ShortcutConfig shortcut = (m_settings.*field.get)();
        // m_told holds ShortcutConfig values, so two fields set to the same combination yield one
        // line only.
        if (!m_hotkeys.isTaken(shortcut) || m_told.contains(shortcut))
            continue;
        // Marked before the alert shows, so a further change while the alert is open does not
        // report it again.
        m_told << shortcut;
        // "AI Chat: Ctrl + ;"
        lines << loc(QString::fromLatin1(field.name)) + QStringLiteral(": ") +
                     m_settings.shortcutText(shortcut);
    }
    if (lines.isEmpty())
        return;
    qCInfo(lcKeys, "%lld shortcut(s) held by another program; telling the user", qlonglong(lines.size()));
    detach(tell(lines), lcKeys, "Telling about shortcuts another program holds");
}

QCoro::Task<void> TakenShortcutsNotice::tell(QStringList lines)
{
    AlertRequest request;
    request.style = AlertRequest::Style::Warning;
    request.title = loc(QStringLiteral("A shortcut does nothing"));
    request.text =
        loc(QStringLiteral("Another program already uses the key combination of these shortcuts, so "
                           "they do nothing for now:")) +
        QStringLiteral("\n\n") + lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n") +
        loc(QStringLiteral("Once that program lets go of the keys (when it quits), press the "
                           "shortcut: Talvori takes the keys back, and the shortcut works from the "
                           "next press on. Or choose another shortcut in the settings."));
    const QString chooseAnother = loc(QStringLiteral("Choose Other Shortcuts"));
    const QString ok = loc(QStringLiteral("OK"));
    request.buttons = {ok, chooseAnother};
    const int answer = co_await whileAlive(this, m_alerts.present(request));
    // The answer is matched by the button's text rather than its index.
    if (request.buttons.value(answer) == chooseAnother)
        Q_EMIT shortcutSettingsRequested();
}
