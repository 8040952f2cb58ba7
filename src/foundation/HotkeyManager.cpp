#include "foundation/HotkeyManager.h"

#include "foundation/Settings.h"
#include "platform/AfterFirstWindow.h"
#include "platform/Clock.h"
#include "platform/HotKeyRegistry.h"
#include "platform/KeyEventMonitor.h"
#include "platform/Logging.h"

#include <algorithm>
#include <utility>

namespace {
bool isKeyDown(quint32 keyCode, quint32 flags)
{
    const quint32 flag = KeyModel::flagForModifierKey(keyCode);
    return flag != 0 && (flags & flag) != 0;
}

bool modifiersHeld(quint32 required, quint32 flags)
{
    const quint32 held = flags & KeyModel::deviceIndependentMask;
    return (held & required) == required;
}
} // namespace

HotkeyManager::HotkeyManager(Settings& settings, KeyEventMonitor& monitor, HotKeyRegistry& registry,
                             Clock& clock, QObject* parent)
    : QObject(parent), m_settings(settings), m_monitor(monitor), m_registry(registry), m_clock(clock)
{
    // While the program starts, the key source and the grabs (round trips to the X server) wait
    // for the first window to be on screen, unless someone sets them up before then.
    if (AfterFirstWindow::isHeld())
        AfterFirstWindow::run(this, [this] {
            if (!m_setUp)
                setupMonitors();
        });
    else
        setupMonitors();
    connect(&m_settings, &Settings::shortcutsDidChange, this, &HotkeyManager::setupMonitors,
            Qt::QueuedConnection);
}

HotkeyManager::~HotkeyManager()
{
    removeMonitors();
}

HotkeyManager::Pause::Pause(Pause&& other) noexcept : m_manager(std::exchange(other.m_manager, nullptr)) {}

HotkeyManager::Pause& HotkeyManager::Pause::operator=(Pause&& other) noexcept
{
    if (this != &other) {
        release();
        m_manager = std::exchange(other.m_manager, nullptr);
    }
    return *this;
}

void HotkeyManager::Pause::release()
{
    if (HotkeyManager* manager = std::exchange(m_manager, nullptr))
        manager->releasePause();
}

HotkeyManager::Pause HotkeyManager::pause()
{
    if (++m_pauseCount == 1 && !m_suspended) {
        m_suspended = true;
        m_comboHotKeys.clear(); // each dropped hot key unregisters itself
    }
    return Pause(this);
}

void HotkeyManager::releasePause()
{
    if (m_pauseCount == 0 || --m_pauseCount > 0)
        return;
    // The last holder often lets go inside the handler of a key event that this manager has not
    // seen yet (it may be connected after the holder): that event must not fire a shortcut.
    QMetaObject::invokeMethod(this, &HotkeyManager::resumeIfReleased, Qt::QueuedConnection);
}

void HotkeyManager::resumeIfReleased()
{
    if (m_pauseCount > 0 || !m_suspended)
        return;
    m_suspended = false;
    // A key pressed before or during the pause is not the start of a tap after it.
    m_modifierTapStates.clear();
    setupComboHotKeys();
}

QList<HotKey*> HotkeyManager::comboHotKeys() const
{
    QList<HotKey*> result;
    for (const auto& hotKey : m_comboHotKeys)
        result << hotKey.get();
    return result;
}

bool HotkeyManager::isTaken(const ShortcutConfig& shortcut) const
{
    if (!isRegisteredHotKey(shortcut))
        return false;
    const quint32 mask = HotKeyRegistry::maskFromModifierFlags(shortcut.modifiers);
    for (const auto& hotKey : m_comboHotKeys) {
        if (hotKey->keyCode() == shortcut.keyCode && hotKey->modifiers() == mask)
            return !hotKey->isRegistered();
    }
    return m_registry.isHeldElsewhere(shortcut.keyCode, mask);
}

