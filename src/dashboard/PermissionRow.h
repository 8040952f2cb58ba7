#pragma once

#include <QWidget>
#include <optional>

class PlainTextLabel;
class QPushButton;

// A permission in the settings: its title over the reason it is needed, and an "Open Settings"
// button. It shows no state of the permission. Where the desktop has nothing to open for it, the
// row has no button and says below the reason what to do instead.
class PermissionRow : public QWidget {
    Q_OBJECT
public:
    // instead: what to do where nothing can be opened; unset: the button is offered.
    PermissionRow(const QString& title, const QString& reason, const std::optional<QString>& instead = {},
                  QWidget* parent = nullptr);

    QPushButton* button() const { return m_button; }
    // The words shown in place of the button; empty while the button is offered.
    QString insteadText() const;

Q_SIGNALS:
    // "Open Settings" was pressed.
    void openSettingsRequested();

private:
    QPushButton* m_button;
    PlainTextLabel* m_instead = nullptr;
};
