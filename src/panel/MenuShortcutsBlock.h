#pragma once

#include <QList>
#include <QWidget>
#include <utility>

class QLabel;
class Settings;

// The menu-bar window's shortcuts block: a divider, the title, and one row per dictation action
// (transcribe, translate, AI rewrite) and the chat with its keys.
class MenuShortcutsBlock : public QWidget {
    Q_OBJECT
public:
    explicit MenuShortcutsBlock(const Settings& settings, QWidget* parent = nullptr);

    // Follows the shortcuts.
    void refresh();
    // The rows: action and keys.
    QList<std::pair<QString, QString>> rows() const;

private:
    const Settings& m_settings;
    QList<std::pair<QLabel*, QLabel*>> m_rows;
};
