#pragma once

#include "platform/FocusedTextReader.h"

#include <QHash>

// A text element whose text and caret the test sets; gone() makes it unreadable, as a closed
// window's field is.
class FakeTextElement : public TextElement {
public:
    explicit FakeTextElement(QString identity, QString value = {}, std::optional<qsizetype> caret = {})
        : value(std::move(value)), caret(caret), m_identity(std::move(identity))
    {}
    QString identity() const override { return m_identity; }

    QString value;
    std::optional<qsizetype> caret; // at the end of value when unset and `caretAtEnd`
    bool caretAtEnd = true;
    bool gone = false;

private:
    QString m_identity;
};

// FocusedTextReader whose focused element the test chooses (nullptr: nothing acceptable has the
// focus). Counts the calls so tests can tell that nothing is polled while idle.
class FakeFocusedTextReader : public FocusedTextReader {
public:
    std::shared_ptr<FakeTextElement> focused;
    int focusQueries = 0;

    TextElementRef focusedTextElement() override;
    std::optional<QString> readValue(const TextElement& element) override;
    std::optional<qsizetype> caretOffset(const TextElement& element) override;
};