std::array<HotkeyManager::Slot, 4> HotkeyManager::slots() const
{
    return {Slot{m_settings.transcribeShortcut(), &HotkeyManager::transcribeShortcutPressed},
            Slot{m_settings.translateShortcut(), &HotkeyManager::translateShortcutPressed},
            Slot{m_settings.aiRewriteShortcut(), &HotkeyManager::aiRewriteShortcutPressed},
            Slot{m_settings.chatShortcut(), &HotkeyManager::chatShortcutPressed}};
}

QList<ShortcutConfig> HotkeyManager::tapShortcutConfigs() const
{
    QList<ShortcutConfig> result;
    for (const Slot& slot : slots())
        if (slot.shortcut.isModifierTap)
            result << slot.shortcut;
    return result;
}

void HotkeyManager::removeMonitors()
{
    for (const auto& connection : std::as_const(m_monitors))
        disconnect(connection);
    m_monitors.clear();
    m_comboHotKeys.clear(); // each dropped hot key unregisters itself
}

void HotkeyManager::setupMonitors()
{
    removeMonitors();
    m_setUp = true;
    // One source sees every window's keys, ours included.
    m_monitor.start();
    m_monitors << connect(&m_monitor, &KeyEventMonitor::flagsChanged, this, &HotkeyManager::onFlagsChanged);
    m_monitors << connect(&m_monitor, &KeyEventMonitor::keyDown, this, &HotkeyManager::onKeyDown);
    setupComboHotKeys();
}

void HotkeyManager::setupComboHotKeys()
{
    m_comboHotKeys.clear();
    if (m_suspended)
        return; // registered when the pause ends
    QList<ShortcutConfig> refused;
    const auto current = slots();
    const ShortcutConfig aiRewrite = m_settings.aiRewriteShortcut();
    // The receivers of the hot keys run only while the manager lives (it owns the hot keys) and
    // emit nothing at once (nothing of theirs can end the manager). What they hand on is queued
    // with the manager as context, so it is dropped once the manager is gone.
    for (const Slot& slot : current) {
        const ShortcutConfig& shortcut = slot.shortcut;
        if (!isRegisteredHotKey(shortcut))
            continue;
        const Slot fired = slot;
        const quint32 modifiers = shortcut.modifiers;
        const bool reportsRelease =
            shortcut.keyCode == aiRewrite.keyCode && shortcut.modifiers == aiRewrite.modifiers;
        auto onDown = [this, fired, modifiers, reportsRelease] {
            if (reportsRelease)
                m_aiRewriteDownAt = m_clock.monotonicMs();
            // Marked at once, so the modifier's own release that follows is no tap.
            syncMarkTapsAsUsed(modifiers);
            QMetaObject::invokeMethod(
                this, [this, fired] { fire(fired); }, Qt::QueuedConnection);
        };
        auto onUp = [this] {
            // Timed as the keys arrive, before any queue can stretch or shorten the hold.
            m_aiRewriteHeld.reset();
            if (m_aiRewriteDownAt)
                m_aiRewriteHeld = std::chrono::milliseconds(m_clock.monotonicMs() -
                                                            *std::exchange(m_aiRewriteDownAt, std::nullopt));
            QMetaObject::invokeMethod(
                this, [this] { Q_EMIT aiRewriteShortcutReleased(); }, Qt::QueuedConnection);
        };
        std::unique_ptr<HotKey> hotKey = m_registry.registerHotKey(
            shortcut.keyCode, HotKeyRegistry::maskFromModifierFlags(shortcut.modifiers));
        connect(hotKey.get(), &HotKey::pressed, this, onDown);
        if (reportsRelease)
            connect(hotKey.get(), &HotKey::released, this, onUp);
        m_comboHotKeys.push_back(std::move(hotKey));
        if (!m_comboHotKeys.back()->isRegistered()) {
            // Told once per refusal, not at every re-registration that finds it still held.
            if (!m_refused.contains(shortcut))
                qCWarning(lcKeys,
                          "The shortcut %s does nothing: another program holds that key combination. "
                          "Choose another one in the settings.",
                          qPrintable(shortcut.displayString()));
            refused << shortcut;
        }
    }
    if (refused != m_refused) {
        m_refused = refused;
        Q_EMIT takenShortcutsChanged();
    }
}

