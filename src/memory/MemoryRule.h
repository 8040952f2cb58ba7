#pragma once

#include "memory/MemoryFormatError.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

// Dates of the rule file and of the vocabulary bodies: RFC 3339 in UTC.
namespace MemoryDate {
// "2026-01-01T09:00:00.123Z": always milliseconds and "Z".
QString format(const QDateTime& date);
// Reads the form above, also without the fraction. With allowOffset, any fraction length and a
// numeric zone ("+08:00") are accepted too, as the service may send them. Anything else (a bare
// date, a missing zone, an impossible day, a moment whose UTC year is not 1 to 9999) gives
// nullopt, so every date it returns can be written by format() and read back.
std::optional<QDateTime> parse(const QString& text, bool allowOffset = false);
// Whether format() writes the date in a form parse() reads: a valid moment of UTC years 1-9999.
bool isWritable(const QDateTime& date);
// The start of year 1: the service's "never deleted".
QDateTime distantPast();
} // namespace MemoryDate

// One learned replacement: wherever a transcription holds `pattern`, `replacement` is written.
struct MemoryRule {
    QString id;
    QString pattern;
    QString replacement;
    qint64 hits = 0;
    std::optional<QDateTime> deletedAt;
    QDateTime createdAt;
    QDateTime updatedAt;

    // A tombstone carries deletedAt.
    bool isActive() const { return !deletedAt.has_value(); }
    // Not yet confirmed by the service.
    bool isLocal() const { return id.startsWith(QLatin1String("local_"), Qt::CaseSensitive); }

    // A rule only this device knows: "local_" + a new upper-case UUID, both times now.
    static MemoryRule newLocal(const QString& pattern, const QString& replacement, qint64 hits);
    static MemoryRule newLocal(const QString& pattern, const QString& replacement, qint64 hits,
                               const QDateTime& now);

    // The rule file's object form, dates as MemoryDate::format writes them.
    QJsonObject toJson() const;
    // Every member but "deletedAt" is required with its JSON type; throws MemoryFormatError.
    static MemoryRule fromJson(const QJsonObject& object);

    bool operator==(const MemoryRule& other) const;
};

size_t qHash(const MemoryRule& rule, size_t seed = 0);

namespace MemoryJson {
// Helpers shared by the rule file reader: each throws MemoryFormatError naming the member.
QString requireString(const QJsonObject& object, const QString& key);
qint64 requireInteger(const QJsonObject& object, const QString& key);
QDateTime requireDate(const QJsonObject& object, const QString& key);
std::optional<QDateTime> optionalDate(const QJsonObject& object, const QString& key);
} // namespace MemoryJson
