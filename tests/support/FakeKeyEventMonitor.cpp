/*
 * Plays a keyboard. press() and release() update the held modifiers and the Caps Lock toggle, then
 * emit through sendKeyDown() and sendFlagsChanged(), which drop every event while the monitor is
 * not running. flags() builds the modifier word from extraFlags, Caps Lock and each held modifier.
 */
#include "FakeKeyEventMonitor.h"

bool FakeKeyEventMonitor::start()
{
    ++startCount;
    // If the monitor is already running, start() reports success even when `available` is false.
    if (available)
        running = true;
    return running;
}

quint32 FakeKeyEventMonitor::flags() const
{
    quint32 f = extraFlags | (m_capsLock ? KeyModel::capsLockFlag : 0);
    for (quint32 key : m_heldModifiers)
        f |= KeyModel::flagForModifierKey(key);
    return f;
}

void FakeKeyEventMonitor::press(quint32 keyCode)
{
    // Caps Lock toggles on press and release() ignores it, so tap() flips it exactly once.
    if (keyCode == KeyModel::keyCapsLock) {
        m_capsLock = !m_capsLock;
        sendFlagsChanged(keyCode, flags());
    } else if (KeyModel::isModifierKey(keyCode)) {
        m_heldModifiers.insert(keyCode);
        sendFlagsChanged(keyCode, flags());
    } else {
        // Ordinary keys give only a keyDown; their release emits nothing.
        sendKeyDown(keyCode, flags());
    }
}

void FakeKeyEventMonitor::release(quint32 keyCode)
{
    if (keyCode != KeyModel::keyCapsLock && KeyModel::isModifierKey(keyCode)) {
        m_heldModifiers.remove(keyCode);
        sendFlagsChanged(keyCode, flags());
    }
}

void FakeKeyEventMonitor::tap(quint32 keyCode)
{
    press(keyCode);
    release(keyCode);
}

void FakeKeyEventMonitor::sendKeyDown(quint32 keyCode, quint32 modifierFlags, bool repeat)
{
    if (running)
        Q_EMIT keyDown(KeyEvent{KeyEvent::Type::keyDown, keyCode, modifierFlags, repeat});
}

void FakeKeyEventMonitor::sendFlagsChanged(quint32 keyCode, quint32 modifierFlags)
{
    if (running)
        Q_EMIT flagsChanged(KeyEvent{KeyEvent::Type::flagsChanged, keyCode, modifierFlags, false});
}
