#pragma once

#include <QWidget>
#include <optional>

class BlackPillButton;
class PlainTextLabel;
class SymbolView;

// One permission on the wizard's first step: its title over the reason it is needed, and at the
// right either a brand check mark (held) or a "Grant Access" button that asks for it. Where
// nothing can ask for it, a line below the reason says what to do instead of the button.
class PermissionStateRow : public QWidget {
    Q_OBJECT
public:
    // instead: what to do where nothing can ask for it; unset: the button is offered.
    PermissionStateRow(const QString& title, const QString& reason,
                       const std::optional<QString>& instead = {}, QWidget* parent = nullptr);

    bool isGranted() const { return m_granted; }
    void setGranted(bool granted);

    BlackPillButton* grantButton() const { return m_button; }
    SymbolView* checkMark() const { return m_check; }
    // What to do instead of the button, while it is shown; empty otherwise.
    QString insteadText() const;

Q_SIGNALS:
    // "Grant Access" was pressed.
    void grantRequested();

private:
    bool m_granted = false;
    BlackPillButton* m_button;
    SymbolView* m_check;
    PlainTextLabel* m_instead = nullptr;
};
