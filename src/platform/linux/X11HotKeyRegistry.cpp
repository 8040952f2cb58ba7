#include "platform/linux/X11HotKeyRegistry.h"

#include "platform/AfterFirstWindow.h"
#include "platform/KeyEvent.h"

#include <QPointer>

#include <utility>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

class X11HotKey final : public HotKey {
public:
    X11HotKey(X11HotKeyRegistry* registry, quint32 keyCode, quint32 modifiers)
        : HotKey(keyCode, modifiers), m_registry(registry)
    {}
    ~X11HotKey() override
    {
        if (m_registry) {
            if (m_grabbed)
                m_registry->ungrab(this);
            m_registry->forget(this);
        }
    }

    void setPaused(bool paused) override
    {
        if (paused == m_paused)
            return;
        m_paused = paused;
        m_pressed = false;
        if (!m_registry)
            return;
        if (paused && m_grabbed)
            m_registry->ungrab(this);
        else if (!paused)
            m_registry->grab(this);
    }
    bool isPaused() const override { return m_paused; }
    bool isRegistered() const override { return m_grabbed && !m_paused; }
    bool registerAgain() override
    {
        if (m_registry && !m_paused && !m_grabbed)
            m_registry->grab(this);
        return isRegistered();
    }

    void firePressed() { Q_EMIT pressed(); }
    void fireReleased() { Q_EMIT released(); }

    QPointer<X11HotKeyRegistry> m_registry;
    int m_xKeycode = 0;
    unsigned m_xModifiers = 0;
    bool m_grabbed = false;
    bool m_paused = false;
    bool m_pressed = false;
};

X11HotKeyRegistry::X11HotKeyRegistry(QObject* parent)
    : QObject(parent), m_connection([this](XEvent& event) { onXEvent(event); })
{
    // While the program starts, the connection and its set-up (round trips to the X server) wait
    // for the first window to be on screen; a hot key asked for before then opens it at once.
    if (AfterFirstWindow::isHeld())
        AfterFirstWindow::run(this, [this] { open(); });
    else
        open();
}

bool X11HotKeyRegistry::open()
{
    if (std::exchange(m_openTried, true))
        return m_connection.isOpen();
    if (!m_connection.open())
        return false;
    Display* display = m_connection.display();
    m_root = DefaultRootWindow(display);
    Bool supported = False;
    // A held key then sends presses without releases in between.
    XkbSetDetectableAutoRepeat(display, True, &supported);
    m_xiOpcode = m_connection.selectRawKeyEvents();
    XFlush(display);
    return true;
}

X11HotKeyRegistry::~X11HotKeyRegistry()
{
    for (X11HotKey* hotKey : std::as_const(m_hotKeys))
        hotKey->m_registry = nullptr;
    // Closing the connection ends its grabs.
}

std::unique_ptr<HotKey> X11HotKeyRegistry::registerHotKey(quint32 keyCode, quint32 modifiers)
{
    auto hotKey = std::make_unique<X11HotKey>(this, keyCode, modifiers);
    if (!open())
        return hotKey;
    m_hotKeys.append(hotKey.get());
    hotKey->m_xKeycode = m_connection.keymap().xKeycode(keyCode);
    hotKey->m_xModifiers = xModifiers(modifiers);
    grab(hotKey.get());
    return hotKey;
}

unsigned X11HotKeyRegistry::xModifiers(quint32 modifiers) const
{
    const X11::ModifierMasks& masks = m_connection.masks();
    unsigned mods = 0;
    if (modifiers & KeyModel::shiftFlag)
        mods |= ShiftMask;
    if (modifiers & KeyModel::controlFlag)
        mods |= ControlMask;
    if (modifiers & KeyModel::optionFlag)
        mods |= masks.alt;
    if (modifiers & KeyModel::commandFlag)
        mods |= masks.super;
    return mods;
}

