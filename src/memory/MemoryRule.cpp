/*
 * Converts rules to and from the rule file's JSON objects and reads and writes their dates,
 * throwing MemoryFormatError for anything that cannot be read. MemoryDate::format always writes
 * UTC with milliseconds, and parse returns only moments that isWritable accepts, so a date read
 * here can be written and read again. The MemoryJson helpers check each member's JSON type before
 * converting it, and fromJson builds a rule from them one member at a time. Equality and hashing
 * both go by instants, so a rule read back equals and hashes like the rule that was written.
 */
#include "memory/MemoryRule.h"

#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUuid>
#include <limits>

namespace MemoryDate {

QString format(const QDateTime& date)
{
    // Converted to UTC first, so a date that carries an offset is written as the same instant with
    // "Z".
    return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

std::optional<QDateTime> parse(const QString& text, bool allowOffset)
{
    // The patterns are static, so each is compiled once. Strict takes exactly three fraction
    // digits and only "Z"; lenient takes one to nine digits and a "+hh:mm" or "-hh:mm" zone.
    static const QRegularExpression strict(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(?:\\.(\\d{3}))?(Z)$"));
    static const QRegularExpression lenient(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(?:\\.(\\d{1,9}))?(Z|[+-]\\d{2}:\\d{2})$"));
    const auto match = (allowOffset ? lenient : strict).match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate day(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const int hour = match.captured(4).toInt();
    const int minute = match.captured(5).toInt();
    const int second = match.captured(6).toInt();
    // The regex checks only digit counts, so month 13, a 30th of February or hour 24 still match
    // and are refused here.
    if (!day.isValid() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    int ms = 0;
    if (const QString fraction = match.captured(7); !fraction.isEmpty())
        ms = (fraction + QStringLiteral("00")).left(3).toInt();
    QDateTime result(day, QTime(hour, minute, second, ms), Qt::UTC);
    // The time was built as if it were already UTC, so a numeric zone is subtracted: "+08:00"
    // gives an offset of 28800 seconds, and 09:00 at that zone becomes 01:00 UTC.
    if (const QString zone = match.captured(8); zone != QLatin1String("Z")) {
        const int hours = zone.mid(1, 2).toInt();
        const int minutes = zone.mid(4, 2).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        const int offset = (hours * 60 + minutes) * 60 * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
        result = result.addSecs(-offset);
    }
    // The zone can carry a date past a year's end: "9999-12-31T23:59:59-01:00" is in year 10000.
    // The rule file holds four-digit UTC years, and a date it could not read back would cost the
    // whole file at the next start, so such a moment is no date at all.
    if (!isWritable(result))
        return std::nullopt;
    return result;
}

bool isWritable(const QDateTime& date)
{
    // Uses the UTC year, because format() writes UTC.
    const int year = date.toUTC().date().year();
    return date.isValid() && year >= 1 && year <= 9999;
}

QDateTime distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

} // namespace MemoryDate

MemoryRule MemoryRule::newLocal(const QString& pattern, const QString& replacement, qint64 hits)
{
    return newLocal(pattern, replacement, hits, QDateTime::currentDateTimeUtc());
}

MemoryRule MemoryRule::newLocal(const QString& pattern, const QString& replacement, qint64 hits,
                                const QDateTime& now)
{
    MemoryRule rule;
    // The prefix is what isLocal() tests for.
    rule.id = QStringLiteral("local_") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    rule.pattern = pattern;
    rule.replacement = replacement;
    rule.hits = hits;
    rule.createdAt = now;
    rule.updatedAt = now;
    return rule;
}

QJsonObject MemoryRule::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), id},
        {QStringLiteral("pattern"), pattern},
        {QStringLiteral("replacement"), replacement},
        {QStringLiteral("hits"), hits},
        {QStringLiteral("createdAt"), MemoryDate::format(createdAt)},
        {QStringLiteral("updatedAt"), MemoryDate::format(updatedAt)},
    };
    // deletedAt is written only for a tombstone; a live rule has no such member at all, not a
    // null.
    if (deletedAt)
        object.insert(QStringLiteral("deletedAt"), MemoryDate::format(*deletedAt));
    return object;
}

MemoryRule MemoryRule::fromJson(const QJsonObject& object)
{
    MemoryRule rule;
    rule.id = MemoryJson::requireString(object, QStringLiteral("id"));
    rule.pattern = MemoryJson::requireString(object, QStringLiteral("pattern"));
    rule.replacement = MemoryJson::requireString(object, QStringLiteral("replacement"));
    rule.hits = MemoryJson::requireInteger(object, QStringLiteral("hits"));
    rule.deletedAt = MemoryJson::optionalDate(object, QStringLiteral("deletedAt"));
    rule.createdAt = MemoryJson::requireDate(object, QStringLiteral("createdAt"));
    rule.updatedAt = MemoryJson::requireDate(object, QStringLiteral("updatedAt"));
    return rule;
}

bool MemoryRule::operator==(const MemoryRule& other) const
{
    // QDateTime compares instants; the time zone must not make equal instants differ.
    return id == other.id && pattern == other.pattern && replacement == other.replacement &&
           hits == other.hits && deletedAt == other.deletedAt && createdAt == other.createdAt &&
           updatedAt == other.updatedAt;
}

size_t qHash(const MemoryRule& rule, size_t seed)
{
    // Dates enter as milliseconds since the epoch, matching operator==, so equal rules hash alike
    // whatever their time zones. A live rule uses the lowest qint64 in place of deletedAt.
    const qint64 deleted =
        rule.deletedAt ? rule.deletedAt->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    return qHashMulti(seed, rule.id, rule.pattern, rule.replacement, rule.hits, deleted,
                      rule.createdAt.toMSecsSinceEpoch(), rule.updatedAt.toMSecsSinceEpoch());
}

namespace MemoryJson {

namespace {
[[noreturn]] void missing(const QString& key)
{
    throw MemoryFormatError(QStringLiteral("Missing or mistyped member \"%1\"").arg(key));
}
} // namespace

QString requireString(const QJsonObject& object, const QString& key)
{
    const auto value = object.value(key);
    if (!value.isString())
        missing(key);
    return value.toString();
}

qint64 requireInteger(const QJsonObject& object, const QString& key)
{
    const auto value = object.value(key);
    // Two different fallbacks tell an integral number from a fraction or an out-of-range one.
    if (!value.isDouble() || value.toInteger(0) != value.toInteger(1))
        missing(key);
    return value.toInteger();
}

QDateTime requireDate(const QJsonObject& object, const QString& key)
{
    const auto value = object.value(key);
    if (value.isUndefined())
        missing(key);
    // A value of the wrong type is shown as JSON: it is encoded inside an array and the brackets
    // are cut off, so the number 5 reads "Invalid date string: 5".
    if (!value.isString())
        throw MemoryFormatError(
            QStringLiteral("Invalid date string: ") +
            QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact))
                .chopped(1)
                .mid(1));
    // Called without allowOffset, so the file's dates must be exactly in format()'s form, "Z"
    // included.
    const auto date = MemoryDate::parse(value.toString());
    if (!date)
        throw MemoryFormatError(QStringLiteral("Invalid date string: ") + value.toString());
    return *date;
}

std::optional<QDateTime> optionalDate(const QJsonObject& object, const QString& key)
{
    const auto value = object.value(key);
    // An explicit null counts as absent. Any other value must be a readable date, or requireDate
    // throws.
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return requireDate(object, key);
}

} // namespace MemoryJson
