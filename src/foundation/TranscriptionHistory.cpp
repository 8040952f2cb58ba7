#include "foundation/TranscriptionHistory.h"

#include "platform/Clock.h"
#include "platform/Logging.h"
#include "platform/PrivateFiles.h"
#include "platform/UserDefaults.h"

#include <QFileInfo>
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

QString TranscriptionHistory::setAsideBasePath() const
{
    return QFileInfo(m_defaults.filePath()).absolutePath() + QLatin1Char('/') + key;
}

TranscriptionHistory::Stored TranscriptionHistory::read() const
{
    if (!m_defaults.contains(key))
        return {};
    const QVariant value = m_defaults.value(key);
    if (value.typeId() != QMetaType::QByteArray)
        return {{}, false};
    if (value.toByteArray().isEmpty())
        return {};
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(value.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return {{}, false};
    Stored stored;
    for (const auto& item : document.array()) {
        // One damaged entry costs only itself.
        const auto entry = item.isObject() ? Entry::fromJson(item.toObject()) : std::nullopt;
        if (entry)
            stored.entries << *entry;
        else
            stored.whole = false;
    }
    return stored;
}

QList<TranscriptionHistory::Entry> TranscriptionHistory::entries() const
{
    return read().entries;
}

TranscriptionHistory::Entry TranscriptionHistory::save(const QString& text, bool inserted)
{
    Stored stored = read();
    Entry entry;
    entry.id = QUuid::createUuid();
    entry.text = text;
    entry.date = m_clock.now().toUTC();
    entry.inserted = inserted;

    if (!stored.whole) {
        // What did not decode is the user's history all the same: it is kept before the value
        // that holds it is written over.
        const QVariant value = m_defaults.value(key);
        const QByteArray contents =
            value.typeId() == QMetaType::QByteArray
                ? value.toByteArray()
                : QJsonDocument(QJsonObject{{key, QJsonValue::fromVariant(value)}}).toJson();
        QString error;
        const QString aside = PrivateFiles::keepAside(setAsideBasePath(), contents, &error);
        if (aside.isEmpty()) {
            qCWarning(lcSettings,
                      "The unreadable history could not be set aside (%s); it is not written over",
                      qPrintable(error));
            return entry;
        }
        qCWarning(lcSettings, "Unreadable history entries set aside as %s", qPrintable(aside));
    }

    auto& list = stored.entries;
    list.prepend(entry);
    if (list.size() > maxEntries)
        list.resize(maxEntries);

    QJsonArray array;
    for (const auto& e : list)
        array.append(e.toJson());
    m_defaults.setValue(key, QJsonDocument(array).toJson(QJsonDocument::Compact));
    return entry;
}
