#pragma once

#include "dashboard/DashboardPage.h"

#include <QAbstractButton>

// One row of the main window's sidebar: the page's symbol and title on a rounded highlight, brand
// tinted while its page is shown, grey while the pointer is over it. The whole row takes clicks.
// From the keyboard the rows are one stop of the Tab chain, the row of the page shown: Up and Down
// move between the rows and Space or Enter shows the row's page. A ring marks the row the keyboard
// is on.
class SidebarItem : public QAbstractButton {
    Q_OBJECT
public:
    explicit SidebarItem(DashboardPage page, QWidget* parent = nullptr);

    DashboardPage page() const { return m_page; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isHovered() const { return m_hover; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    // Up (-1) or Down (+1) was pressed on this row.
    void stepRequested(int step);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QFont titleFont() const;

    DashboardPage m_page;
    bool m_selected = false;
    bool m_hover = false;
};
