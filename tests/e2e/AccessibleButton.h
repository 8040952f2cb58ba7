#pragma once

#include <QRect>
#include <QString>
#include <optional>

// Finds a push button by its accessible name in another program's windows, through AT-SPI, and
// answers where it is on screen (so a test can click it like a user).
namespace AccessibleButton {
// `application`: the accessible name of the program ("talvori"), compared without case.
std::optional<QRect> find(const QString& application, const QString& name);
// The same, only while the button can be pressed (enabled).
std::optional<QRect> findEnabled(const QString& application, const QString& name);
} // namespace AccessibleButton
