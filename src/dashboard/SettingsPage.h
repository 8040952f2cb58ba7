#pragma once

#include "dashboard/DashboardContext.h"

#include <QList>
#include <QWidget>

class DashboardState;
class QVBoxLayout;
class SegmentedPicker;
class SettingsCard;
class SettingsSwitch;
class ShortcutRecorderRow;
class TargetLanguagePicker;

// The settings page: the four shortcuts (one recorder row each, with the tip below), AI cleanup
// and the translation language, the floating window's switch with its position and preview (only
// while it is on), and the two system permissions. Every control shows its preference as it is
// now and follows its changes from anywhere (a pull from the account included); it writes only
// when the user acts on it.
class SettingsPage : public QWidget {
    Q_OBJECT
public:
    SettingsPage(const DashboardContext& context, DashboardState& state, QWidget* parent = nullptr);

    // The rows in the order transcribe, translate, AI rewrite, chat.
    QList<ShortcutRecorderRow*> shortcutRows() const { return m_rows; }
    SettingsSwitch* enhancementSwitch() const { return m_enhancement; }
    TargetLanguagePicker* languagePicker() const { return m_language; }
    SettingsSwitch* floatingSwitch() const { return m_floating; }
    // Null while the floating window is off.
    SettingsCard* floatingDetailsCard() const { return m_floatingDetails; }
    SegmentedPicker* positionPicker() const { return m_position; }
    SettingsSwitch* previewSwitch() const { return m_preview; }

private:
    // Shown while the account refuses the synchronised preferences.
    QWidget* syncRefusedNote();
    QWidget* shortcutsSection();
    QWidget* enhancementSection();
    QWidget* floatingWindowSection();
    QWidget* permissionsSection();
    // Each shortcut row tells what its shortcut takes, or that another program holds it.
    void updateShortcutNotes();
    void updateFloatingDetails();
    void openMicrophoneSettings();
    void openAccessibilitySettings();

    DashboardContext m_context;
    QList<ShortcutRecorderRow*> m_rows;
    SettingsSwitch* m_enhancement = nullptr;
    TargetLanguagePicker* m_language = nullptr;
    SettingsSwitch* m_floating = nullptr;
    QVBoxLayout* m_floatingLayout = nullptr;
    SettingsCard* m_floatingDetails = nullptr;
    SegmentedPicker* m_position = nullptr;
    SettingsSwitch* m_preview = nullptr;
};
