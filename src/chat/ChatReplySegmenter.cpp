#include "chat/ChatReplySegmenter.h"

#include "foundation/TextTrim.h"

#include <QStringView>
#include <QTextBoundaryFinder>

namespace {
using Kind = ChatMessageSegment::Kind;
// What the text is compared by to tell a continuation from another text.
constexpr qsizetype kTailLength = 8;
} // namespace

void ChatReplySegmenter::reset()
{
    m_spans.clear();
    m_committed = 0;
    m_state = State();
    m_pending = 0;
    m_length = 0;
    m_tail.clear();
}

qsizetype ChatReplySegmenter::update(const QString& text)
{
    const bool continues = text.size() >= m_length &&
                           QStringView(text).sliced(m_length - m_tail.size(), m_tail.size()) == m_tail;
    m_startedOver = !continues && m_length > 0;
    if (continues && text.size() == m_length)
        return m_spans.size();
    if (!continues)
        reset();
    const qsizetype firstChanged = m_committed;
    // The segments still open at the last call's end are worked out again.
    m_spans.resize(m_committed);

    // From the last character of the last call on: it may have grown with this piece.
    const qsizetype from = m_pending;
    const qsizetype length = text.size() - from;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData() + from, length);
    qsizetype previous = 0;
    for (;;) {
        const qsizetype boundary = finder.toNextBoundary();
        // The last character stays open: the next piece may still extend it.
        if (boundary < 0 || boundary >= length)
            break;
        step(m_state, text, from + previous, from + boundary, m_spans);
        previous = boundary;
    }
    m_pending = from + previous;
    m_committed = m_spans.size();

    State open = m_state;
    if (m_pending < text.size())
        step(open, text, m_pending, text.size(), m_spans);
    finish(open, text, text.size(), m_spans);

    m_length = text.size();
    m_tail = text.right(kTailLength);
    return firstChanged;
}

void ChatReplySegmenter::step(State& s, const QString& text, qsizetype from, qsizetype to, QList<Span>& out)
{
    const bool single = to - from == 1;
    const bool lineFeed = single && text.at(from) == QLatin1Char('\n');
    const bool backtick = single && text.at(from) == QLatin1Char('`');
    switch (s.phase) {
    case Phase::afterClosingFence:
        s.phase = Phase::plain;
        s.backticks = -1;
        if (lineFeed) {
            // The one line feed right after a closing fence belongs to the fence.
            s.start = to;
            s.atLineStart = true;
            return;
        }
        // The rest of the closing fence's line is plain text, not at a line start.
        s.start = from;
        s.atLineStart = false;
        [[fallthrough]];
    case Phase::plain:
    case Phase::code: {
        // A fence: three backticks at the start of a line.
        if (s.atLineStart) {
            s.lineStart = from;
            s.backticks = 0;
        }
        s.atLineStart = lineFeed;
        if (s.backticks < 0)
            return;
        if (!backtick) {
            s.backticks = -1;
            return;
        }
        if (++s.backticks < 3)
            return;
        s.backticks = -1;
        const qsizetype fence = s.lineStart;
        if (s.phase == Phase::plain) {
            if (fence > s.start)
                out.append({Kind::plain(), s.start, fence - s.start});
            s.phase = Phase::info;
            s.infoStart = to;
            s.wordStart = -1;
            s.wordEnd = -1;
            s.spaceAfterWord = false;
            s.innerSpace = false;
        } else {
            // A closing fence starts a line: the line feed before it ends the body and is dropped.
            const qsizetype bodyEnd = fence > s.start ? fence - 1 : s.start;
            out.append({Kind::codeBlock(s.language), s.start, bodyEnd - s.start});
            s.phase = Phase::afterClosingFence;
        }
        return;
    }
    case Phase::info:
        if (lineFeed) {
            if (s.innerSpace) {
                // Not a language word: the whole fence line after the backticks is code.
                s.language.reset();
                s.start = s.infoStart;
            } else {
                s.language = languageOf(s, text);
                s.start = to;
            }
            s.phase = Phase::code;
            s.atLineStart = true;
            s.backticks = -1;
            return;
        }
        for (qsizetype i = from; i < to; ++i) {
            const QChar c = text.at(i);
            if (TextTrim::isSpaceOrTab(c)) {
                if (s.wordStart >= 0 && (c == QLatin1Char('\t') || c == QLatin1Char(' ')))
                    s.spaceAfterWord = true;
                continue;
            }
            if (s.wordStart < 0)
                s.wordStart = i;
            if (s.spaceAfterWord)
                s.innerSpace = true;
            s.wordEnd = i + 1;
        }
        return;
    }
}

void ChatReplySegmenter::finish(const State& s, const QString& text, qsizetype end, QList<Span>& out)
{
    switch (s.phase) {
    case Phase::plain:
        if (end > s.start)
            out.append({Kind::plain(), s.start, end - s.start});
        return;
    case Phase::info:
        // The fence line has not ended yet.
        if (s.innerSpace)
            out.append({Kind::codeBlock(std::nullopt), s.infoStart, end - s.infoStart});
        else
            out.append({Kind::codeBlock(languageOf(s, text)), end, 0});
        return;
    case Phase::code:
        // Not closed yet: everything after the fence line is code.
        out.append({Kind::codeBlock(s.language), s.start, end - s.start});
        return;
    case Phase::afterClosingFence:
        return;
    }
}

std::optional<QString> ChatReplySegmenter::languageOf(const State& s, const QString& text)
{
    if (s.wordStart < 0)
        return std::nullopt;
    return text.mid(s.wordStart, s.wordEnd - s.wordStart);
}

QList<ChatMessageSegment> ChatReplySegmenter::segments(const QString& text) const
{
    QList<ChatMessageSegment> out;
    out.reserve(m_spans.size());
    for (const Span& span : m_spans)
        out.append({span.kind, text.mid(span.start, span.length)});
    return out;
}
