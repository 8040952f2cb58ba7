#pragma once

#include "platform/HotKeyRegistry.h"

#include <QList>
#include <QPair>
#include <QSet>

// Hot keys held in memory; press()/release() play the system pressing and releasing them. A
// combination in `refused` is not registered (as when another program holds it); registerAgain()
// asks `refused` again.
class FakeHotKeyRegistry : public HotKeyRegistry {
public:
    ~FakeHotKeyRegistry() override;

    std::unique_ptr<HotKey> registerHotKey(quint32 keyCode, quint32 modifiers) override;
    // A combination in `refused` is held elsewhere.
    bool isHeldElsewhere(quint32 keyCode, quint32 modifiers) override;

    // Every live, registered hot key of the combination emits pressed() (press) or released()
    // (release); answers how many did.
    int press(quint32 keyCode, quint32 modifiers);
    int release(quint32 keyCode, quint32 modifiers);

    // Combinations registered with the system now (live and not paused), in registration order.
    QList<QPair<quint32, quint32>> registered() const;
    int liveCount() const { return int(m_live.size()); }

    QSet<QPair<quint32, quint32>> refused;
    // Every registration made, in order, including refused ones.
    QList<QPair<quint32, quint32>> registrations;

private:
    friend class FakeHotKey;
    QList<class FakeHotKey*> m_live;
};
