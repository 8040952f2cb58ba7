#pragma once

#include "platform/CancellationToken.h"
#include "service/AIServiceError.h"

#include <QCoroTask>
#include <QString>

class KovaAPI;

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
