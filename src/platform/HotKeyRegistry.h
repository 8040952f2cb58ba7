#pragma once

#include <QObject>
#include <memory>

// One system-wide key combination. It is registered while it exists and is not paused; dropping
// it unregisters it.
class HotKey : public QObject {
    Q_OBJECT
public:
    quint32 keyCode() const { return m_keyCode; }
    quint32 modifiers() const { return m_modifiers; }

    // Paused: unregistered from the system, and silent; unpaused: registered again.
    virtual void setPaused(bool paused) = 0;
    virtual bool isPaused() const = 0;
    // False when the system refused the combination (another program holds it, or the key does
    // not exist on this keyboard); such a hot key simply never fires.
    virtual bool isRegistered() const = 0;
    // Asks the system again for a refused combination (the program that held it may have let it
    // go); true when it is registered now. Nothing changes for a registered or paused hot key.
    virtual bool registerAgain() = 0;

Q_SIGNALS:
    // The combination went down: once for a held key, whatever its auto-repeat does.
    void pressed();
    // Its key came up after a press.
    void released();

protected:
    HotKey(quint32 keyCode, quint32 modifiers) : m_keyCode(keyCode), m_modifiers(modifiers) {}

private:
    quint32 m_keyCode;
    quint32 m_modifiers;
};

// Registers key combinations (a key-model key code and modifier mask) system-wide, each handing
// back its presses and releases as the signals of its HotKey. While one is held, the chords this
// program posts still reach the focused window (a shortcut copies the selection at its press), and
// the key's auto-repeat reaches no window.
class HotKeyRegistry {
public:
    virtual ~HotKeyRegistry() = default;

    virtual std::unique_ptr<HotKey> registerHotKey(quint32 keyCode, quint32 modifiers) = 0;

    // Whether another program holds the combination now, so that registering it would be
    // refused. A combination this program holds is not held elsewhere.
    virtual bool isHeldElsewhere(quint32 keyCode, quint32 modifiers) = 0;

    // The part of a modifier-flags word a hot key can carry: Command, Shift, Option and Control;
    // Caps Lock and Fn have no place in it.
    static quint32 maskFromModifierFlags(quint32 flags)
    {
        return flags & (0x20000 | 0x40000 | 0x80000 | 0x100000);
    }
};
