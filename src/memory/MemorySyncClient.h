#pragma once

#include "memory/MemoryRule.h"
#include "platform/CancellationToken.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

class KovaAPI;

// The vocabulary memory's two calls to the service: the rules changed since a moment, and the
// upload of rules the service has not confirmed yet. Everything else of a request is KovaAPI's.
// Errors: KovaAPI::Unauthorized, KovaAPIError (statuses, transfers, a date that is no internet
// date-time: invalidResponse), JSONError (a reply of another shape), CancellationError.
class MemorySyncClient {
public:
    MemorySyncClient() = delete;

    struct PullResponse {
        QList<MemoryRule> rules; // reply order, deleted rules included
        QDateTime serverTime;
    };
    struct PushResponse {
        struct MergedRow {
            QString id;
            QString pattern;
            QString replacement;
            qint64 hits = 0;
            QDateTime updatedAt;
        };
        QList<MergedRow> merged;
        QDateTime serverTime;
    };

    static QCoro::Task<PullResponse> pull(KovaAPI& api, std::optional<QDateTime> since,
                                          CancellationToken token = CancellationToken::none());
    // `rules` must not be empty.
    static QCoro::Task<PushResponse> push(KovaAPI& api, QList<MemoryRule> rules,
                                          CancellationToken token = CancellationToken::none());

    // The request path of a pull: "/api/me/memory", with "?since=" and the moment when given.
    static QString pullPath(const std::optional<QDateTime>& since);
    static QJsonObject pushBody(const QList<MemoryRule>& rules);
    static PullResponse decodePull(const QByteArray& body);
    static PushResponse decodePush(const QByteArray& body);
};
