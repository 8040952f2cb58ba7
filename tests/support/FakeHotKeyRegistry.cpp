#include "FakeHotKeyRegistry.h"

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
    bool isRegistered() const override { return m_accepted && !m_paused; }

    FakeHotKeyRegistry* m_registry;
    bool m_accepted;
    bool m_paused = false;
};

FakeHotKeyRegistry::~FakeHotKeyRegistry()
{
    for (FakeHotKey* hotKey : std::as_const(m_live))
        hotKey->m_registry = nullptr;
}

std::unique_ptr<HotKey> FakeHotKeyRegistry::registerHotKey(quint32 keyCode, quint32 modifiers,
                                                           HotKey::Handler onKeyDown, HotKey::Handler onKeyUp)
{
    registrations.append({keyCode, modifiers});
    auto hotKey =
        std::make_unique<FakeHotKey>(this, keyCode, modifiers, !refused.contains({keyCode, modifiers}));
    hotKey->setKeyDownHandler(std::move(onKeyDown));
    hotKey->setKeyUpHandler(std::move(onKeyUp));
    return hotKey;
}

bool FakeHotKeyRegistry::isHeldElsewhere(quint32 keyCode, quint32 modifiers)
{
    return refused.contains({keyCode, modifiers});
}

int FakeHotKeyRegistry::press(quint32 keyCode, quint32 modifiers)
{
    QList<HotKey::Handler> handlers;
    for (FakeHotKey* hotKey : std::as_const(m_live))
        if (hotKey->isRegistered() && hotKey->keyCode() == keyCode && hotKey->modifiers() == modifiers &&
            hotKey->keyDownHandler())
            handlers << hotKey->keyDownHandler();
    for (const auto& handler : std::as_const(handlers))
        handler();
    return int(handlers.size());
}

int FakeHotKeyRegistry::release(quint32 keyCode, quint32 modifiers)
{
    QList<HotKey::Handler> handlers;
    for (FakeHotKey* hotKey : std::as_const(m_live))
        if (hotKey->isRegistered() && hotKey->keyCode() == keyCode && hotKey->modifiers() == modifiers &&
            hotKey->keyUpHandler())
            handlers << hotKey->keyUpHandler();
    for (const auto& handler : std::as_const(handlers))
        handler();
    return int(handlers.size());
}

QList<QPair<quint32, quint32>> FakeHotKeyRegistry::registered() const
{
    QList<QPair<quint32, quint32>> result;
    for (FakeHotKey* hotKey : m_live)
        if (hotKey->isRegistered())
            result.append({hotKey->keyCode(), hotKey->modifiers()});
    return result;
}
