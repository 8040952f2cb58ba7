#include "foundation/TranscriptionHistory.h"

#include "platform/Clock.h"
#include "platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <cmath>

const QString TranscriptionHistory::key = QStringLiteral("transcriptionHistory");

namespace {

// 2001-01-01 00:00:00 UTC in milliseconds since the Unix epoch: the reference of stored dates.
constexpr qint64 kReferenceDateMs = 978307200000;
// About ±3000 years around the reference date; beyond it a stored date is damage, not a time.
constexpr double kLargestSeconds = 1e11;

std::optional<QUuid> parseUuid(const QString& text)
{
    static const QRegularExpression canonical(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!canonical.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

} // namespace

QJsonObject TranscriptionHistory::Entry::toJson() const
{
    const double seconds = double(date.toMSecsSinceEpoch() - kReferenceDateMs) / 1000.0;
    return QJsonObject{
        {QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper()},
        {QStringLiteral("text"), text},
        {QStringLiteral("date"), seconds},
        {QStringLiteral("inserted"), inserted},
    };
}

std::optional<TranscriptionHistory::Entry> TranscriptionHistory::Entry::fromJson(const QJsonObject& object)
{
    const auto id = object.value(QStringLiteral("id"));
    const auto text = object.value(QStringLiteral("text"));
    const auto date = object.value(QStringLiteral("date"));
    const auto inserted = object.value(QStringLiteral("inserted"));
    if (!id.isString() || !text.isString() || !date.isDouble() || !inserted.isBool())
        return std::nullopt;
    const auto uuid = parseUuid(id.toString());
    const double seconds = date.toDouble();
    if (!uuid || !std::isfinite(seconds) || std::abs(seconds) > kLargestSeconds)
        return std::nullopt;
    Entry entry;
    entry.id = *uuid;
    entry.text = text.toString();
    entry.date = QDateTime::fromMSecsSinceEpoch(kReferenceDateMs + std::llround(seconds * 1000.0), Qt::UTC);
    entry.inserted = inserted.toBool();
    return entry;
}

TranscriptionHistory::TranscriptionHistory(UserDefaults& defaults, Clock& clock)
    : m_defaults(defaults), m_clock(clock)
{}

QList<TranscriptionHistory::Entry> TranscriptionHistory::entries() const
{
    const QByteArray data = m_defaults.dataValue(key);
    if (data.isEmpty())
        return {};
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return {};
    QList<Entry> list;
    for (const auto& value : document.array()) {
        const auto entry = value.isObject() ? Entry::fromJson(value.toObject()) : std::nullopt;
        if (!entry)
            return {}; // one damaged entry makes the whole stored list unreadable
        list << *entry;
    }
    return list;
}

TranscriptionHistory::Entry TranscriptionHistory::save(const QString& text, bool inserted)
{
    auto list = entries();
    Entry entry;
    entry.id = QUuid::createUuid();
    entry.text = text;
    entry.date = m_clock.now().toUTC();
    entry.inserted = inserted;
    list.prepend(entry);
    if (list.size() > maxEntries)
        list.resize(maxEntries);

    QJsonArray array;
    for (const auto& e : list)
        array.append(e.toJson());
    m_defaults.setValue(key, QJsonDocument(array).toJson(QJsonDocument::Compact));
    return entry;
}
