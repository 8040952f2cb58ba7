/*
 * Decides whether a shortcut takes a key that is already in use elsewhere, and picks replacements
 * that take none. The input method's chords are read through InputMethodKeys on first use and then
 * cached until reload(). inputMethodClash() and terminalKey() each test one kind of clash, and
 * takesUsedKey() combines them. defaults() adjusts a keyboard type's default set slot by slot.
 * freeShortcut() also skips keys that HotkeyManager reports as held by another program. note()
 * turns the first clash it finds into a message for the user.
 */
#include "foundation/ShortcutClashes.h"

#include "foundation/HotkeyManager.h"
#include "foundation/L10n.h"
#include "platform/HotKeyRegistry.h"
#include "platform/KeyEvent.h"

#include <QHash>

namespace {

// These are key codes that usKeyName in ShortcutConfig.cpp names ', / and . on a US keyboard; each
// is offered with Control + Alt as a fallback.
constexpr quint32 kApostrophe = 39, kSlash = 44, kPeriod = 47;

// Slots are told apart by comparing member pointers, so a slot never clashes with its own value.
// For example, trying Ctrl + Alt + / for translate while chat already holds Ctrl + Alt + / returns
// true.
bool heldByAnotherSlot(ShortcutClashes::Slot slot, const Settings::ShortcutSet& set,
                       const ShortcutConfig& candidate)
{
    for (const Settings::ShortcutField& other : Settings::shortcutFields)
        if (other.slot != slot && set.*other.slot == candidate)
            return true;
    return false;
}

} // namespace

Settings::ShortcutSet ShortcutClashes::current(const Settings& settings)
{
    return {settings.transcribeShortcut(), settings.translateShortcut(), settings.aiRewriteShortcut(),
            settings.chatShortcut()};
}

ShortcutClashes::ShortcutClashes(InputMethodKeys& inputMethod, HotkeyManager& hotkeys,
                                 const KeyboardLayout* layout)
    : m_inputMethod(inputMethod), m_hotkeys(hotkeys), m_layout(layout)
{}

void ShortcutClashes::reload()
{
    // m_read is raised even when read() returns none, so a session without an input method is not
    // asked again until reload().
    m_keys = m_inputMethod.read();
    m_read = true;
}

const std::optional<InputMethodKeys::Keys>& ShortcutClashes::inputMethodKeys()
{
    if (!m_read)
        reload();
    return m_keys;
}

std::optional<ShortcutClashes::InputMethodClash>
ShortcutClashes::inputMethodClash(const ShortcutConfig& shortcut)
{
    // Only a system-wide hot key keeps its key from the focused window, and so from the input method.
    if (!HotkeyManager::isRegisteredHotKey(shortcut))
        return std::nullopt;
    const auto& keys = inputMethodKeys();
    if (!keys)
        return std::nullopt;
    // The chords hold modifiers as a registry mask, so the shortcut's flags are converted before
    // comparing. Key code and the whole mask must both match: a Ctrl + Space chord does not match
    // Ctrl + Shift + Space.
    const quint32 mask = HotKeyRegistry::maskFromModifierFlags(shortcut.modifiers);
    for (const InputMethodKeys::Chord& chord : keys->chords)
        if (chord.keyCode == shortcut.keyCode && chord.modifiers == mask)
            return InputMethodClash{keys->inputMethod, chord.purpose};
    return std::nullopt;
}

bool ShortcutClashes::isTaken(const ShortcutConfig& shortcut) const
{
    return m_hotkeys.isTaken(shortcut);
}

std::optional<QString> ShortcutClashes::terminalKey(const ShortcutConfig& shortcut) const
{
    // Terminals read Control and a character as the control code of that character; these five
    // are keys of their own there, used all the time.
    static const QHash<QString, QString> keys{
        {QStringLiteral("M"), QStringLiteral("Enter")},     {QStringLiteral("J"), QStringLiteral("Enter")},
        {QStringLiteral("H"), QStringLiteral("Backspace")}, {QStringLiteral("I"), QStringLiteral("Tab")},
        {QStringLiteral("["), QStringLiteral("Escape")},
    };
    // Only a Control-only combination counts, so Ctrl + Alt + M passes here.
    if (!HotkeyManager::isRegisteredHotKey(shortcut) || shortcut.modifiers != ShortcutConfig::controlMask)
        return std::nullopt;
    // The lookup uses the key's name in the active layout, not its US name.
    const auto it = keys.constFind(ShortcutConfig::keyName(shortcut.keyCode, m_layout));
    if (it == keys.constEnd())
        return std::nullopt;
    return *it;
}

bool ShortcutClashes::takesUsedKey(const ShortcutConfig& shortcut)
{
    // HotkeyManager is not consulted here, so defaults() depends only on the input method's keys
    // and the layout, not on what other programs hold.
    return inputMethodClash(shortcut) || terminalKey(shortcut);
}

