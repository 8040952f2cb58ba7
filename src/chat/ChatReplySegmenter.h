#pragma once

#include "chat/ChatMessageSegment.h"

#include <QList>
#include <QString>

// Splits a reply into its segments, by user-perceived characters: a fence is three backtick
// characters at the start of a line. As the reply grows while it streams, only the text added
// since the last call is worked on (and its last character, which the next piece may still
// extend, as a combining mark extends a letter); in pieces cut anywhere, it gives what the whole
// text so far gives. Segments are kept as ranges of the reply's text, so nothing of the reply is copied.
class ChatReplySegmenter {
public:
    struct Span {
        ChatMessageSegment::Kind kind;
        // Code units of the reply.
        qsizetype start = 0;
        qsizetype length = 0;

        qsizetype end() const { return start + length; }
        bool operator==(const Span&) const = default;
    };

    // Brings the segments up to `text`, the same reply as at the last call with more text at its
    // end. A text that is shorter, or does not end as the last one did at that length, starts
    // over. Returns the index of the first span that may differ from those of the last call; the
    // spans before it are unchanged.
    qsizetype update(const QString& text);
    void reset();
    // The last update() did not continue the text before it.
    bool startedOver() const { return m_startedOver; }

    const QList<Span>& spans() const { return m_spans; }
    // The length of the text of the last call.
    qsizetype textLength() const { return m_length; }
    // The segments of `text` (the text of the last call).
    QList<ChatMessageSegment> segments(const QString& text) const;

private:
    enum class Phase { plain, info, code, afterClosingFence };
    // Where the scan stands; small enough to copy for the reply's last character.
    struct State {
        Phase phase = Phase::plain;
        // plain: where its run starts; code: where the body starts.
        qsizetype start = 0;
        // The next character starts a line.
        bool atLineStart = true;
        // Backticks in a row from the start of this line; -1 while the line cannot open a fence.
        int backticks = -1;
        qsizetype lineStart = 0;
        // The info text of an opening fence: right after its backticks, its first and last
        // characters that are not horizontal space, and whether a space or tab lies inside.
        qsizetype infoStart = 0;
        qsizetype wordStart = -1;
        qsizetype wordEnd = -1;
        bool spaceAfterWord = false;
        bool innerSpace = false;
        std::optional<QString> language;
    };

    // One user-perceived character [from, to) of `text`.
    static void step(State& state, const QString& text, qsizetype from, qsizetype to, QList<Span>& out);
    // The text ends here: the segment still open.
    static void finish(const State& state, const QString& text, qsizetype end, QList<Span>& out);
    static std::optional<QString> languageOf(const State& state, const QString& text);

    QList<Span> m_spans;
    // The spans that no later text can change come first.
    qsizetype m_committed = 0;
    State m_state;
    // Everything before this offset has been scanned into m_state; from it on lies the last
    // character, which the next piece may extend.
    qsizetype m_pending = 0;
    qsizetype m_length = 0;
    // The last code units of the text, to notice a text that is not a continuation.
    QString m_tail;
    bool m_startedOver = false;
};
