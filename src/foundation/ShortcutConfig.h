#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <optional>

class KeyboardLayout;

// One global shortcut in the program's own key model: a virtual key code (US layout positions)
// and the modifier-flag bits that must be held. A modifier tap is one modifier key pressed and
// released alone; its keyCode is that modifier key's code (54 to 63) and its modifiers are 0.
struct ShortcutConfig {
    // Modifier-flag bits.
    static constexpr quint32 shiftMask = 0x20000;
    static constexpr quint32 controlMask = 0x40000;
    static constexpr quint32 optionMask = 0x80000;
    static constexpr quint32 commandMask = 0x100000;
    static constexpr quint32 fnMask = 0x800000;

    // Virtual key codes of the modifier keys.
    static constexpr quint32 rightCommandKey = 54;
    static constexpr quint32 commandKey = 55;
    static constexpr quint32 shiftKey = 56;
    static constexpr quint32 capsLockKey = 57;
    static constexpr quint32 optionKey = 58;
    static constexpr quint32 controlKey = 59;
    static constexpr quint32 rightShiftKey = 60;
    static constexpr quint32 rightOptionKey = 61;
    static constexpr quint32 rightControlKey = 62;
    static constexpr quint32 fnKey = 63;

    quint32 keyCode = 0;
    quint32 modifiers = 0;
    bool isModifierTap = false;
    bool isPushToTalk = false;

    bool operator==(const ShortcutConfig&) const = default;

    // How the shortcut is shown everywhere: "Fn", "按住 Fn", "Ctrl + Space", "Shift + Super + Return";
    // a modifier key as the key of a combination by its name ("Ctrl + Shift"). A character key is
    // named by what it types in `layout` ("Ctrl + M" for the ";" position on a French layout);
    // without a layout, or where the key types nothing there, as on a US keyboard.
    QString displayString(const KeyboardLayout* layout = nullptr) const;

    // The name of a non-modifier key ("A", "Space", ";"), or "Key" and the code for any other; a
    // character key by what it types in `layout` when it types something there.
    static QString keyName(quint32 keyCode, const KeyboardLayout* layout = nullptr);
    // The name of a modifier key ("Super", "Shift", "Caps Lock", "Alt", "Ctrl", "Fn"): as a PC keyboard
    // labels them, else "?".
    static QString modifierSymbol(quint32 keyCode);
    // The key codes 54 to 63: the modifier keys.
    static bool isModifierKeyCode(quint32 keyCode);

    // JSON form {"keyCode", "modifiers", "isModifierTap", "isPushToTalk"}. Decoding requires the
    // first three with their exact types; "isPushToTalk" may be absent or null (false).
    QJsonObject toJson() const;
    static std::optional<ShortcutConfig> fromJson(const QJsonObject& object);
    QByteArray toJsonData() const;
    static std::optional<ShortcutConfig> fromJsonData(const QByteArray& data);
};

Q_DECLARE_METATYPE(ShortcutConfig)
