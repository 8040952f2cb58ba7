#include "foundation/TranscriptionHistory.h"

#include "platform/Clock.h"
#include "platform/Installed.h"
#include "platform/Logging.h"
#include "platform/PrivateFiles.h"
#include "platform/UserDefaults.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <algorithm>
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

// The top-level elements of a JSON array, found by its brackets, quotes and commas alone: damage
// inside one element (a byte that is no UTF-8, which fails the parse of the whole document) leaves
// the others to be read. An element whose end is lost runs to the end of the data.
QList<QByteArrayView> arrayElements(QByteArrayView data)
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    qsizetype i = 0;
    while (i < data.size() && isSpace(data[i]))
        ++i;
    if (i == data.size() || data[i] != '[')
        return {};
    ++i;
    QList<QByteArrayView> elements;
    while (i < data.size()) {
        while (i < data.size() && isSpace(data[i]))
            ++i;
        if (i == data.size() || data[i] == ']')
            break;
        const qsizetype start = i;
        int depth = 0;
        bool inString = false;
        for (; i < data.size(); ++i) {
            const char c = data[i];
            if (inString) {
                if (c == '\\')
                    ++i;
                else if (c == '"')
                    inString = false;
            } else if (c == '"') {
                inString = true;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if ((c == '}' || c == ']') && depth > 0) {
                --depth;
            } else if ((c == ',' || c == ']') && depth == 0) {
                break;
            }
        }
        elements << data.sliced(start, std::min(i, data.size()) - start);
        if (i >= data.size() || data[i] == ']')
            break;
        ++i; // the comma
    }
    return elements;
}

// A text cut to at most `length` characters, never between the two halves of a surrogate pair.
QString cutText(const QString& text, qsizetype length)
{
    if (text.size() <= length)
        return text;
    if (length > 0 && text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length);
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

TranscriptionHistory& TranscriptionHistory::shared()
{
    return Installed<TranscriptionHistory>::get();
}

TranscriptionHistory::TranscriptionHistory(UserDefaults& defaults, Clock& clock, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_clock(clock)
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
    const QByteArray data = value.toByteArray();
    if (data.isEmpty())
        return {};
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(data, &error);
    if (error.error == QJsonParseError::NoError && document.isArray()) {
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
    // The list as a whole does not parse: each entry is read on its own.
    Stored stored{{}, false};
    for (const QByteArrayView element : arrayElements(data)) {
        const auto object = QJsonDocument::fromJson(element.toByteArray(), &error);
        if (error.error != QJsonParseError::NoError || !object.isObject())
            continue;
        if (const auto entry = Entry::fromJson(object.object()))
            stored.entries << *entry;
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
    entry.text = cutText(text, maxTextLength);
    entry.date = m_clock.now().toUTC();
    entry.inserted = inserted;
    if (entry.text.size() < text.size())
        qCWarning(lcSettings, "A text of %lld characters is kept in the history cut to %lld",
                  qlonglong(text.size()), qlonglong(entry.text.size()));

    QString aside;
    if (!stored.whole) {
        // What did not decode is the user's history all the same: it is kept before the value
        // that holds it is written over.
        const QVariant value = m_defaults.value(key);
        const QByteArray contents =
            value.typeId() == QMetaType::QByteArray
                ? value.toByteArray()
                : QJsonDocument(QJsonObject{{key, QJsonValue::fromVariant(value)}}).toJson();
        QString error;
        aside = PrivateFiles::keepAside(setAsideBasePath(), contents, &error);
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

    // Newest first, as many as fit; the new entry always does, its text being cut.
    QByteArray encoded = "[";
    for (qsizetype i = 0; i < list.size(); ++i) {
        Entry kept = list[i];
        kept.text = cutText(kept.text, maxTextLength);
        const QByteArray one = QJsonDocument(kept.toJson()).toJson(QJsonDocument::Compact);
        if (i > 0 && encoded.size() + 1 + one.size() + 1 > maxStoredBytes) {
            qCInfo(lcSettings, "The history keeps %lld entries; older ones would pass its size limit",
                   qlonglong(i));
            break;
        }
        if (i > 0)
            encoded += ',';
        encoded += one;
    }
    encoded += ']';
    m_defaults.setValue(key, encoded);
    if (!aside.isEmpty())
        Q_EMIT storedValueSetAside(aside);
    return entry;
}
