#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <optional>

// Where the floating status panel sits on the screen. The raw values are stored in the user
// defaults and are also the English UI texts of the positions: the label is loc(rawValue(p)).
enum class FloatingWindowPosition { topRight, bottomRight, topLeft, bottomLeft, bottomCenter };

// Every position, in the order lists show them.
QList<FloatingWindowPosition> allFloatingWindowPositions();
QString rawValue(FloatingWindowPosition position);
// The position whose raw value this is, none for any other text.
std::optional<FloatingWindowPosition> floatingWindowPositionFromRawValue(const QString& raw);

Q_DECLARE_METATYPE(FloatingWindowPosition)
