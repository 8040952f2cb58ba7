#pragma once

#include "foundation/HotkeyManager.h"
#include "foundation/ShortcutConfig.h"

#include <QList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Clock;
class KeyEventMonitor;
class PlainTextLabel;
class QLabel;
class QPushButton;
class ShortcutKeyCap;
class Timer;
struct KeyEvent;

// One global shortcut in the settings: the action's name and description, a Reset button while
// the shortcut is not its default, and a key cap that starts a capture when clicked. A capture
// takes the keys from the program's key monitor (which sees every window, this program's too)
// and accepts a key with a modifier held, a modifier pressed and released alone, or two modifiers
// one after the other. One equal to another action's shortcut is refused with a message naming
// that action; anything else is handed back at once (shortcutChosen()). While it captures, the
// row holds every shortcut of the program off and keeps the keys pressed in the program's own
// windows from doing anything else (no button press, no menu shortcut such as Quit). Leaving the
// row, by hiding or destroying it, ends the capture.
class ShortcutRecorderRow : public QWidget {
    Q_OBJECT
public:
    struct NamedShortcut {
        QString name; // as the user sees it
        ShortcutConfig config;
    };

    // `current` reads the stored shortcut the row shows (a field of Settings); a shortcut the user
    // chooses comes back as shortcutChosen() for whoever built the row to store. `shortcutText`
    // names a shortcut as the user's keyboard does (Settings::shortcutText()): a capture records
    // the pressed key's position and shows what that key types.
    ShortcutRecorderRow(const QString& name, const QString& description,
                        std::function<ShortcutConfig()> current,
                        std::function<ShortcutConfig()> defaultProvider, HotkeyManager& hotkeyManager,
                        KeyEventMonitor& keys, Clock& clock,
                        std::function<QList<NamedShortcut>()> existingShortcuts,
                        std::function<QString(const ShortcutConfig&)> shortcutText,
                        QWidget* parent = nullptr);
    ~ShortcutRecorderRow() override;

    // A refusal message stays this long.
    static constexpr std::chrono::seconds conflictMessageDuration{3};
    // After a capture that ended on a key press, the program's windows ignore that key until it
    // is released, at most this long: the monitor may report it before the window gets it.
    static constexpr std::chrono::seconds keyReleaseGrace{1};

    bool isRecording() const { return m_recording; }
    bool isDefault() const;
    std::optional<QString> conflictMessage() const { return m_conflictMessage; }
    // A lasting line under the row about what the shortcut takes (an input method's key) or why
    // it does nothing (another program holds it: `warning`); none hides it.
    void setNote(const std::optional<QString>& text, bool warning);
    std::optional<QString> note() const { return m_note; }
    QString keyCapText() const;
    ShortcutKeyCap* keyCap() const { return m_keyCap; }
    QPushButton* resetButton() const { return m_reset; }

    void startRecording();
    // Safe when no capture runs.
    void stopRecording();
    // True when the shortcut was accepted (shortcutChosen()), false when it was refused.
    bool applyCapturedShortcut(const ShortcutConfig& candidate);
    void resetToDefault();
    // Shows the bound shortcut and the default test anew (after a change of either).
    void refresh();

    // The modifier bits a capture records: Shift, Control, Option, Command and Fn. Lock states
    // (Caps Lock on) are no modifiers.
    static constexpr quint32 recordedModifierMask = 0x20000 | 0x40000 | 0x80000 | 0x100000 | 0x800000;

Q_SIGNALS:
    // The user chose a shortcut: a capture that was accepted, or Reset. The row shows what
    // `current` answers right after the receivers have run.
    void shortcutChosen(const ShortcutConfig& shortcut);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void onKeyDown(const KeyEvent& event);
    void onFlagsChanged(const KeyEvent& event);
    // The pending modifier followed by `key`, another modifier key.
    void capturePair(quint32 key);
    // Ends the capture without touching the widgets (also from the destructor).
    void endCapture();
    void setConflictMessage(std::optional<QString> message);
    void keepWindowsFromKeyUntilReleased();
    void updateEventFilter();

    std::function<ShortcutConfig()> m_current;
    std::function<ShortcutConfig()> m_defaultProvider;
    HotkeyManager& m_hotkeyManager;
    KeyEventMonitor& m_keys;
    Clock& m_clock;
    std::function<QList<NamedShortcut>()> m_existingShortcuts;
    std::function<QString(const ShortcutConfig&)> m_shortcutText;

    bool m_recording = false;
    std::optional<quint32> m_pendingModifierKeyCode;
    // The pending modifier took part in a refused shortcut: its release is no tap.
    bool m_pendingModifierSpent = false;
    std::optional<QString> m_conflictMessage;
    std::optional<QString> m_note;
    HotkeyManager::Pause m_pause;
    QList<QMetaObject::Connection> m_monitors;
    std::vector<std::unique_ptr<Timer>> m_messageTimers;
    // The key that ended the capture, while the program's windows may still see it.
    bool m_swallowingKey = false;
    std::unique_ptr<Timer> m_swallowTimer;
    bool m_filterInstalled = false;

    ShortcutKeyCap* m_keyCap;
    QPushButton* m_reset;
    QLabel* m_message;
    PlainTextLabel* m_noteLabel;
};
