/*
 * Sends a trimmed transcript, with the custom dictionary when one is set, to the service's
 * enhancement endpoint and strips bracketed spans from the reply. Disabled or very short input
 * never reaches the network.
 */
#include "service/EnhancementService.h"

#include "foundation/Graphemes.h"
#include "foundation/Settings.h"
#include "service/KovaAPI.h"

#include <QJsonArray>
#include <QRegularExpression>

using namespace std::chrono_literals;

qsizetype EnhancementService::characterCount(const QString& text)
{
    return Graphemes::count(text);
}

QString EnhancementService::removeBracketedSpans(const QString& text)
{
    // The first "]" ends a span: "a [x] b [y]" gives "a  b ", and "[a [b] c]" leaves " c]".
    static const QRegularExpression span(QStringLiteral(R"(\[[^\]]*\])"));
    QString result = text;
    return result.remove(span);
}

QCoro::Task<QString> EnhancementService::enhance(QString text, CancellationToken token)
{
    if (!m_settings.enhancementEnabled())
        co_return text;
    const QString trimmed = text.trimmed();
    // Counted in graphemes, so two emoji stay local.
    if (characterCount(trimmed) < 3)
        co_return trimmed;
    token.throwIfCancelled();
    QJsonObject body{{QStringLiteral("text"), trimmed}};
    const auto words = m_settings.customDictionary();
    if (!words.isEmpty())
        body.insert(QStringLiteral("customDictionary"), QJsonArray::fromStringList(words));
    const auto reply = co_await m_api.postForText(QStringLiteral("/api/llm/enhance"), body, 60s, token);
    co_return removeBracketedSpans(reply).trimmed();
}
