#pragma once

#include <QWidget>

class SwitchButton;

// A switch with the settings page's two-line label: a title over a subtitle, the switch at the
// right. It only reports the user's clicks (toggledByUser); setChecked() shows a value and
// reports nothing, so a value shown is never written back.
class SettingsSwitch : public QWidget {
    Q_OBJECT
public:
    SettingsSwitch(const QString& title, const QString& subtitle, QWidget* parent = nullptr);

    bool isChecked() const;
    void setChecked(bool checked);
    SwitchButton* button() const { return m_switch; }

Q_SIGNALS:
    void toggledByUser(bool checked);

private:
    SwitchButton* m_switch;
};
