#pragma once

#include "X11KeyboardConnection.h"
#include "platform/HotKeyRegistry.h"

#include <QList>
#include <QObject>
#include <memory>

class X11HotKey;

// System-wide hot keys through XGrabKey on a connection of its own. Each combination is grabbed
// once for every Caps/Num/Scroll Lock variant, so the lock keys do not matter. Detectable
// auto-repeat makes a held key one press; a grab refused by the server (another program holds the
// combination) leaves that hot key unregistered and never ends the program.
class X11HotKeyRegistry final : public QObject, public HotKeyRegistry {
    Q_OBJECT
public:
    explicit X11HotKeyRegistry(QObject* parent = nullptr);
    ~X11HotKeyRegistry() override;

    bool isAvailable() const { return m_connection.isOpen(); }

    std::unique_ptr<HotKey> registerHotKey(quint32 keyCode, quint32 modifiers, HotKey::Handler onKeyDown = {},
                                           HotKey::Handler onKeyUp = {}) override;

private:
    friend class X11HotKey;
    bool grab(X11HotKey* hotKey);
    void ungrab(X11HotKey* hotKey);
    void forget(X11HotKey* hotKey);
    void handleEvent(_XEvent& event);
    QList<unsigned> lockVariants() const;

    X11KeyboardConnection m_connection;
    unsigned long m_root = 0;
    QList<X11HotKey*> m_hotKeys;
};
