/*
 * Maps each floating panel position to its stored text and back. The reverse lookup walks the list
 * of all positions and compares each one's raw value, so both directions rest on the one switch in
 * rawValue.
 */
#include "foundation/FloatingWindowPosition.h"

QList<FloatingWindowPosition> allFloatingWindowPositions()
{
    return {FloatingWindowPosition::topRight, FloatingWindowPosition::bottomRight,
            FloatingWindowPosition::topLeft, FloatingWindowPosition::bottomLeft,
            FloatingWindowPosition::bottomCenter};
}

QString rawValue(FloatingWindowPosition position)
{
    switch (position) {
    case FloatingWindowPosition::topRight:
        return QStringLiteral("Top Right");
    case FloatingWindowPosition::bottomRight:
        return QStringLiteral("Bottom Right");
    case FloatingWindowPosition::topLeft:
        return QStringLiteral("Top Left");
    case FloatingWindowPosition::bottomLeft:
        return QStringLiteral("Bottom Left");
    case FloatingWindowPosition::bottomCenter:
        return QStringLiteral("Bottom Center");
    }
    // A value outside the named cases falls back to the bottom-right text.
    return QStringLiteral("Bottom Right");
}

std::optional<FloatingWindowPosition> floatingWindowPositionFromRawValue(const QString& raw)
{
    // The comparison is exact and case-sensitive, so "top right" gives nullopt.
    for (const auto position : allFloatingWindowPositions()) {
        if (rawValue(position) == raw)
            return position;
    }
    return std::nullopt;
}
