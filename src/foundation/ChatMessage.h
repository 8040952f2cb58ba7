#pragma once

#include <QString>
#include <optional>

// A message of the chat conversation.
struct ChatMessage {
    enum class Role { user, assistant, system };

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
