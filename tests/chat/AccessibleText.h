#pragma once

#include <QString>
#include <QStringList>

// What a program's windows show, read through AT-SPI as a screen reader would: every node's name
// and, for text nodes, their text.
namespace AccessibleText {
// `application`: the program's accessible name ("talvori"), compared without case.
QStringList texts(const QString& application);
// How many showing push buttons of that name the program has.
int buttonCount(const QString& application, const QString& name);
} // namespace AccessibleText
