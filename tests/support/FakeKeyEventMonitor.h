#pragma once

#include "platform/KeyEventMonitor.h"

#include <QList>
#include <QSet>

// Key events the test scripts. press()/release() keep the modifier state like a keyboard does
// (Caps Lock toggles once per press); send*() emit one raw event as given. Events are only
// delivered while the monitor runs.
class FakeKeyEventMonitor : public KeyEventMonitor {
    Q_OBJECT
public:
    using KeyEventMonitor::KeyEventMonitor;

    bool start() override;
    void stop() override { running = false; }
    bool isRunning() const override { return running; }
    // The fake's Caps Lock key is never held: the lock is set at once.
    void restoreCapsLock(bool locked) override
    {
        restoredCapsLock << locked;
        m_capsLock = locked;
    }
    bool capsLock() const { return m_capsLock; }
    bool reportsFnKey() const override { return fnKey; }

    void press(quint32 keyCode);
    void release(quint32 keyCode);
    // press() then release().
    void tap(quint32 keyCode);
    quint32 flags() const;

    void sendKeyDown(quint32 keyCode, quint32 modifierFlags, bool repeat = false);
    void sendFlagsChanged(quint32 keyCode, quint32 modifierFlags);

    bool running = false;
    bool available = true;
    int startCount = 0;
    // An extra flag held throughout (as Fn is on keyboards that report it).
    quint32 extraFlags = 0;
    // A keyboard whose Fn key is seen (the test's stand-in for one that reports it).
    bool fnKey = false;
    // Every restoreCapsLock() asked for, in order.
    QList<bool> restoredCapsLock;

private:
    QSet<quint32> m_heldModifiers;
    bool m_capsLock = false;
};
