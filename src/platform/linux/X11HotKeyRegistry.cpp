#include "X11HotKeyRegistry.h"

#include "platform/KeyEvent.h"

#include <QPointer>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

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

    QPointer<X11HotKeyRegistry> m_registry;
    int m_xKeycode = 0;
    unsigned m_xModifiers = 0;
    bool m_grabbed = false;
    bool m_paused = false;
    bool m_pressed = false;
};

X11HotKeyRegistry::X11HotKeyRegistry(QObject* parent)
    : QObject(parent), m_connection([this](XEvent& event) { handleEvent(event); })
{
    if (!m_connection.open())
        return;
    Display* display = m_connection.display();
    m_root = DefaultRootWindow(display);
    Bool supported = False;
    // A held key then sends presses without releases in between.
    XkbSetDetectableAutoRepeat(display, True, &supported);
    XFlush(display);
}

X11HotKeyRegistry::~X11HotKeyRegistry()
{
    for (X11HotKey* hotKey : std::as_const(m_hotKeys))
        hotKey->m_registry = nullptr;
    // Closing the connection ends its grabs.
}

std::unique_ptr<HotKey> X11HotKeyRegistry::registerHotKey(quint32 keyCode, quint32 modifiers,
                                                          HotKey::Handler onKeyDown, HotKey::Handler onKeyUp)
{
    auto hotKey = std::make_unique<X11HotKey>(this, keyCode, modifiers);
    hotKey->setKeyDownHandler(std::move(onKeyDown));
    hotKey->setKeyUpHandler(std::move(onKeyUp));
    if (!m_connection.isOpen())
        return hotKey;
    m_hotKeys.append(hotKey.get());
    hotKey->m_xKeycode = m_connection.keymap().xKeycode(keyCode);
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
    hotKey->m_xModifiers = mods;
    grab(hotKey.get());
    return hotKey;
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
    X11::ErrorTrap trap(display);
    for (unsigned variant : lockVariants())
        XGrabKey(display, hotKey->m_xKeycode, hotKey->m_xModifiers | variant, m_root, False, GrabModeAsync,
                 GrabModeAsync);
    if (trap.check() != 0) {
        // Refused (another client holds the combination): take back the variants we did get.
        for (unsigned variant : lockVariants())
            XUngrabKey(display, hotKey->m_xKeycode, hotKey->m_xModifiers | variant, m_root);
        hotKey->m_grabbed = false;
        return false;
    }
    hotKey->m_grabbed = true;
    m_connection.readQueuedSoon();
    return true;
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
    for (unsigned variant : lockVariants())
        XUngrabKey(display, hotKey->m_xKeycode, hotKey->m_xModifiers | variant, m_root);
    trap.check();
    m_connection.readQueuedSoon();
}

void X11HotKeyRegistry::forget(X11HotKey* hotKey)
{
    m_hotKeys.removeAll(hotKey);
}

void X11HotKeyRegistry::handleEvent(XEvent& event)
{
    if (event.type != KeyPress && event.type != KeyRelease)
        return;
    const int keycode = int(event.xkey.keycode);
    const X11::ModifierMasks& masks = m_connection.masks();
    const unsigned locks = LockMask | masks.numLock | masks.scrollLock;
    const unsigned state = event.xkey.state & ~locks & 0xff;
    // Handlers may drop hot keys (a re-registration); take the handlers first, then call them.
    QList<HotKey::Handler> handlers;
    for (X11HotKey* hotKey : std::as_const(m_hotKeys)) {
        if (!hotKey->m_grabbed || hotKey->m_paused || hotKey->m_xKeycode != keycode)
            continue;
        if (event.type == KeyPress) {
            if (hotKey->m_xModifiers != state || hotKey->m_pressed)
                continue; // held down: one press only
            hotKey->m_pressed = true;
            if (hotKey->keyDownHandler())
                handlers << hotKey->keyDownHandler();
        } else if (hotKey->m_pressed) {
            hotKey->m_pressed = false;
            if (hotKey->keyUpHandler())
                handlers << hotKey->keyUpHandler();
        }
    }
    for (const auto& handler : std::as_const(handlers))
        handler();
}
