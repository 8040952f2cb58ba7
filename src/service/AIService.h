#pragma once

#include "platform/CancellationToken.h"
#include "platform/DescribedError.h"

#include <QCoroTask>
#include <QString>

class KovaAPI;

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
    AIServiceError(Kind kind, int status, QString message)
        : m_kind(kind), m_status(status), m_message(std::move(message))
    {}
    Kind m_kind;
    int m_status;
    QString m_message;
};

// Translation and rewriting by the service's language model. Holds no state of its own.
class AIService {
public:
    explicit AIService(KovaAPI& api) : m_api(api) {}

    // The translation exactly as the service sent it; text and target are sent unchanged.
    QCoro::Task<QString> translate(QString text, QString targetLanguage,
                                   CancellationToken token = CancellationToken::none());
    // The selection rewritten following the spoken instruction. Both are trimmed; an empty
    // selection or instruction, or one equal to the other, fails before anything is sent.
    QCoro::Task<QString> rewrite(QString selectedText, QString instruction,
                                 CancellationToken token = CancellationToken::none());

private:
    KovaAPI& m_api;
};
