/*
 * Warns, once setup is done, about configured shortcuts that take a key an input method or
 * terminals use, and tells each such key only once. check() reloads the clash data and collects
 * the clashes not yet told, each with a free replacement where one is found. It records them in
 * the user defaults as told and then starts tell() without waiting. tell() builds a warning alert
 * that groups input-method lines and terminal lines. On the answer, it applies the suggestions or
 * asks for the shortcut settings.
 */
#include "app/InputMethodKeysNotice.h"

#include "foundation/L10n.h"
#include "foundation/Settings.h"
#include "platform/AlertPresenter.h"
#include "platform/GuardedTask.h"
#include "platform/Logging.h"
#include "platform/UserDefaults.h"

#include <QStringList>

const QString InputMethodKeysNotice::toldKey = QStringLiteral("input_method_keys_told");

namespace {

// The mark is the input method's name, or the terminal mark, followed by the key code and the
// modifiers, separated by spaces. The same key under another input method, or another key,
// therefore makes a new mark and is told again.
QString mark(const QString& inputMethod, const ShortcutConfig& shortcut)
{
    return QStringLiteral("%1 %2 %3").arg(inputMethod).arg(shortcut.keyCode).arg(shortcut.modifiers);
}

// The mark of a terminal's key; no input method is called that.
const QString kTerminal = QStringLiteral("terminal");

} // namespace

InputMethodKeysNotice::InputMethodKeysNotice(Settings& settings, UserDefaults& defaults,
                                             ShortcutClashes& clashes, AlertPresenter& alerts,
                                             QObject* parent)
    : QObject(parent), m_settings(settings), m_defaults(defaults), m_clashes(clashes), m_alerts(alerts)
{}

void InputMethodKeysNotice::check()
{
    if (!m_settings.hasCompletedSetup())
        return;
    m_clashes.reload();
    // The marks already warned about, read under toldKey. The list grows during this pass and is
    // written back only when something new is told.
    QStringList told = m_defaults.value(toldKey).toStringList();
    const Settings::ShortcutSet current = ShortcutClashes::current(m_settings);
    Settings::ShortcutSet free = current;
    QList<Clash> clashes;
    for (const Settings::ShortcutField& field : Settings::shortcutFields) {
        const ShortcutConfig shortcut = current.*field.slot;
        const auto inputMethod = m_clashes.inputMethodClash(shortcut);
        // An input-method clash wins: the terminal key is looked up only when no input method
        // claims the shortcut, so each shortcut yields at most one clash.
        const auto terminalKey = inputMethod ? std::nullopt : m_clashes.terminalKey(shortcut);
        if (!inputMethod && !terminalKey)
            continue;
        const QString toldMark = mark(inputMethod ? inputMethod->inputMethod : kTerminal, shortcut);
        // The mark is added before any suggestion is sought, so a later field with the same
        // shortcut in this same pass is skipped as already told.
        if (told.contains(toldMark))
            continue;
        told << toldMark;
        // Each suggestion keeps clear of the ones before it.
        const auto replacement = m_clashes.freeShortcut(field.slot, free, m_settings.keyboardType());
        // When no free shortcut is found, free keeps the field's current key, and the clash is
        // still told without a suggestion.
        if (replacement)
            free.*field.slot = *replacement;
        clashes << Clash{&field, shortcut, inputMethod, terminalKey.value_or(QString()), replacement};
    }
    // Nothing is written to the defaults when every clash found was already told.
    if (clashes.isEmpty())
        return;
    // Told once, whatever the answer (or none, when the program ends with the alert open).
    m_defaults.setValue(toldKey, told);
    qCInfo(lcKeys, "%lld shortcut(s) take a key of the input method or of terminals; telling the user",
           qlonglong(clashes.size()));
    // check() returns without waiting for the user's answer.
    detach(tell(clashes), lcKeys, "Telling about the input method's keys");
}

QCoro::Task<void> InputMethodKeysNotice::tell(QList<Clash> clashes)
{
    QStringList inputMethodLines, terminalLines;
    bool suggested = false;
    for (const Clash& clash : std::as_const(clashes)) {
        // "AI Rewrite: Ctrl + Space (fcitx5, switching input methods). Suggested: Ctrl + Alt + Space",
        // "AI Chat: Ctrl + M (Enter). Suggested: Ctrl + Alt + M"
        const QString keys = m_settings.shortcutText(clash.shortcut);
        QString line =
            loc(QString::fromLatin1(clash.field->name)) + QStringLiteral(": ") +
            (clash.inputMethod ? ShortcutClashes::describe(*clash.inputMethod, keys)
                               : keys + QStringLiteral(" (") + clash.terminalKey + QLatin1Char(')'));
        if (clash.replacement) {
            line += QStringLiteral(". ") + loc(QStringLiteral("Suggested:")) + QLatin1Char(' ') +
                    m_settings.shortcutText(*clash.replacement);
            suggested = true;
        }
        (clash.inputMethod ? inputMethodLines : terminalLines) << line;
    }
    // There is one paragraph for each kind of clash present, followed by a closing line. The title
    // speaks of other programs whenever any terminal line exists.
    QStringList paragraphs;
    if (!inputMethodLines.isEmpty())
        paragraphs << loc(QStringLiteral(
                          "While Talvori runs it takes the keys of its shortcuts for itself, so "
                          "your input method no longer gets these keys:")) +
                          QStringLiteral("\n\n") + inputMethodLines.join(QLatin1Char('\n'));
    if (!terminalLines.isEmpty())
        paragraphs << loc(QStringLiteral("In your keyboard layout these shortcuts are keys that terminals "
                                         "read as keys of their own, and terminals no longer get them while "
                                         "Talvori runs:")) +
                          QStringLiteral("\n\n") + terminalLines.join(QLatin1Char('\n'));
    paragraphs << loc(QStringLiteral("Your shortcuts stay as they are unless you change them."));
    AlertRequest request;
    request.style = AlertRequest::Style::Warning;
    request.title = terminalLines.isEmpty() ? loc(QStringLiteral("Shortcuts and your input method"))
                                            : loc(QStringLiteral("Shortcuts that other programs need"));
    request.text = paragraphs.join(QStringLiteral("\n\n"));
    const QString useSuggested = loc(QStringLiteral("Use the Suggested Shortcuts"));
    const QString openSettings = loc(QStringLiteral("Open Shortcut Settings"));
    const QString keep = loc(QStringLiteral("Keep My Shortcuts"));
    // The button for the suggested shortcuts appears only when at least one clash got a
    // replacement.
    request.buttons =
        suggested ? QStringList{useSuggested, openSettings, keep} : QStringList{openSettings, keep};

    // The answer is used as an index into request.buttons, and value() gives an empty string
    // outside the list. An answer that matches no button text leaves the settings untouched and
    // emits nothing.
    const int answer = co_await whileAlive(this, m_alerts.present(request));
    const QString chosen = request.buttons.value(answer);
    if (chosen == useSuggested)
        useSuggestedShortcuts(clashes);
    else if (chosen == openSettings)
        Q_EMIT shortcutSettingsRequested();
}

void InputMethodKeysNotice::useSuggestedShortcuts(const QList<Clash>& clashes)
{
    // Each replacement goes through the field's setter, reached by member pointer. The getter is
    // compared with the shortcut that was told.
    for (const Clash& clash : clashes) {
        // Only what is still as it was told: the user may have changed it meanwhile.
        if (!clash.replacement || (m_settings.*clash.field->get)() != clash.shortcut)
            continue;
        (m_settings.*clash.field->set)(*clash.replacement);
    }
}
