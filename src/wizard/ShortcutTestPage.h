#pragma once

#include "foundation/HotkeyManager.h"
#include "foundation/Settings.h"

#include <QList>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

class HotkeyIndicator;
class PlainTextLabel;
class QPushButton;
class SegmentedPicker;
class ShortcutOverview;
class SymbolView;
class WizardModel;
struct KeyEvent;
struct WizardContext;

// The second page of the device check: the user picks the keyboard type (which resets the four
// shortcuts to that type's defaults, kept clear of the input method's keys) and presses the
// transcribe key; when the program sees it, the key cap lights up and the check passes. Below,
// the four shortcuts: which keys each action has, why one is not the usual default (it would take
// the input method's key), and which one does nothing because another program holds it, with a
// button that sets one that takes nothing. While the page is on screen every shortcut of the
// program is held off, so the test press starts no dictation and no chat; leaving the page in any
// way (replaced, window closed, or destroyed with its window) lets them go.
class ShortcutTestPage : public QWidget {
    Q_OBJECT
public:
    // `pauseShortcuts` holds the program's shortcuts off for as long as its answer lives (an empty
    // pause where there is nothing to hold).
    ShortcutTestPage(WizardModel& model, const WizardContext& context,
                     std::function<HotkeyManager::Pause()> pauseShortcuts, QWidget* parent = nullptr);
    ~ShortcutTestPage() override;

    SegmentedPicker* keyboardPicker() const { return m_picker; }
    HotkeyIndicator* keyCap() const { return m_keyCap; }
    QPushButton* keyboardSettingsButton() const { return m_settingsButton; }
    // What to check, shown instead of the button where nothing can open; else null.
    PlainTextLabel* keyboardSettingsHint() const { return m_settingsHint; }
    PlainTextLabel* fnHint() const { return m_fnHint; }
    ShortcutOverview* overview() const { return m_overview; }
    QString promptText() const;
    QString statusText() const;
    bool isListening() const { return !m_monitors.isEmpty(); }

    // Listens for the current transcribe key (again).
    void installHotkeyMonitor();
    void removeHotkeyMonitor();
    // The flag a press of this key carries; 0 for a key that is no modifier.
    static quint32 expectedFlag(quint32 keyCode);
    // The event is a press of the whole shortcut: its key going down with its modifiers held.
    static bool isPressOf(const KeyEvent& event, const ShortcutConfig& shortcut);
    // The note under the key cap as shown; empty while hidden.
    QString fnHintText() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void appear();
    void disappear();
    void chooseKeyboardType(int index);
    // Stores the type and its default shortcuts, clear of the input method's keys.
    void applyDefaults(Settings::KeyboardType type);
    void refreshOverview();
    void acceptOffer(int line);
    void onKeyEvent(const KeyEvent& event, const ShortcutConfig& shortcut);
    void refresh();
    // The desktop reports the Fn key.
    bool fnSeen() const;

    WizardModel& m_model;
    const WizardContext& m_context;
    std::function<HotkeyManager::Pause()> m_pauseShortcuts;
    bool m_onScreen = false;
    // The Mac keyboard was chosen where Fn is not seen: the Ctrl shortcuts stayed.
    bool m_fnRefused = false;
    HotkeyManager::Pause m_pause;
    QList<QMetaObject::Connection> m_monitors;

    SegmentedPicker* m_picker;
    PlainTextLabel* m_prompt;
    HotkeyIndicator* m_keyCap;
    SymbolView* m_statusSymbol;
    PlainTextLabel* m_status;
    QPushButton* m_settingsButton;
    PlainTextLabel* m_settingsHint = nullptr;
    PlainTextLabel* m_fnHint;
    ShortcutOverview* m_overview;
    // What each line's button sets.
    std::array<std::optional<ShortcutConfig>, 4> m_offers;
};
