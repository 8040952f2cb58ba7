/*
 * Builds the memory service's pull path and push body, and turns its two JSON replies into rules
 * and merged rows. Each decoder works in two passes: it first checks the shape of the whole body
 * (arrays, required text members, integer hits), throwing JSONError at the first mismatch. Only
 * then does it parse dates, where bad text throws KovaAPIError::invalidResponse. pull and push
 * await KovaAPI's get or post with a 15 s timeout and hand the reply body to the matching decoder,
 * so every error reaches the caller.
 */
#include "memory/MemorySyncClient.h"

#include "service/JSONError.h"
#include "service/KovaAPI.h"
#include "service/KovaAPIError.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace std::chrono_literals;

namespace {

constexpr KovaAPI::Timeout requestTimeout = 15s;

// Shape checks of a reply, done for the whole body before any date is read, as a typed decoder
// would: a missing member or a wrong type is the decoder's error.
QJsonObject requireObject(const QJsonValue& value, const QString& what)
{
    if (!value.isObject())
        throw JSONError::wrongShape(what + QStringLiteral(" is not an object"));
    return value.toObject();
}

QJsonArray requireArray(const QJsonObject& object, const QString& key)
{
    const auto value = object.value(key);
    if (!value.isArray())
        throw JSONError::wrongShape(QStringLiteral("\"%1\" is missing or not an array").arg(key));
    return value.toArray();
}

QString requireString(const QJsonObject& object, const QString& key)
{
    const auto value = object.value(key);
    if (!value.isString())
        throw JSONError::wrongShape(QStringLiteral("\"%1\" is missing or not text").arg(key));
    return value.toString();
}

qint64 requireInteger(const QJsonObject& object, const QString& key)
{
    const auto value = object.value(key);
    // A whole number converts the same whatever the default is, so 3.0 gives 3 twice; 2.5, or a
    // value outside qint64, returns the default, giving 0 and 1, and is rejected.
    if (!value.isDouble() || value.toInteger(0) != value.toInteger(1))
        throw JSONError::wrongShape(QStringLiteral("\"%1\" is missing or not an integer").arg(key));
    return value.toInteger();
}

std::optional<QString> optionalString(const QJsonObject& object, const QString& key)
{
    const auto value = object.value(key);
    // A missing key and an explicit null both mean the value is absent, as for a rule with no
    // deletedAt; any other non-text value is a shape error.
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw JSONError::wrongShape(QStringLiteral("\"%1\" is not text").arg(key));
    return value.toString();
}

// The one reader of reply dates: internet date-time with or without a fraction, any zone.
QDateTime parseDate(const QString& text)
{
    // A text that MemoryDate cannot read becomes invalidResponse rather than a shape error, so
    // date faults stay distinct from JSONError.
    const auto date = MemoryDate::parse(text, true);
    if (!date)
        throw KovaAPIError::invalidResponse();
    return *date;
}

QJsonObject parseObject(const QByteArray& body)
{
    const QJsonDocument document = KovaAPI::parseJSON(body);
    if (!document.isObject())
        throw JSONError::wrongShape(QStringLiteral("the reply is not an object"));
    return document.object();
}

} // namespace

QString MemorySyncClient::pullPath(const std::optional<QDateTime>& since)
{
    QString path = QStringLiteral("/api/me/memory");
    // The moment is formatted by MemoryDate and percent-encoded as a query value; without a moment
    // the path carries no query.
    if (since)
        path += QStringLiteral("?since=") +
                QString::fromLatin1(KovaAPI::percentEncodeQueryValue(MemoryDate::format(*since)));
    return path;
}

QJsonObject MemorySyncClient::pushBody(const QList<MemoryRule>& rules)
{
    QJsonArray array;
    for (const MemoryRule& rule : rules) {
        // Only pattern, replacement, hits and updatedAt are sent; the rule's id, createdAt and
        // deletedAt are not part of the body.
        array.append(QJsonObject{
            {QStringLiteral("pattern"), rule.pattern},
            {QStringLiteral("replacement"), rule.replacement},
            {QStringLiteral("hits"), rule.hits},
            {QStringLiteral("updatedAt"), MemoryDate::format(rule.updatedAt)},
        });
    }
    return QJsonObject{{QStringLiteral("rules"), array}};
}

