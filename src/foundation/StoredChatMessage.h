#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

// One message of a stored conversation, as written to the conversation file and exchanged with
// the service.
struct StoredChatMessage {
    QUuid id;
    // The raw value of the message's ChatMessage::Role.
    QString role;
    QString content;
    QDateTime createdAt;

    bool operator==(const StoredChatMessage&) const = default;
};
