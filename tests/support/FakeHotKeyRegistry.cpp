/*
 * Fakes the system's hot keys with an in-memory registry. Each FakeHotKey adds itself to the
 * registry's m_live list when built and removes itself when destroyed. The registry's destructor
 * nulls every live key's back-pointer, so keys that outlive it no longer touch it. Whether a key
 * is accepted is decided from `refused` at registration and again by registerAgain(). press() and
 * release() collect the matching registered keys as QPointers before emitting, so a receiver that
 * destroys keys partway through is skipped over.
 */
#include "FakeHotKeyRegistry.h"

#include <QPointer>

class FakeHotKey : public HotKey {
public:
    FakeHotKey(FakeHotKeyRegistry* registry, quint32 keyCode, quint32 modifiers, bool accepted)
        : HotKey(keyCode, modifiers), m_registry(registry), m_accepted(accepted)
    {
        m_registry->m_live.append(this);
    }
    ~FakeHotKey() override
    {
        if (m_registry)
            m_registry->m_live.removeAll(this);
    }
    void setPaused(bool paused) override { m_paused = paused; }
    bool isPaused() const override { return m_paused; }
    // Pausing does not clear acceptance, so unpausing makes the key registered again without a new
    // registration.
    bool isRegistered() const override { return m_accepted && !m_paused; }
    bool registerAgain() override
    {
        // Only a refused, unpaused key whose registry still exists retries; any other key returns
        // its current state and logs nothing.
        if (m_registry && !m_paused && !m_accepted) {
            // Logged before the check, so retries that are refused again show up in registrations
            // too.
            m_registry->registrations.append({keyCode(), modifiers()});
            m_accepted = !m_registry->refused.contains({keyCode(), modifiers()});
        }
        return isRegistered();
    }

    void firePressed() { Q_EMIT pressed(); }
    void fireReleased() { Q_EMIT released(); }

    FakeHotKeyRegistry* m_registry;
    bool m_accepted;
    bool m_paused = false;
};

FakeHotKeyRegistry::~FakeHotKeyRegistry()
{
    // Keys still alive keep working, but no longer report to a registry that is gone.
    for (FakeHotKey* hotKey : std::as_const(m_live))
        hotKey->m_registry = nullptr;
}

std::unique_ptr<HotKey> FakeHotKeyRegistry::registerHotKey(quint32 keyCode, quint32 modifiers)
{
    // Recorded whether or not the combination is refused.
    registrations.append({keyCode, modifiers});
    return std::make_unique<FakeHotKey>(this, keyCode, modifiers, !refused.contains({keyCode, modifiers}));
}

bool FakeHotKeyRegistry::isHeldElsewhere(quint32 keyCode, quint32 modifiers)
{
    return refused.contains({keyCode, modifiers});
}

namespace {
// The registered hot keys of the combination, found before any of them signals: a receiver may
// drop hot keys (a re-registration).
QList<QPointer<FakeHotKey>> matching(const QList<FakeHotKey*>& live, quint32 keyCode, quint32 modifiers)
{
    // Only keys that are registered now count, so paused or refused keys of the same combination
    // never signal.
    QList<QPointer<FakeHotKey>> found;
    for (FakeHotKey* hotKey : live)
        if (hotKey->isRegistered() && hotKey->keyCode() == keyCode && hotKey->modifiers() == modifiers)
            found << hotKey;
    return found;
}
} // namespace

int FakeHotKeyRegistry::press(quint32 keyCode, quint32 modifiers)
{
    const auto hotKeys = matching(m_live, keyCode, modifiers);
    for (const QPointer<FakeHotKey>& hotKey : hotKeys)
        if (hotKey)
            hotKey->firePressed();
    return int(hotKeys.size());
}

int FakeHotKeyRegistry::release(quint32 keyCode, quint32 modifiers)
{
    const auto hotKeys = matching(m_live, keyCode, modifiers);
    for (const QPointer<FakeHotKey>& hotKey : hotKeys)
        if (hotKey)
            hotKey->fireReleased();
    return int(hotKeys.size());
}

QList<QPair<quint32, quint32>> FakeHotKeyRegistry::registered() const
{
    QList<QPair<quint32, quint32>> result;
    // Follows m_live, which is the construction order of the keys still alive.
    for (FakeHotKey* hotKey : m_live)
        if (hotKey->isRegistered())
            result.append({hotKey->keyCode(), hotKey->modifiers()});
    return result;
}
