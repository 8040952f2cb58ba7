#pragma once

#include "foundation/Settings.h"
#include "foundation/ShortcutConfig.h"
#include "platform/InputMethodKeys.h"

#include <QList>
#include <QString>
#include <optional>

class HotkeyManager;
class KeyboardLayout;

// What a shortcut takes from others, and shortcuts that take nothing. A shortcut registered
// system-wide (a key with Control, Shift, Alt or Super) reaches this program alone while it runs:
// when it is a key of the session's input method (fcitx5's Control + Space, which switches it),
// the input method no longer gets that key; when another program holds it already, the shortcut
// does nothing. The default set keeps clear of the input method's keys by moving such a shortcut
// to the same key with Alt added (Control + Alt + Space), or to one of a few Control + Alt keys
// that desktops and input methods leave alone. Control with a key that types M, J, H, I or [ in the
// user's layout is Enter, Backspace, Tab or Escape to a terminal: such a shortcut is told, and the
// default set moves off it the same way (on a French layout the ";" position types M). Main
// thread only.
class ShortcutClashes {
public:
    // One of the four shortcuts of a set (Settings::shortcutFields lists them).
    using Slot = ShortcutConfig Settings::ShortcutSet::*;
    // The set a Settings holds now.
    static Settings::ShortcutSet current(const Settings& settings);

    // Keys are named in `layout` (as on a US keyboard without one).
    ShortcutClashes(InputMethodKeys& inputMethod, HotkeyManager& hotkeys,
                    const KeyboardLayout* layout = nullptr);

    // Reads the input method's keys anew (they may have changed since they were first read).
    void reload();
    // The input method's name and keys as read last (read on first use); none without one.
    const std::optional<InputMethodKeys::Keys>& inputMethodKeys();

    struct InputMethodClash {
        QString inputMethod;
        InputMethodKeys::Purpose purpose;
    };
    // The input method's key the shortcut would take; none when it takes none.
    std::optional<InputMethodClash> inputMethodClash(const ShortcutConfig& shortcut);
    bool isTaken(const ShortcutConfig& shortcut) const;
    // The key a terminal reads the shortcut as ("Enter" for Control and the key that types M in
    // the active layout); none for a shortcut that is no terminal's control key.
    std::optional<QString> terminalKey(const ShortcutConfig& shortcut) const;

    // The default set of a keyboard type, each shortcut that is a key of the input method or a
    // terminal's control key moved to the first alternative that is neither and that no other
    // shortcut of the set has.
    Settings::ShortcutSet defaults(Settings::KeyboardType type);
    // Another shortcut for `slot` of `current` that takes nothing: no key of the input method or
    // of terminals, not held by another program, not another slot's. The slot's default first, then the
    // alternatives; none when every one of them is in use.
    std::optional<ShortcutConfig> freeShortcut(Slot slot, const Settings::ShortcutSet& current,
                                               Settings::KeyboardType type);

    // What the shortcut takes (a key of the input method or of terminals), told as the user reads
    // it; none when it takes nothing. `warning`:
    // it does nothing (another program holds it), rather than taking a key from the input method.
    struct Note {
        QString text;
        bool warning = false;
    };
    std::optional<Note> note(const ShortcutConfig& shortcut);
    // A key and the input method's use of it: "Ctrl + Space (fcitx5, switching input methods)".
    static QString describe(const InputMethodClash& clash, const QString& keys);

private:
    // Shortcuts tried for a slot after its default, in order.
    static QList<ShortcutConfig> alternatives(Slot slot, Settings::KeyboardType type);
    // A key of the input method's or of terminals: a default moves off it.
    bool takesUsedKey(const ShortcutConfig& shortcut);

    InputMethodKeys& m_inputMethod;
    HotkeyManager& m_hotkeys;
    const KeyboardLayout* m_layout;
    bool m_read = false;
    std::optional<InputMethodKeys::Keys> m_keys;
};
