#pragma once

#include <QList>
#include <QWidget>
#include <optional>
#include <utility>

class MenuButton;

// The menu-bar window's commands after a divider: show or hide the floating panel (only while the
// panel setting is on), the recent transcriptions, settings, sign in or out, quit.
class MenuCommandsBlock : public QWidget {
    Q_OBJECT
public:
    explicit MenuCommandsBlock(QWidget* parent = nullptr);

    // The panel command's title; none hides the command.
    void setPanelToggleTitle(const std::optional<QString>& title);
    void setAccountTitle(const QString& title);

    // The rows shown, in order: title and key hint.
    QList<std::pair<QString, QString>> commands() const;
    // Clicks the row with this title; false when none shows.
    bool clickCommand(const QString& title);

Q_SIGNALS:
    // One per command row, when it is clicked.
    void panelToggleRequested();
    void historyRequested();
    void settingsRequested();
    void signInOrOutRequested();
    void quitRequested();

private:
    QList<MenuButton*> buttons() const;

    MenuButton* m_panelToggle;
    MenuButton* m_history;
    MenuButton* m_settings;
    MenuButton* m_account;
    MenuButton* m_quit;
};
