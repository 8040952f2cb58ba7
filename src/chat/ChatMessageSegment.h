#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// One run of an assistant reply: plain text, or a fenced code block with the language word of its
// opening fence. A reply is split again on every redraw, also while it streams, so parse() accepts
// a text cut off anywhere: a block whose closing fence has not arrived yet is already a code block.
struct ChatMessageSegment {
    struct Kind {
        enum class Tag { codeBlock, plain };
        Tag tag = Tag::plain;
        // Only for a code block; absent when its fence named none.
        std::optional<QString> language;

        static Kind plain() { return {}; }
        static Kind codeBlock(std::optional<QString> language)
        {
            return {Tag::codeBlock, std::move(language)};
        }
        bool isCodeBlock() const { return tag == Tag::codeBlock; }
        bool operator==(const Kind&) const = default;
    };

    Kind kind;
    QString content;

    bool operator==(const ChatMessageSegment&) const = default;

    // The reply's segments in order. Works on user-perceived characters: a fence is three backtick
    // characters at the start of a line. Pure; cannot fail.
    static QList<ChatMessageSegment> parse(const QString& text);

private:
    // The first fence start at or after `from`, if any.
    static std::optional<qsizetype> nextFenceIndex(const QStringList& characters, qsizetype from);
};
