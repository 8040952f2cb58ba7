#pragma once

#include "foundation/StoredChatMessage.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

// One stored conversation, as written to the conversation file and exchanged with the service.
struct StoredChatSession {
    QUuid id;
    QString title;
    QDateTime createdAt;
    // When the conversation last changed.
    QDateTime updatedAt;
    // Oldest first.
    QList<StoredChatMessage> messages;
    // The quoted selection the conversation was opened with.
    std::optional<QString> attachedContext;

    bool operator==(const StoredChatSession&) const = default;
};
