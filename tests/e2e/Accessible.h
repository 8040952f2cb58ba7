#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <optional>

// What another program's windows show, read through AT-SPI as a screen reader would. Only nodes
// that are showing count. `application`: the program's accessible name ("talvori"), compared
// without case.
namespace Accessible {
// Where a push button of that name is on screen (so a test can click it like a user).
std::optional<QRect> find(const QString& application, const QString& name);
// The same, only while the button can be pressed (enabled).
std::optional<QRect> findEnabled(const QString& application, const QString& name);
// How many push buttons of that name the program shows.
int buttonCount(const QString& application, const QString& name);
// Every node's name and, for text nodes, their text.
QStringList texts(const QString& application);

// One showing node: its role as AT-SPI names it ("list item", "push button"), its name, its
// parent's name, the names of its actions and whether it has the focus.
struct Node {
    QString role;
    QString name;
    QString parent;
    QStringList actions;
    bool focused = false;
};
QList<Node> nodes(const QString& application);
// Does the action of the first showing node of that name whose parent has that name, as a screen
// reader's command does; false when there is no such node or action.
bool doAction(const QString& application, const QString& parent, const QString& name, const QString& action);
} // namespace Accessible
