#pragma once

#include "platform/HotKeyRegistry.h"
#include "platform/linux/X11KeyboardConnection.h"
#include "platform/linux/X11Support.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <memory>

class X11HotKey;

// System-wide hot keys through XGrabKey on a connection of its own. Each combination is grabbed
// once for every Caps/Num/Scroll Lock variant, so the lock keys do not matter. A grab refused by
// the server (another program holds the combination) leaves that hot key unregistered and never
// ends the program.
//
// A grabbed key's press gives this program the whole keyboard until the key comes up: the copy
// chord a shortcut posts while the user still holds it would reach us instead of the focused
// window. So the press ends that grab at once, and the key's release is taken from XInput 2 raw
// events, which arrive without a grab. Until then the held key's auto-repeats still come here
// (they re-activate the grab, or a plain grab of the key kept while it is held, for when the
// modifiers are let go first) and count as nothing: a held hot key is one press and one release.
// So do the repeats of a key held since before its hot key was registered.
// Without XInput 2.1 the grab is left to run until the release, as X does by itself.
class X11HotKeyRegistry final : public QObject, public HotKeyRegistry {
    Q_OBJECT
public:
    explicit X11HotKeyRegistry(QObject* parent = nullptr);
    ~X11HotKeyRegistry() override;

    bool isAvailable() const { return m_connection.isOpen(); }

    std::unique_ptr<HotKey> registerHotKey(quint32 keyCode, quint32 modifiers) override;
    // Asks the server with a grab of our own that is let go at once.
    bool isHeldElsewhere(quint32 keyCode, quint32 modifiers) override;

private:
    friend class X11HotKey;
    // Opens the connection and asks for its events the first time; false when it is not open.
    bool open();
    bool grab(X11HotKey* hotKey);
    void ungrab(X11HotKey* hotKey);
    // Grabs the combination in every lock variant, all or none: false when the server refused one.
    // Waits for the server's answer, so the caller reads what came meanwhile (readQueuedSoon()).
    bool grabVariants(int xKeycode, unsigned mods);
    // Lets go of the combination in every lock variant, inside the caller's error trap.
    void ungrabVariants(int xKeycode, unsigned mods);
    void forget(X11HotKey* hotKey);
    void onXEvent(_XEvent& event);
    void onKeyPress(int keycode, unsigned state, unsigned long time);
    void onKeyRelease(int keycode);
    void guardHeldKey(int keycode);
    void releaseGuard(int keycode);
    QList<unsigned> lockVariants() const;
    // The X modifier mask of key-model modifier flags.
    unsigned xModifiers(quint32 modifiers) const;

    X11KeyboardConnection m_connection;
    bool m_openTried = false;
    unsigned long m_root = 0;
    int m_xiOpcode = -1; // -1: no raw events, grabs run until the release
    QList<X11HotKey*> m_hotKeys;
    QSet<int> m_heldKeys;      // X key codes whose hot-key press came and whose release has not
    QSet<int> m_guardedKeys;   // held keys grabbed without modifiers meanwhile
    QSet<int> m_repeatingKeys; // keys whose last raw event was an auto-repeat
};
