#pragma once

#include "platform/FocusedTextReader.h"

#include <QList>
#include <QPointer>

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
    // The selected range [first, second) of value, if any.
    std::optional<std::pair<qsizetype, qsizetype>> selection;
    // What insertText() does with text.
    enum class Editing {
        takesText,         // puts it in as a paste does and answers true
        refusesText,       // answers false and changes nothing
        dropsText,         // removes the selection, then answers false
        dropsTextSilently, // removes the selection, then answers true
    };
    Editing editing = Editing::takesText;

    // Puts text in as a paste does: in place of the selection, else at the caret.
    void paste(const QString& text);

private:
    QString m_identity;
};

// FocusedTextReader whose focused element the test chooses (nullptr: nothing acceptable has the
// focus). A read answers from the state at the moment it is answered, as a real read finds the
// field as it is when the other application replies. Answers come through the event loop, or,
// with `holdAnswers`, wait until the test answers them, so it can play an application that is
// slow (answer later), hung (timeOutAll(): the reader's "no answer in time") or never heard of
// again (leave them pending). Counts the reads so tests can tell what was asked.
class FakeFocusedTextReader : public FocusedTextReader {
public:
    FakeFocusedTextReader();
    ~FakeFocusedTextReader() override;
    FakeFocusedTextReader(const FakeFocusedTextReader&) = delete;
    FakeFocusedTextReader& operator=(const FakeFocusedTextReader&) = delete;

    std::shared_ptr<FakeTextElement> focused;
    bool holdAnswers = false;
    int focusQueries = 0;
    int valueQueries = 0;
    int insertions = 0;

    void readFocused(QObject* context, FocusedTextHandler handler) override;
    void readValue(const TextElementRef& element, QObject* context, ElementTextHandler handler) override;
    void insertText(const TextElementRef& element, const QString& text, QObject* context,
                    InsertedHandler handler) override;

    // Reads asked for and not answered yet.
    int pendingCount() const;
    // Answers the oldest waiting read from the state now; false when none waits.
    bool answerNext();
    // Answers every waiting read from the state now, and the reads those answers lead to.
    void answerAll();
    // Answers every waiting read with "no answer in time".
    void timeOutAll();

private:
    struct Pending {
        quint64 id;
        QPointer<QObject> context;
        std::function<void(bool answered)> answer;
    };
    struct State {
        QList<Pending> pending;
        quint64 nextId = 0;
    };
    void ask(QObject* context, std::function<void(bool answered)> answer);
    static void deliver(State& state, quint64 id, bool answered);
    std::shared_ptr<State> m_state;
};
