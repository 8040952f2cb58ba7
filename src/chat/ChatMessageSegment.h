#pragma once

#include <QString>
#include <optional>

// One run of an assistant reply: plain text, or a fenced code block with the language word of its
// opening fence. ChatReplySegmenter splits a reply into them, also while it streams: a block whose
// closing fence has not arrived yet is already a code block.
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
};