MemorySyncClient::PullResponse MemorySyncClient::decodePull(const QByteArray& body)
{
    // A row keeps its checked object and the deletedAt text, so no date is parsed until every rule
    // and serverTime have passed their shape checks.
    struct Row {
        QJsonObject object;
        std::optional<QString> deletedAt;
    };
    const QJsonObject root = parseObject(body);
    QList<Row> rows;
    for (const QJsonValue& value : requireArray(root, QStringLiteral("rules"))) {
        const QJsonObject object = requireObject(value, QStringLiteral("a rule"));
        // One missing or wrongly typed member aborts the whole decode, so no partial list of rules
        // is ever returned.
        for (const char* key : {"id", "pattern", "replacement", "createdAt", "updatedAt"})
            requireString(object, QString::fromLatin1(key));
        requireInteger(object, QStringLiteral("hits"));
        rows.append({object, optionalString(object, QStringLiteral("deletedAt"))});
    }
    // serverTime is checked after the rules, so a reply with well-formed rules but no serverTime
    // still fails.
    const QString serverTime = requireString(root, QStringLiteral("serverTime"));

    PullResponse response;
    for (const Row& row : rows) {
        MemoryRule rule;
        // A set deletedAt marks a tombstone; live rules leave it empty.
        if (row.deletedAt)
            rule.deletedAt = parseDate(*row.deletedAt);
        rule.createdAt = parseDate(row.object.value(QLatin1String("createdAt")).toString());
        rule.updatedAt = parseDate(row.object.value(QLatin1String("updatedAt")).toString());
        rule.id = row.object.value(QLatin1String("id")).toString();
        rule.pattern = row.object.value(QLatin1String("pattern")).toString();
        rule.replacement = row.object.value(QLatin1String("replacement")).toString();
        rule.hits = row.object.value(QLatin1String("hits")).toInteger();
        response.rules.append(rule);
    }
    // serverTime is parsed last, so a bad date anywhere throws before a response with a usable
    // sync moment exists.
    response.serverTime = parseDate(serverTime);
    return response;
}

MemorySyncClient::PushResponse MemorySyncClient::decodePush(const QByteArray& body)
{
    const QJsonObject root = parseObject(body);
    QList<QJsonObject> rows;
    // Same two passes as decodePull, but a merged row needs no createdAt and any deletedAt is
    // ignored.
    for (const QJsonValue& value : requireArray(root, QStringLiteral("merged"))) {
        const QJsonObject object = requireObject(value, QStringLiteral("a merged rule"));
        for (const char* key : {"id", "pattern", "replacement", "updatedAt"})
            requireString(object, QString::fromLatin1(key));
        requireInteger(object, QStringLiteral("hits"));
        rows.append(object);
    }
    const QString serverTime = requireString(root, QStringLiteral("serverTime"));

    PushResponse response;
    for (const QJsonObject& object : rows) {
        // The values follow MergedRow's member order: id, pattern, replacement, hits, updatedAt.
        response.merged.append({object.value(QLatin1String("id")).toString(),
                                object.value(QLatin1String("pattern")).toString(),
                                object.value(QLatin1String("replacement")).toString(),
                                object.value(QLatin1String("hits")).toInteger(),
                                parseDate(object.value(QLatin1String("updatedAt")).toString())});
    }
    response.serverTime = parseDate(serverTime);
    return response;
}

QCoro::Task<MemorySyncClient::PullResponse>
MemorySyncClient::pull(KovaAPI& api, std::optional<QDateTime> since, CancellationToken token)
{
    // Cancellation goes through token; errors from the request or from decodePull propagate to the
    // caller.
    const QByteArray body = co_await api.getJSON(pullPath(since), requestTimeout, true, token);
    co_return decodePull(body);
}

QCoro::Task<MemorySyncClient::PushResponse> MemorySyncClient::push(KovaAPI& api, QList<MemoryRule> rules,
                                                                   CancellationToken token)
{
    // The body is built from rules before the request starts; errors from posting or decoding
    // propagate.
    const QByteArray body = co_await api.postJSON(QStringLiteral("/api/me/memory/sync"), pushBody(rules),
                                                  requestTimeout, true, token);
    co_return decodePush(body);
}
