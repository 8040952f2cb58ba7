#include "platform/linux/X11KeyEventMonitor.h"

#include "platform/linux/X11SyntheticKeys.h"

#include <utility>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

X11KeyEventMonitor::X11KeyEventMonitor(X11SyntheticKeys* synthetic, QObject* parent)
    : KeyEventMonitor(parent), m_synthetic(synthetic),
      m_connection([this](XEvent& event) { onXEvent(event); })
{}

X11KeyEventMonitor::~X11KeyEventMonitor()
{
    stop();
}

bool X11KeyEventMonitor::start()
{
    if (m_connection.isOpen())
        return true;
    if (!m_connection.open())
        return false;
    Display* display = m_connection.display();
    // Raw events are delivered during grabs only from XInput 2.1 on.
    m_xiOpcode = m_connection.selectRawKeyEvents();
    if (m_xiOpcode < 0) {
        m_connection.close();
        return false;
    }

    if (m_synthetic)
        m_synthetic->addListener();
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) == Success)
        m_capsLock = state.locked_mods & LockMask;
    m_held.clear();
    m_heldModifiers.clear();
    m_capsLockDown.clear();
    m_capsLockAfterRelease.reset();
    XFlush(display);
    m_connection.readQueuedSoon();
    return true;
}

void X11KeyEventMonitor::stop()
{
    if (m_connection.isOpen()) {
        m_connection.close();
        if (m_synthetic)
            m_synthetic->removeListener();
    }
    m_held.clear();
    m_heldModifiers.clear();
    m_capsLockDown.clear();
    m_capsLockAfterRelease.reset();
}

void X11KeyEventMonitor::restoreCapsLock(bool locked)
{
    if (!m_connection.isOpen())
        return;
    // While the key is down XKB may still change the lock at its release (a lock that was on
    // before the press is taken off then): set it once the key is up.
    if (!m_capsLockDown.isEmpty()) {
        m_capsLockAfterRelease = locked;
        return;
    }
    setCapsLock(locked);
}

void X11KeyEventMonitor::setCapsLock(bool locked)
{
    Display* display = m_connection.display();
    XkbLockModifiers(display, XkbUseCoreKbd, LockMask, locked ? LockMask : 0);
    XFlush(display);
    m_capsLock = locked;
}

void X11KeyEventMonitor::onXEvent(XEvent& event)
{
    Display* display = m_connection.display();
    if (event.type != GenericEvent || event.xcookie.extension != m_xiOpcode)
        return;
    if (!XGetEventData(display, &event.xcookie))
        return;
    const int type = event.xcookie.evtype;
    const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
    const int keycode = raw->detail;
    const bool repeat = raw->flags & XIKeyRepeat;
    XFreeEventData(display, &event.xcookie);
    if (type == XI_RawKeyPress || type == XI_RawKeyRelease)
        onRawKey(keycode, type == XI_RawKeyPress, repeat);
}

quint32 X11KeyEventMonitor::currentFlags() const
{
    quint32 flags = m_capsLock ? KeyModel::capsLockFlag : 0;
    for (quint32 key : m_heldModifiers)
        if (key != KeyModel::keyCapsLock)
            flags |= KeyModel::flagForModifierKey(key);
    return flags;
}

void X11KeyEventMonitor::onRawKey(int xKeycode, bool press, bool repeat)
{
    const quint32 key = m_connection.keymap().modelKeyCode(xKeycode);
    const bool modifier = key != X11::Keymap::noKey && KeyModel::isModifierKey(key);

    if (m_synthetic && m_synthetic->consume(xKeycode, press)) {
        // Our own chord: the server's key state changes, tell nobody. A modifier the user holds,
        // which the chord let go of, stays held for the user until the user's own release comes:
        // taken for ours, that release would leave the modifier down here for good.
        if (press)
            m_held.insert(xKeycode);
        else
            m_held.remove(xKeycode);
        return;
    }

    if (press) {
        const bool alreadyDown = m_held.contains(xKeycode);
        repeat = repeat || alreadyDown;
        m_held.insert(xKeycode);
        if (key == X11::Keymap::noKey)
            return;
        if (modifier) {
            if (repeat)
                return; // modifiers report changes only
            if (key == KeyModel::keyCapsLock) {
                m_capsLock = !m_capsLock;
                m_capsLockDown.insert(xKeycode);
            } else
                m_heldModifiers.insert(key);
            Q_EMIT flagsChanged(KeyEvent{KeyEvent::Type::flagsChanged, key, currentFlags(), false});
        } else {
            Q_EMIT keyDown(KeyEvent{KeyEvent::Type::keyDown, key, currentFlags(), repeat});
        }
        return;
    }

    const bool wasDown = m_held.remove(xKeycode);
    if (key == KeyModel::keyCapsLock) {
        // Caps Lock reports once per press; its release only completes a restore asked for.
        if (m_capsLockDown.remove(xKeycode) && m_capsLockDown.isEmpty() && m_capsLockAfterRelease)
            setCapsLock(*std::exchange(m_capsLockAfterRelease, std::nullopt));
        return;
    }
    if (!modifier)
        return; // no key-up events
    const bool wasHeld = m_heldModifiers.remove(key);
    if (wasDown || wasHeld)
        Q_EMIT flagsChanged(KeyEvent{KeyEvent::Type::flagsChanged, key, currentFlags(), false});
}
