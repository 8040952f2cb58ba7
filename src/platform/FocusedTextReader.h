#pragma once

#include <QString>
#include <memory>
#include <optional>

// A text element of another application, as the accessibility layer shows it. Two references
// name the same element when their identities are equal.
class TextElement {
public:
    virtual ~TextElement() = default;
    virtual QString identity() const = 0;
};
using TextElementRef = std::shared_ptr<TextElement>;

// Reads the focused text element of the active window through the accessibility layer: a text
// field, a text area or a combo box, never a password field. Every call is a blocking round trip
// to the other application, bounded by a short time-out; main thread only.
class FocusedTextReader {
public:
    virtual ~FocusedTextReader() = default;
    // The focused element when it is an accepted text element; nullptr otherwise, without
    // accessibility, or when nothing can be read. The program's own windows are never searched.
    virtual TextElementRef focusedTextElement() = 0;
    // The element's whole text; nullopt when it is gone or has no text.
    virtual std::optional<QString> readValue(const TextElement& element) = 0;
    // The caret position as an index into readValue()'s text (UTF-16 units); nullopt when unknown.
    virtual std::optional<qsizetype> caretOffset(const TextElement& element) = 0;
};
