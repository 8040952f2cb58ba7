/*
 * Splits a streamed chat reply into lines and turns each "data:" line into a delta, done or error
 * event. feed() may get a line in pieces across calls, and the partial line waits in m_line until
 * an end of line arrives. finish() flushes a last line that had none.
 */
#include "service/ChatStreamParser.h"

#include "foundation/L10n.h"
#include "foundation/TextTrim.h"
#include "service/KovaAPI.h"

#include <QJsonDocument>
#include <QJsonObject>

QList<ChatStreamParser::Event> ChatStreamParser::feed(const QByteArray& bytes)
{
    QList<Event> events;
    // A CR ends a line at once and a following LF is skipped, so "a\r\nb\n" yields "a" and "b".
    // m_afterCR lasts between calls, so a CRLF split across two chunks still ends only one line.
    for (const char c : bytes) {
        if (c == '\n') {
            if (m_afterCR) {
                m_afterCR = false; // the LF of a CRLF
                continue;
            }
            takeLine(events);
        } else if (c == '\r') {
            takeLine(events);
            m_afterCR = true;
        } else {
            m_afterCR = false;
            m_line.append(c);
        }
    }
    return events;
}

QList<ChatStreamParser::Event> ChatStreamParser::finish()
{
    QList<Event> events;
    if (!m_line.isEmpty())
        takeLine(events);
    return events;
}

void ChatStreamParser::takeLine(QList<Event>& events)
{
    const QByteArray line = std::exchange(m_line, {});
    if (auto event = interpretLine(line))
        events.append(*event);
}

std::optional<ChatStreamParser::Event> ChatStreamParser::interpretLine(const QByteArray& bytes)
{
    const QString line = TextTrim::spacesAndTabs(QString::fromUtf8(bytes));
    if (!line.startsWith(QLatin1String("data:")))
        return std::nullopt;
    // The five characters of "data:" are dropped and the rest is trimmed, so "data: [DONE]" gives
    // the payload "[DONE]".
    const QString payload = TextTrim::spacesAndTabs(line.mid(5));
    if (payload.isEmpty())
        return std::nullopt;
    if (payload == QLatin1String("[DONE]"))
        return Event{Event::Kind::done, {}};
    const auto doc = QJsonDocument::fromJson(payload.toUtf8());
    if (!doc.isObject())
        return std::nullopt;
    const auto object = doc.object();
    const auto error = object.value(QLatin1String("error"));
    if (error.isString())
        return Event{Event::Kind::error, messageForCode(error.toString())};
    // Only a JSON true counts; "done": 1 or the string "true" falls through to the delta check.
    if (object.value(QLatin1String("done")).toBool(false) && object.value(QLatin1String("done")).isBool())
        return Event{Event::Kind::done, {}};
    // Cleaned as every text of the service is, so the reply shown is the reply stored.
    const QString delta = KovaAPI::plainText(object.value(QLatin1String("delta")).toString());
    // A missing or non-string delta reads as empty and produces no event.
    if (!delta.isEmpty())
        return Event{Event::Kind::delta, delta};
    return std::nullopt;
}

QString ChatStreamParser::messageForCode(const QString& code)
{
    if (code == QLatin1String("upstream_error"))
        return loc(QStringLiteral("AI 服务上游错误，请稍后重试。"));
    if (code == QLatin1String("stream_interrupted"))
        return loc(QStringLiteral("回复中断，请重试。"));
    // Any other code, an unknown one included, gets the generic server-error message.
    return loc(QStringLiteral("服务器错误，请稍后重试。"));
}
