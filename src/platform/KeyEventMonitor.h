#pragma once

#include "platform/KeyEvent.h"

#include <QObject>

// Observes the keys pressed anywhere on the desktop, this program's windows included, and reports
// them in the key model. The program's own synthesized chords are not reported, and the modifier
// state is the user's: a modifier a chord of ours let go of is held until the user lets go of it.
class KeyEventMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts observing; false when the desktop offers no way to observe keys. Starting a running
    // monitor does nothing and answers true.
    virtual bool start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

    // Sets the Caps Lock lock on or off as soon as the Caps Lock key is up (at once when it is):
    // a shortcut that holds Caps Lock as a modifier leaves the lock as it was before. Does
    // nothing where the lock cannot be set.
    virtual void restoreCapsLock(bool locked) { Q_UNUSED(locked); }
    // Whether the Fn key reaches this desktop's key events at all (the X server never sees it:
    // the keyboard handles it itself).
    virtual bool reportsFnKey() const { return false; }

Q_SIGNALS:
    void keyDown(const KeyEvent& event);
    void flagsChanged(const KeyEvent& event);
};
