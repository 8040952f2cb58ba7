/*
 * Error type for the language-model calls. It holds a Kind, an HTTP status set only by httpError,
 * and a message set only by apiError. Other kinds go through the explicit constructor, with status
 * 0 and an empty message.
 */
#pragma once

#include "platform/DescribedError.h"

#include <QString>

class AIServiceError : public DescribedError {
public:
    enum class Kind { httpError, apiError, noAPIKey, invalidResponse, noContent, networkTimeout };
    static AIServiceError httpError(int status) { return AIServiceError(Kind::httpError, status, {}); }
    static AIServiceError apiError(QString message)
    {
        return AIServiceError(Kind::apiError, 0, std::move(message));
    }
    explicit AIServiceError(Kind kind) : AIServiceError(kind, 0, {}) {}
    Kind kind() const { return m_kind; }
    int status() const { return m_status; }
    const QString& message() const { return m_message; }
    QString description() const override;

private:
    /* Private, so that status and message are set only through the factories, each paired with its
       kind. */
    AIServiceError(Kind kind, int status, QString message)
        : m_kind(kind), m_status(status), m_message(std::move(message))
    {}
    Kind m_kind;
    int m_status;
    QString m_message;
};
