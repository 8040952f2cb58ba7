#pragma once

#include <QMetaType>
#include <QtGlobal>

// The program's key model: virtual key codes and modifier-flag bits, the form shortcuts are
// stored in whatever the keyboard layout.
namespace KeyModel {
constexpr quint32 shiftFlag = 0x20000;
constexpr quint32 controlFlag = 0x40000;
constexpr quint32 optionFlag = 0x80000;
constexpr quint32 commandFlag = 0x100000;
constexpr quint32 capsLockFlag = 0x10000;
constexpr quint32 fnFlag = 0x800000;
// The device-independent part of a flags word.
constexpr quint32 deviceIndependentMask = 0xffff0000;

constexpr quint32 keyRightCommand = 54;
constexpr quint32 keyCommand = 55;
constexpr quint32 keyShift = 56;
constexpr quint32 keyCapsLock = 57;
constexpr quint32 keyOption = 58;
constexpr quint32 keyControl = 59;
constexpr quint32 keyRightShift = 60;
constexpr quint32 keyRightOption = 61;
constexpr quint32 keyRightControl = 62;
constexpr quint32 keyFn = 63;
constexpr quint32 keySpace = 49;
constexpr quint32 keySemicolon = 41;
constexpr quint32 keyV = 9;
constexpr quint32 keyC = 8;

// Key codes 54 to 63 are the modifier keys.
constexpr bool isModifierKey(quint32 keyCode)
{
    return keyCode >= 54 && keyCode <= 63;
}

// The flag that shows a modifier key held; 0 for any other key.
constexpr quint32 flagForModifierKey(quint32 keyCode)
{
    switch (keyCode) {
    case 54:
    case 55:
        return commandFlag;
    case 56:
    case 60:
        return shiftFlag;
    case 57:
        return capsLockFlag;
    case 58:
    case 61:
        return optionFlag;
    case 59:
    case 62:
        return controlFlag;
    case 63:
        return fnFlag;
    default:
        return 0;
    }
}
} // namespace KeyModel

// One key event in the key model. A flags-changed event is sent when a modifier key goes down or
// comes up (Caps Lock: once per press); modifierFlags is the state after the event.
struct KeyEvent {
    enum class Type { keyDown, flagsChanged };
    Type type = Type::keyDown;
    quint32 keyCode = 0;
    quint32 modifierFlags = 0;
    bool isRepeat = false;
};

Q_DECLARE_METATYPE(KeyEvent)
