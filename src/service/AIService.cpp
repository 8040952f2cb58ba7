#include "service/AIService.h"

#include "foundation/L10n.h"
#include "service/KovaAPI.h"

using namespace std::chrono_literals;

QString AIServiceError::description() const
{
    switch (m_kind) {
    case Kind::httpError:
        return QStringLiteral("AI API error: HTTP %1").arg(m_status);
    case Kind::apiError:
        return QStringLiteral("AI error: ") + m_message;
    case Kind::noAPIKey:
        return loc(QStringLiteral("Server not configured"));
    case Kind::invalidResponse:
        return loc(QStringLiteral("Invalid response from AI API"));
    case Kind::noContent:
        return loc(QStringLiteral("No content in AI API response"));
    case Kind::networkTimeout:
        return loc(QStringLiteral("AI request timed out"));
    }
    return {};
}

QCoro::Task<QString> AIService::translate(QString text, QString targetLanguage, CancellationToken token)
{
    const QJsonObject body{{QStringLiteral("text"), text},
                           {QStringLiteral("targetLanguage"), targetLanguage}};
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
    if (selection == spoken)
        throw AIServiceError::apiError(
            loc(QStringLiteral("选中的文字和你说的指令一模一样，先选中真正要改的内容再说指令。")));
    const QJsonObject body{{QStringLiteral("selectedText"), selection},
                           {QStringLiteral("instruction"), spoken}};
    co_return co_await m_api.postForText(QStringLiteral("/api/llm/rewrite"), body, 60s, token);
}
