#pragma once

#include <QWidget>

class QPushButton;

// A permission in the settings: its title over the reason it is needed, and an "Open Settings"
// button. It shows no state of the permission: the button is always there.
class PermissionRow : public QWidget {
    Q_OBJECT
public:
    PermissionRow(const QString& title, const QString& reason, QWidget* parent = nullptr);

    QPushButton* button() const { return m_button; }

Q_SIGNALS:
    // "Open Settings" was pressed.
    void openSettingsRequested();

private:
    QPushButton* m_button;
};
