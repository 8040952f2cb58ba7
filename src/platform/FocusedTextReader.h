#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QObject;

// A text element of another application, as the accessibility layer shows it. Two references
// name the same element when their identities are equal.
class TextElement {
public:
    virtual ~TextElement() = default;
    virtual QString identity() const = 0;
};
using TextElementRef = std::shared_ptr<TextElement>;

// What one look at the focused element found.
struct FocusedText {
    // False when an application did not answer in time (busy or hung): nothing is known then,
    // which is not the same as nothing having the focus.
    bool answered = true;
    // The focused element when it is an accepted text element; nullptr otherwise.
    TextElementRef element;
    // Its whole text; nullopt when it could not be read.
    std::optional<QString> value;
    // The caret as an index into value (UTF-16 units); nullopt when unknown.
    std::optional<qsizetype> caret;
    // The text selected in it (which a paste replaces); nullopt when nothing is.
    std::optional<QString> selection;
};

// What one read of an element's text found.
struct ElementText {
    bool answered = true; // as in FocusedText
    // The element's whole text; nullopt when it is gone or has no text.
    std::optional<QString> value;
};

// Reads the focused text element of the active window through the accessibility layer: a text
// field, a text area, a combo box, or anything else that can be edited and offers its text (a web
// page's editable section); never a password field. The program's own windows are never searched.
//
// Other applications can be slow or hung, so reads never block: a read returns at once and its
// handler runs later on the calling (main) thread, never inside the call, and not at all once
// `context` is destroyed. Every read is answered within a bounded time; an application that does
// not answer in time gives an unanswered result.
class FocusedTextReader {
public:
    using FocusedTextHandler = std::function<void(const FocusedText&)>;
    using ElementTextHandler = std::function<void(const ElementText&)>;
    using InsertedHandler = std::function<void(bool inserted)>;

    virtual ~FocusedTextReader() = default;
    // Looks for the focused element and reads its text and caret.
    virtual void readFocused(QObject* context, FocusedTextHandler handler) = 0;
    // Reads the text of an element found earlier.
    virtual void readValue(const TextElementRef& element, QObject* context, ElementTextHandler handler) = 0;
    // Puts text into an element found earlier as a paste does: in place of the selected text, else
    // at the caret. The handler gets whether the application said it took the text (read the
    // element to know); false when it did not answer in time or cannot be edited.
    virtual void insertText(const TextElementRef& element, const QString& text, QObject* context,
                            InsertedHandler handler) = 0;
};
