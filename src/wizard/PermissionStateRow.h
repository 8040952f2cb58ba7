#pragma once

#include <QWidget>

class BlackPillButton;
class SymbolView;

// One permission on the wizard's first step: its title over the reason it is needed, and at the
// right either a brand check mark (held) or a "Grant Access" button that asks for it.
class PermissionStateRow : public QWidget {
    Q_OBJECT
public:
    PermissionStateRow(const QString& title, const QString& reason, QWidget* parent = nullptr);

    bool isGranted() const { return m_granted; }
    void setGranted(bool granted);

    BlackPillButton* grantButton() const { return m_button; }
    SymbolView* checkMark() const { return m_check; }

Q_SIGNALS:
    // "Grant Access" was pressed.
    void grantRequested();

private:
    bool m_granted = false;
    BlackPillButton* m_button;
    SymbolView* m_check;
};