bool HotkeyManager::takeTapOnRelease(quint32 keyCode)
{
    const auto it = m_modifierTapStates.constFind(keyCode);
    const bool fires = it != m_modifierTapStates.constEnd() && !it->usedInCombo && !isTapSuppressed(keyCode);
    m_modifierTapStates.remove(keyCode);
    return fires;
}

void HotkeyManager::updateTapEntry(quint32 keyCode, bool used)
{
    auto it = m_modifierTapStates.find(keyCode);
    if (it == m_modifierTapStates.end())
        m_modifierTapStates.insert(keyCode, TapState{m_clock.monotonicMs(), used});
    else
        it->usedInCombo = it->usedInCombo || used;
}

void HotkeyManager::onFlagsChanged(const KeyEvent& event)
{
    if (m_suspended)
        return;
    const quint32 k = event.keyCode;
    const bool down = isKeyDown(k, event.modifierFlags);

    // Push-to-talk on the transcribe tap key.
    const ShortcutConfig transcribe = m_settings.transcribeShortcut();
    if (transcribe.isModifierTap && transcribe.isPushToTalk && transcribe.keyCode == k) {
        if (down) {
            const bool suppressed = isTapSuppressed(k);
            updateTapEntry(k, suppressed);
            if (!suppressed && !emitWhileAlive(&HotkeyManager::pushToTalkPressed))
                return;
        } else {
            if (takeTapOnRelease(k) && !emitWhileAlive(&HotkeyManager::pushToTalkReleased))
                return;
        }
    }

    // Taps: the key pressed and released alone.
    for (const Slot& slot : slots()) {
        const ShortcutConfig& shortcut = slot.shortcut;
        if (!shortcut.isModifierTap || shortcut.isPushToTalk || shortcut.keyCode != k)
            continue;
        if (down) {
            updateTapEntry(k, isTapSuppressed(k));
        } else {
            if (takeTapOnRelease(k) && !fire(slot))
                return;
        }
    }

    // Combinations whose key is itself a modifier key (Control + Caps Lock): they fire when that
    // key goes down, once per press of the pair and never on a release. Caps Lock reports only
    // its presses, whichever way the lock goes.
    const bool capsLock = k == KeyModel::keyCapsLock;
    if (!down && !capsLock)
        return;
    bool restoreLock = false;
    for (const Slot& slot : slots()) {
        const ShortcutConfig& shortcut = slot.shortcut;
        if (shortcut.isModifierTap || !KeyModel::isModifierKey(shortcut.keyCode) || shortcut.keyCode != k)
            continue;
        if (shortcut.modifiers == 0 || modifiersHeld(shortcut.modifiers, event.modifierFlags)) {
            markTapsAsUsed(shortcut.modifiers);
            restoreLock = restoreLock || capsLock;
            if (!fire(slot))
                return;
        }
    }
    // The press of a shortcut that holds Caps Lock toggled the lock: it goes back as it was.
    if (restoreLock)
        m_monitor.restoreCapsLock((event.modifierFlags & KeyModel::capsLockFlag) == 0);
}

bool HotkeyManager::hasReleaseAction(const ShortcutConfig& shortcut)
{
    return isRegisteredHotKey(shortcut);
}

bool HotkeyManager::isRegisteredHotKey(const ShortcutConfig& shortcut)
{
    return !shortcut.isModifierTap && !KeyModel::isModifierKey(shortcut.keyCode) &&
           !(shortcut.modifiers & KeyModel::fnFlag);
}

