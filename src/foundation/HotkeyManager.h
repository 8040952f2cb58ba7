#pragma once

#include "foundation/ShortcutConfig.h"
#include "platform/KeyEvent.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class Clock;
class HotKey;
class HotKeyRegistry;
class KeyEventMonitor;
class Settings;

// Turns key presses made anywhere on the desktop into the seven dictation signals. Each of the
// four shortcuts of Settings is recognised in one of four ways, chosen from its record: a lone
// modifier tap, push-to-talk on the transcribe tap key, a system-wide registered hot key (an
// ordinary key with Command/Shift/Option/Control), or recognition from the key events of what a
// hot key cannot express (an Fn combination, or a combination whose key is a modifier key).
class HotkeyManager : public QObject {
    Q_OBJECT
public:
    // After a modifier took part in a combination, a tap of it does not count for this long.
    static constexpr std::chrono::milliseconds tapSuppressionWindow{600};

    // Starts observing the monitor and registers the hot keys of the current shortcuts (while
    // AfterFirstWindow holds the start, once it lets go); follows every later shortcut change
    // (Settings::shortcutsDidChange, queued).
    HotkeyManager(Settings& settings, KeyEventMonitor& monitor, HotKeyRegistry& registry, Clock& clock,
                  QObject* parent = nullptr);
    ~HotkeyManager() override;

    // Removes everything installed, then observes the key events and registers the hot keys
    // again from the current settings. Safe to call any number of times; while paused, the hot
    // keys are registered only when the pause ends.
    void setupMonitors();

    // Holds every shortcut of the program off while it lives: key events change no state and call
    // nothing, and no hot key is registered with the system, so the keys reach whoever captures
    // them (the shortcut recorder, the setup wizard's key test). Pauses are counted: the
    // shortcuts come back only when the last one is released (or destroyed), after the key event
    // being delivered at that moment has reached every receiver. Move-only.
    class Pause {
    public:
        Pause() = default; // holds nothing
        Pause(Pause&& other) noexcept;
        Pause& operator=(Pause&& other) noexcept;
        Pause(const Pause&) = delete;
        Pause& operator=(const Pause&) = delete;
        ~Pause() { release(); }

        bool isHeld() const { return !m_manager.isNull(); }
        // Lets go; nothing when it holds nothing or the manager is gone.
        void release();

    private:
        friend class HotkeyManager;
        explicit Pause(HotkeyManager* manager) : m_manager(manager) {}
        QPointer<HotkeyManager> m_manager;
    };
    [[nodiscard]] Pause pause();
    // True from the first pause until the shortcuts are back.
    bool isPaused() const { return m_suspended; }
    int pauseCount() const { return m_pauseCount; }

    // The registered hot keys, one per shortcut that needs one; none while paused.
    QList<HotKey*> comboHotKeys() const;

    // The shortcut is a hot key that another program holds, so it does nothing: its registration
    // was refused, or (while this manager holds no hot key for it: the shortcuts paused, or not yet
    // set up after a change) the system says another program holds it now. Shortcuts of the other
    // kinds are never taken.
    bool isTaken(const ShortcutConfig& shortcut) const;

    // A shortcut this manager registers with the system: an ordinary key with Command, Shift,
    // Option or Control, no Fn.
    static bool isRegisteredHotKey(const ShortcutConfig& shortcut);
    // The AI-rewrite shortcut reports its release (aiRewriteShortcutReleased) only when it is a
    // registered hot key; every other way of recognising a shortcut reports presses alone.
    static bool hasReleaseAction(const ShortcutConfig& shortcut);
    // How long the AI-rewrite hot key was held at its last release (from aiRewriteShortcutReleased on,
    // until the next release); none when its press was not seen.
    std::optional<std::chrono::milliseconds> aiRewriteHeldFor() const { return m_aiRewriteHeld; }

Q_SIGNALS:
    // The shortcuts, as the keys arrive; a registered hot key's are queued after its key event. A
    // modifier tap counts as pressed when its key comes up alone.
    void transcribeShortcutPressed();
    void translateShortcutPressed();
    void aiRewriteShortcutPressed();
    void aiRewriteShortcutReleased(); // registered hot keys only
    void chatShortcutPressed();
    // The transcribe tap key held down and let go again, when it is push-to-talk.
    void pushToTalkPressed();
    void pushToTalkReleased();
    // The set of shortcuts whose registration was refused changed: one was refused (and logged),
    // or the user pressed a refused one after the program that held it let it go, and it is
    // registered now (that press does not count; the next one does).
    void takenShortcutsChanged();

private:
    struct TapState {
        qint64 pressTime;
        bool usedInCombo;
    };
    struct Slot {
        ShortcutConfig shortcut;
        void (HotkeyManager::*signal)();
    };
    std::array<Slot, 4> slots() const;
    QList<ShortcutConfig> tapShortcutConfigs() const;

    void removeMonitors();
    void setupComboHotKeys();
    void onFlagsChanged(const KeyEvent& event);
    void onKeyDown(const KeyEvent& event);
    // Registers again the refused hot keys whose combination the event presses; false when the
    // manager is gone after telling of it.
    bool takeBackFreedHotKeys(const KeyEvent& event);
    bool isTapSuppressed(quint32 keyCode);
    void markTapsAsUsed(std::optional<quint32> flags);
    void syncMarkTapsAsUsed(std::optional<quint32> flags);
    void updateTapEntry(quint32 keyCode, bool used);
    // Ends the tap of keyCode at its release; true when it counts as a tap (not used in a
    // combination and not suppressed).
    bool takeTapOnRelease(quint32 keyCode);
    // Emits one of the manager's signals. A receiver may end the manager (or pause it) while the
    // signal is delivered: false when the manager is gone by then, and the caller touches nothing
    // more of it.
    bool emitWhileAlive(void (HotkeyManager::*signal)());
    bool fire(const Slot& slot) { return emitWhileAlive(slot.signal); }

    Settings& m_settings;
    KeyEventMonitor& m_monitor;
    HotKeyRegistry& m_registry;
    Clock& m_clock;
    QList<QMetaObject::Connection> m_monitors;
    std::vector<std::unique_ptr<HotKey>> m_comboHotKeys;
    // The shortcuts whose last registration was refused; kept while paused.
    QList<ShortcutConfig> m_refused;
    void releasePause();
    void resumeIfReleased();

    int m_pauseCount = 0;
    // Shortcuts are held off: from the first pause until the resume after the last release.
    bool m_suspended = false;
    bool m_setUp = false; // setupMonitors() has run
    QHash<quint32, TapState> m_modifierTapStates;
    QHash<quint32, qint64> m_modifierTapSuppressUntil; // monotonic ms
    std::mutex m_tapStateLock;
    std::optional<qint64> m_aiRewriteDownAt; // monotonic ms of the AI-rewrite hot key's press
    std::optional<std::chrono::milliseconds> m_aiRewriteHeld;
};
