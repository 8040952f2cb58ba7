/*
 * Sends translation and rewrite requests to the service's language-model endpoints through
 * KovaAPI. Each request is a JSON body posted with a 60-second timeout and the caller's
 * cancellation token. rewrite checks its inputs before anything is sent.
 */
#include "service/AIService.h"

#include "foundation/L10n.h"
#include "service/KovaAPI.h"

using namespace std::chrono_literals;

QCoro::Task<QString> AIService::translate(QString text, QString targetLanguage, CancellationToken token)
{
    const QJsonObject body{{QStringLiteral("text"), text},
                           {QStringLiteral("targetLanguage"), targetLanguage}};
    // The awaited text is returned as postForText produced it, and its exceptions propagate to the
    // caller.
    co_return co_await m_api.postForText(QStringLiteral("/api/llm/translate"), body, 60s, token);
}

QCoro::Task<QString> AIService::rewrite(QString selectedText, QString instruction, CancellationToken token)
{
    const QString selection = selectedText.trimmed();
    const QString spoken = instruction.trimmed();
    if (selection.isEmpty())
        throw AIServiceError::apiError(
            loc(QStringLiteral("没拿到选中的文字。请先选中要改的文本，再按 AI 改写快捷键。")));
    if (spoken.isEmpty())
        throw AIServiceError::apiError(loc(QStringLiteral("没听到改写指令。")));
    // Compared after trimming, so a selection of "  fix it " and a spoken "fix it" count as equal
    // and are refused.
    if (selection == spoken)
        throw AIServiceError::apiError(
            loc(QStringLiteral("选中的文字和你说的指令一模一样，先选中真正要改的内容再说指令。")));
    const QJsonObject body{{QStringLiteral("selectedText"), selection},
                           {QStringLiteral("instruction"), spoken}};
    co_return co_await m_api.postForText(QStringLiteral("/api/llm/rewrite"), body, 60s, token);
}