QList<ShortcutConfig> ShortcutClashes::alternatives(Slot slot, Settings::KeyboardType type)
{
    QList<ShortcutConfig> list;
    // This is the slot's plain default for the type. For example, Ctrl + Space yields Ctrl + Alt +
    // Space first, then Ctrl + Alt with ', / and ., in that order.
    const ShortcutConfig fallback = Settings::defaultShortcuts(type).*slot;
    // The same key with Alt added is the easiest to remember; Control + Alt is left alone by the
    // desktops' own keys and by fcitx5's and IBus's defaults. Shift is not added: fcitx5 takes a
    // Control + Shift released with nothing pressed in between (as it sees it, our key being ours)
    // for its key to move to the next input method.
    if (HotkeyManager::isRegisteredHotKey(fallback))
        list << ShortcutConfig{fallback.keyCode, fallback.modifiers | ShortcutConfig::optionMask, false,
                               false};
    const quint32 controlAlt = ShortcutConfig::controlMask | ShortcutConfig::optionMask;
    for (quint32 key : {kApostrophe, kSlash, kPeriod})
        list << ShortcutConfig{key, controlAlt, false, false};
    return list;
}

Settings::ShortcutSet ShortcutClashes::defaults(Settings::KeyboardType type)
{
    Settings::ShortcutSet set = Settings::defaultShortcuts(type);
    // Slots are handled in ShortcutSet order and the set is changed in place. A later slot's
    // heldByAnotherSlot check therefore sees earlier replacements, and two clashing slots cannot
    // land on the same alternative. A slot with no fitting alternative keeps its clashing default.
    for (const Settings::ShortcutField& field : Settings::shortcutFields) {
        const Slot slot = field.slot;
        if (!takesUsedKey(set.*slot))
            continue;
        for (const ShortcutConfig& candidate : alternatives(slot, type)) {
            if (!takesUsedKey(candidate) && !heldByAnotherSlot(slot, set, candidate)) {
                set.*slot = candidate;
                break;
            }
        }
    }
    return set;
}

std::optional<ShortcutConfig> ShortcutClashes::freeShortcut(Slot slot, const Settings::ShortcutSet& current,
                                                            Settings::KeyboardType type)
{
    // The adjusted default comes first, so a slot goes back to it whenever it is free. A candidate
    // equal to the slot's current value is skipped because the result must differ from it.
    QList<ShortcutConfig> candidates{defaults(type).*slot};
    candidates << alternatives(slot, type);
    for (const ShortcutConfig& candidate : std::as_const(candidates)) {
        if (candidate == current.*slot || takesUsedKey(candidate) ||
            heldByAnotherSlot(slot, current, candidate) || isTaken(candidate))
            continue;
        return candidate;
    }
    return std::nullopt;
}

QString ShortcutClashes::describe(const InputMethodClash& clash, const QString& keys)
{
    QString use;
    // Each purpose maps to a text passed through loc(), so the wording in parentheses follows the
    // user's language.
    switch (clash.purpose) {
    case InputMethodKeys::Purpose::switchInputMethod:
        use = loc(QStringLiteral("switching input methods"));
        break;
    case InputMethodKeys::Purpose::clipboard:
        use = loc(QStringLiteral("clipboard"));
        break;
    case InputMethodKeys::Purpose::other:
        use = loc(QStringLiteral("a function of its own"));
        break;
    }
    return keys + QStringLiteral(" (") + clash.inputMethod + QStringLiteral(", ") + use + QLatin1Char(')');
}

std::optional<ShortcutClashes::Note> ShortcutClashes::note(const ShortcutConfig& shortcut)
{
    // A held shortcut is checked first because it does nothing at all. Only one note is returned,
    // even when the shortcut also takes an input method or terminal key.
    const QString keys = shortcut.displayString(m_layout);
    if (isTaken(shortcut))
        return Note{loc(QStringLiteral("Another program already uses this key combination, so this shortcut "
                                       "does nothing:")) +
                        QLatin1Char(' ') + keys,
                    true};
    // This note is not a warning: the shortcut works, but the input method loses the key.
    if (const auto clash = inputMethodClash(shortcut))
        return Note{
            loc(QStringLiteral("Your input method uses this key too, and does not get it while Talvori "
                               "runs:")) +
                QLatin1Char(' ') + describe(*clash, keys),
            false};
    // The note names the key a terminal reads, for example "Enter" for Ctrl + M.
    if (const auto key = terminalKey(shortcut))
        // "... while Talvori runs: Ctrl + M (Enter)"
        return Note{
            loc(QStringLiteral("Terminals read this key combination as a key of their own, and do not "
                               "get it while Talvori runs:")) +
                QLatin1Char(' ') + keys + QStringLiteral(" (") + *key + QLatin1Char(')'),
            false};
    return std::nullopt;
}
