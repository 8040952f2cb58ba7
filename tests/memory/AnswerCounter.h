#pragma once

#include "platform/FocusedTextReader.h"

// Passes reads on to the real reader and keeps count of their answers, so a test can wait until
// everything a poll asked has been answered.
class AnswerCounter final : public FocusedTextReader {
public:
    explicit AnswerCounter(FocusedTextReader& reader) : m_reader(reader) {}

    void readFocused(QObject* context, FocusedTextHandler handler) override
    {
        ++asked;
        m_reader.readFocused(context, [this, handler = std::move(handler)](const FocusedText& found) {
            ++answered;
            lastFocused = found;
            handler(found);
        });
    }
    void readValue(const TextElementRef& element, QObject* context, ElementTextHandler handler) override
    {
        ++asked;
        m_reader.readValue(element, context, [this, handler = std::move(handler)](const ElementText& text) {
            ++answered;
            handler(text);
        });
    }
    void insertText(const TextElementRef& element, const QString& text, QObject* context,
                    InsertedHandler handler) override
    {
        m_reader.insertText(element, text, context, std::move(handler));
    }
    bool settled() const { return asked == answered; }

    int asked = 0;
    int answered = 0;
    FocusedText lastFocused;

private:
    FocusedTextReader& m_reader;
};