void HotkeyManager::onKeyDown(const KeyEvent& event)
{
    if (m_suspended)
        return;
    if (!takeBackFreedHotKeys(event))
        return;
    const quint32 k = event.keyCode;
    if (!KeyModel::isModifierKey(k))
        markTapsAsUsed(event.modifierFlags & KeyModel::deviceIndependentMask);

    const qint64 suppressUntil = m_clock.monotonicMs() + tapSuppressionWindow.count();
    for (auto it = m_modifierTapStates.begin(); it != m_modifierTapStates.end(); ++it) {
        if (isKeyDown(it.key(), event.modifierFlags)) {
            it->usedInCombo = true;
            m_modifierTapSuppressUntil.insert(it.key(), suppressUntil);
        }
    }

    // Fn combinations (a registered hot key cannot carry Fn).
    for (const Slot& slot : slots()) {
        const ShortcutConfig& shortcut = slot.shortcut;
        if (shortcut.isModifierTap || KeyModel::isModifierKey(shortcut.keyCode) ||
            !(shortcut.modifiers & KeyModel::fnFlag) || shortcut.keyCode != k ||
            !modifiersHeld(shortcut.modifiers, event.modifierFlags))
            continue;
        markTapsAsUsed(shortcut.modifiers);
        if (!fire(slot))
            return;
    }
}

bool HotkeyManager::takeBackFreedHotKeys(const KeyEvent& event)
{
    // A refused combination is asked for again when the user presses it: no timer wakes the
    // program, and the key source sees that press whoever holds the combination. The press itself
    // does not count: it went down while the combination was nobody's, so the window in front got
    // it already, and a shortcut timed by its release would miss the release of that press.
    if (m_refused.isEmpty() || event.isRepeat || KeyModel::isModifierKey(event.keyCode))
        return true;
    const quint32 mask = HotKeyRegistry::maskFromModifierFlags(event.modifierFlags);
    QList<ShortcutConfig> stillRefused;
    for (const ShortcutConfig& shortcut : std::as_const(m_refused)) {
        const quint32 shortcutMask = HotKeyRegistry::maskFromModifierFlags(shortcut.modifiers);
        if (shortcut.keyCode == event.keyCode && shortcutMask == mask) {
            const auto it =
                std::find_if(m_comboHotKeys.begin(), m_comboHotKeys.end(), [&](const auto& hotKey) {
                    return hotKey->keyCode() == shortcut.keyCode && hotKey->modifiers() == shortcutMask;
                });
            if (it != m_comboHotKeys.end() && (*it)->registerAgain()) {
                qCInfo(lcKeys, "The shortcut %s works again: the program that held it let it go.",
                       qPrintable(shortcut.displayString()));
                continue;
            }
        }
        stillRefused << shortcut;
    }
    if (stillRefused == m_refused)
        return true;
    m_refused = stillRefused;
    return emitWhileAlive(&HotkeyManager::takenShortcutsChanged);
}

bool HotkeyManager::emitWhileAlive(void (HotkeyManager::*signal)())
{
    const QPointer<HotkeyManager> alive(this);
    Q_EMIT(this->*signal)();
    return !alive.isNull();
}

bool HotkeyManager::isTapSuppressed(quint32 keyCode)
{
    const auto it = m_modifierTapSuppressUntil.find(keyCode);
    if (it == m_modifierTapSuppressUntil.end())
        return false;
    if (*it > m_clock.monotonicMs())
        return true;
    m_modifierTapSuppressUntil.erase(it);
    return false;
}

void HotkeyManager::markTapsAsUsed(std::optional<quint32> flags)
{
    const qint64 now = m_clock.monotonicMs();
    QList<quint32> keys = m_modifierTapStates.keys();
    if (flags) {
        for (const ShortcutConfig& shortcut : tapShortcutConfigs()) {
            const quint32 flag = KeyModel::flagForModifierKey(shortcut.keyCode);
            if (flag && (*flags & flag) && !keys.contains(shortcut.keyCode))
                keys << shortcut.keyCode;
        }
    }
    for (quint32 key : std::as_const(keys)) {
        auto it = m_modifierTapStates.find(key);
        if (it == m_modifierTapStates.end())
            m_modifierTapStates.insert(key, TapState{now, true});
        else
            it->usedInCombo = true;
        m_modifierTapSuppressUntil.insert(key, now + tapSuppressionWindow.count());
    }
}

void HotkeyManager::syncMarkTapsAsUsed(std::optional<quint32> flags)
{
    std::lock_guard lock(m_tapStateLock);
    markTapsAsUsed(flags);
}
