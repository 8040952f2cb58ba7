#pragma once

#include <QWidget>

// A hairline across the menu-bar window, with 4 px above and below.
class MenuDivider : public QWidget {
    Q_OBJECT
public:
    explicit MenuDivider(QWidget* parent = nullptr);
};
