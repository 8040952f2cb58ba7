#pragma once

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
} // namespace Accessible
