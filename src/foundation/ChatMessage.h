#pragma once

#include <QString>
#include <QUuid>
#include <optional>

// One message of a conversation as the chat window shows it. A message carries no time.
struct ChatMessage {
    enum class Role { user, assistant, system };

    QUuid id;
    Role role = Role::user;
    QString content;
    // True while the reply in this message is still arriving.
    bool isStreaming = false;

    bool operator==(const ChatMessage&) const = default;

    // "user", "assistant", "system": the text a stored message carries.
    static QString rawValue(Role role)
    {
        switch (role) {
        case Role::user:
            return QStringLiteral("user");
        case Role::assistant:
            return QStringLiteral("assistant");
        case Role::system:
            return QStringLiteral("system");
        }
        return {};
    }
    static std::optional<Role> roleFromRawValue(const QString& raw)
    {
        if (raw == QLatin1String("user"))
            return Role::user;
        if (raw == QLatin1String("assistant"))
            return Role::assistant;
        if (raw == QLatin1String("system"))
            return Role::system;
        return std::nullopt;
    }
};