bool X11HotKeyRegistry::isHeldElsewhere(quint32 keyCode, quint32 modifiers)
{
    if (!open())
        return false;
    Display* display = m_connection.display();
    const int xKeycode = m_connection.keymap().xKeycode(keyCode);
    if (!display || xKeycode == 0)
        return false;
    const unsigned mods = xModifiers(modifiers);
    // A grab of ours already: grabbing it again would succeed, and letting go would end it.
    for (X11HotKey* hotKey : std::as_const(m_hotKeys))
        if (hotKey->m_grabbed && hotKey->m_xKeycode == xKeycode && hotKey->m_xModifiers == mods)
            return false;
    if (mods == 0 && m_guardedKeys.contains(xKeycode))
        return false;
    const bool refused = !grabVariants(xKeycode, mods);
    if (!refused) {
        X11::ErrorTrap trap(display);
        ungrabVariants(xKeycode, mods);
        trap.check();
    }
    m_connection.readQueuedSoon();
    return refused;
}

bool X11HotKeyRegistry::grabVariants(int xKeycode, unsigned mods)
{
    Display* display = m_connection.display();
    X11::ErrorTrap trap(display);
    for (unsigned variant : lockVariants())
        XGrabKey(display, xKeycode, mods | variant, m_root, False, GrabModeAsync, GrabModeAsync);
    if (trap.check() == 0)
        return true;
    // Refused (another client holds the combination): take back the variants we did get. A
    // variant another client holds is not ours to let go, and X leaves it alone.
    ungrabVariants(xKeycode, mods);
    return false;
}

void X11HotKeyRegistry::ungrabVariants(int xKeycode, unsigned mods)
{
    Display* display = m_connection.display();
    for (unsigned variant : lockVariants())
        XUngrabKey(display, xKeycode, mods | variant, m_root);
}

QList<unsigned> X11HotKeyRegistry::lockVariants() const
{
    const X11::ModifierMasks& masks = m_connection.masks();
    QList<unsigned> locks{LockMask};
    if (masks.numLock)
        locks << masks.numLock;
    if (masks.scrollLock && masks.scrollLock != masks.numLock)
        locks << masks.scrollLock;
    QList<unsigned> variants;
    for (unsigned subset = 0; subset < (1u << locks.size()); ++subset) {
        unsigned mask = 0;
        for (int i = 0; i < locks.size(); ++i)
            if (subset & (1u << i))
                mask |= locks[i];
        variants << mask;
    }
    return variants;
}

bool X11HotKeyRegistry::grab(X11HotKey* hotKey)
{
    Display* display = m_connection.display();
    // A key this keyboard does not have is never passed to X.
    if (!display || hotKey->m_xKeycode == 0)
        return false;
    hotKey->m_grabbed = grabVariants(hotKey->m_xKeycode, hotKey->m_xModifiers);
    m_connection.readQueuedSoon();
    return hotKey->m_grabbed;
}

void X11HotKeyRegistry::ungrab(X11HotKey* hotKey)
{
    Display* display = m_connection.display();
    if (!display || !hotKey->m_grabbed)
        return;
    hotKey->m_grabbed = false;
    // Another live hot key of the same combination keeps the grab.
    for (X11HotKey* other : std::as_const(m_hotKeys))
        if (other != hotKey && other->m_grabbed && other->m_xKeycode == hotKey->m_xKeycode &&
            other->m_xModifiers == hotKey->m_xModifiers)
            return;
    X11::ErrorTrap trap(display);
    ungrabVariants(hotKey->m_xKeycode, hotKey->m_xModifiers);
    trap.check();
    m_connection.readQueuedSoon();
}

void X11HotKeyRegistry::forget(X11HotKey* hotKey)
{
    m_hotKeys.removeAll(hotKey);
}

void X11HotKeyRegistry::onXEvent(XEvent& event)
{
    Display* display = m_connection.display();
    if (event.type == KeyPress) {
        onKeyPress(int(event.xkey.keycode), event.xkey.state, event.xkey.time);
    } else if (event.type == KeyRelease) {
        // Under a grab that is still active the release comes as a core event.
        onKeyRelease(int(event.xkey.keycode));
    } else if (m_xiOpcode >= 0 && event.type == GenericEvent && event.xcookie.extension == m_xiOpcode &&
               XGetEventData(display, &event.xcookie)) {
        const int type = event.xcookie.evtype;
        const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
        const int keycode = raw->detail;
        const bool repeat = raw->flags & XIKeyRepeat;
        XFreeEventData(display, &event.xcookie);
        // The raw event comes before the core press of a grab it activates.
        if (type == XI_RawKeyPress && repeat)
            m_repeatingKeys.insert(keycode);
        else
            m_repeatingKeys.remove(keycode);
        // A fresh press of a key still counted as held means its release went missing: without
        // this the hot key would never fire again.
        if (type == XI_RawKeyRelease || (type == XI_RawKeyPress && !repeat && m_heldKeys.contains(keycode)))
            onKeyRelease(keycode);
    }
}

