/*
 * Splits a message's text into plain runs and fenced code blocks in one pass over its
 * user-perceived characters. parse finds each opening fence with nextFenceIndex, reads the info
 * text on the rest of that line, then searches for the closing fence from the body's start and
 * carries on after it. For example, "a\n```py\nx\n```\nb" gives plain "a\n", a py block "x" and
 * plain "b".
 */
#include "chat/ChatMessageSegment.h"

#include "foundation/Graphemes.h"

namespace {

const QString kBacktick = QStringLiteral("`");
const QString kLineFeed = QStringLiteral("\n");

// Concatenates the graphemes in [from, to); empty when from is not below to.
QString joined(const QStringList& characters, qsizetype from, qsizetype to)
{
    QString out;
    for (qsizetype i = from; i < to; ++i)
        out += characters.at(i);
    return out;
}

// Spaces, tabs and the other Unicode space separators.
bool isHorizontalSpace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString trimmedHorizontally(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isHorizontalSpace(text.at(start)))
        ++start;
    while (end > start && isHorizontalSpace(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

} // namespace

std::optional<qsizetype> ChatMessageSegment::nextFenceIndex(const QStringList& characters, qsizetype from)
{
    // Stops two short of the end so all three backticks fit; a fence counts only at the text's
    // start or right after a line-feed grapheme.
    for (qsizetype i = from; i + 2 < characters.size(); ++i) {
        if (characters.at(i) == kBacktick && characters.at(i + 1) == kBacktick &&
            characters.at(i + 2) == kBacktick && (i == 0 || characters.at(i - 1) == kLineFeed))
            return i;
    }
    return std::nullopt;
}

QList<ChatMessageSegment> ChatMessageSegment::parse(const QString& text)
{
    QList<ChatMessageSegment> segments;
    if (text.isEmpty())
        return segments;
    const QStringList characters = Graphemes::split(text);
    const qsizetype length = characters.size();
    qsizetype cursor = 0;
    while (cursor < length) {
        const auto fence = nextFenceIndex(characters, cursor);
        if (!fence) {
            segments.append({Kind::plain(), joined(characters, cursor, length)});
            break;
        }
        if (*fence > cursor)
            segments.append({Kind::plain(), joined(characters, cursor, *fence)});

        // Ends on the fence line's line feed, or at length when the fence line is the text's last.
        qsizetype lineEnd = *fence + 3;
        while (lineEnd < length && characters.at(lineEnd) != kLineFeed)
            ++lineEnd;
        const QString info = trimmedHorizontally(joined(characters, *fence + 3, lineEnd));
        std::optional<QString> language;
        qsizetype bodyStart;
        if (info.contains(QLatin1Char(' ')) || info.contains(QLatin1Char('\t'))) {
            // Not a language word: the whole fence line after the backticks is code.
            bodyStart = *fence + 3;
        } else {
            // qMin keeps the body start at length when no line feed follows the fence line, so the
            // body is then empty.
            bodyStart = qMin(lineEnd + 1, length);
            if (!info.isEmpty())
                language = info;
        }

        const auto closing = nextFenceIndex(characters, bodyStart);
        if (!closing) {
            // Not closed yet (a reply still streaming): everything after the fence line is code.
            segments.append({Kind::codeBlock(language), joined(characters, bodyStart, length)});
            break;
        }
        // A closing fence starts a line, so a non-empty body ends with that line's line feed,
        // which is dropped.
        const qsizetype bodyEnd = *closing > bodyStart ? *closing - 1 : bodyStart;
        segments.append({Kind::codeBlock(language), joined(characters, bodyStart, bodyEnd)});

        // In the example the closing fence starts at 10, so the cursor goes to 13, which holds its
        // line feed, and then to 14.
        cursor = *closing + 3;
        if (cursor < length && characters.at(cursor) == kLineFeed)
            ++cursor;
    }
    return segments;
}
