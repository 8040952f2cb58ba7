#pragma once

#include <QJsonValue>
#include <QtGlobal>
#include <optional>

// A JSON number that is a whole number within the range of qint64, exactly as written; nullopt
// for anything else (another type, a fraction, a number out of range). Converting an out-of-range
// double to an integer is undefined, so the range is Qt's to check: toInteger() answers its
// fallback for every number it cannot represent, and only a representable one gives the same
// answer for two different fallbacks.
inline std::optional<qint64> jsonInteger(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const qint64 a = value.toInteger(0);
    const qint64 b = value.toInteger(1);
    if (a != b)
        return std::nullopt;
    return a;
}