void X11HotKeyRegistry::onKeyPress(int keycode, unsigned state, unsigned long time)
{
    if (m_xiOpcode >= 0) {
        // Whatever grab of ours this press activated ends here, before any receiver can post a
        // chord, and before the server sees that chord.
        XUngrabKeyboard(m_connection.display(), time);
        XSync(m_connection.display(), False);
    }
    if (m_heldKeys.contains(keycode))
        return; // the held key repeating: one press only
    // A key held since before its hot key was registered (the keys that ended a capture of that
    // very shortcut) repeats into the new grab: that is no press.
    if (m_repeatingKeys.contains(keycode))
        return;
    const X11::ModifierMasks& masks = m_connection.masks();
    const unsigned locks = LockMask | masks.numLock | masks.scrollLock;
    const unsigned modifiers = state & ~locks & 0xff;
    // Receivers may drop hot keys (a re-registration); find the pressed ones first, then signal
    // those still alive.
    QList<QPointer<X11HotKey>> pressed;
    for (X11HotKey* hotKey : std::as_const(m_hotKeys)) {
        if (!hotKey->m_grabbed || hotKey->m_paused || hotKey->m_xKeycode != keycode ||
            hotKey->m_xModifiers != modifiers || hotKey->m_pressed)
            continue;
        hotKey->m_pressed = true;
        pressed << hotKey;
    }
    if (!pressed.isEmpty() && m_xiOpcode >= 0) {
        m_heldKeys.insert(keycode);
        guardHeldKey(keycode);
    }
    for (const QPointer<X11HotKey>& hotKey : std::as_const(pressed))
        if (hotKey)
            hotKey->firePressed();
}

void X11HotKeyRegistry::onKeyRelease(int keycode)
{
    if (m_xiOpcode >= 0 && !m_heldKeys.remove(keycode))
        return;
    releaseGuard(keycode);
    QList<QPointer<X11HotKey>> released;
    for (X11HotKey* hotKey : std::as_const(m_hotKeys)) {
        if (hotKey->m_xKeycode != keycode || !hotKey->m_pressed)
            continue;
        hotKey->m_pressed = false;
        released << hotKey;
    }
    for (const QPointer<X11HotKey>& hotKey : std::as_const(released))
        if (hotKey)
            hotKey->fireReleased();
}

void X11HotKeyRegistry::guardHeldKey(int keycode)
{
    // The copy chord lets go of the modifiers the user holds, and the user may let go of them
    // first: the held key's auto-repeat would then no longer match the hot key's grab and type
    // into the focused window. A grab of the key without modifiers takes those repeats too.
    if (m_guardedKeys.contains(keycode))
        return;
    for (X11HotKey* hotKey : std::as_const(m_hotKeys))
        if (hotKey->m_grabbed && hotKey->m_xKeycode == keycode && hotKey->m_xModifiers == 0)
            return; // that grab is ours already and must outlive the hold
    Display* display = m_connection.display();
    X11::ErrorTrap trap(display);
    for (unsigned variant : lockVariants())
        XGrabKey(display, keycode, variant, m_root, False, GrabModeAsync, GrabModeAsync);
    if (trap.check() != 0) {
        // Another program holds the plain key: then it takes those repeats.
        for (unsigned variant : lockVariants())
            XUngrabKey(display, keycode, variant, m_root);
        trap.check();
        return;
    }
    m_guardedKeys.insert(keycode);
    m_connection.readQueuedSoon();
}

void X11HotKeyRegistry::releaseGuard(int keycode)
{
    if (!m_guardedKeys.remove(keycode))
        return;
    Display* display = m_connection.display();
    X11::ErrorTrap trap(display);
    for (unsigned variant : lockVariants())
        XUngrabKey(display, keycode, variant, m_root);
    trap.check();
    // A hot key of the plain key registered meanwhile shared that grab: it gets its own again.
    for (X11HotKey* hotKey : std::as_const(m_hotKeys))
        if (hotKey->m_grabbed && hotKey->m_xKeycode == keycode && hotKey->m_xModifiers == 0)
            grab(hotKey);
    m_connection.readQueuedSoon();
}
