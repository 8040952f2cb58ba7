/*
 * Fakes the reads and text insertions the program makes on a focused text field. readFocused(),
 * readValue() and insertText() each count themselves and hand ask() a closure that looks at the
 * FakeTextElement only when it is answered, then calls the caller's handler. ask() files the
 * closure under a rising id in a State held by shared pointer. Unless holdAnswers is set, it also
 * posts a queued delivery to the context's thread; otherwise the test delivers with answerNext(),
 * answerAll() or timeOutAll(). deliver() takes the entry out before running it, and skips the
 * handler when the context object is gone.
 */
#include "FakeFocusedTextReader.h"

#include <QMetaObject>

void FakeTextElement::paste(const QString& text)
{
    // An explicit caret wins; without one, the insertion point is the end when caretAtEnd is set,
    // else the start. Example: value "abc", no caret, caretAtEnd true gives 3.
    qsizetype at = caret.value_or(caretAtEnd ? value.size() : 0);
    // A selection overrides the caret. Example: value "hello" with selection {1, 3} removes "el",
    // leaving "hlo", and the text goes in at 1.
    if (selection) {
        value.remove(selection->first, selection->second - selection->first);
        at = selection->first;
        selection.reset();
    }
    value.insert(at, text);
    // The caret is left just after the inserted text, so a second paste follows the first. From
    // here on the caret is set, so caretAtEnd no longer matters for this element.
    caret = at + text.size();
}

FakeFocusedTextReader::FakeFocusedTextReader() : m_state(std::make_shared<State>()) {}

FakeFocusedTextReader::~FakeFocusedTextReader() = default;

void FakeFocusedTextReader::readFocused(QObject* context, FocusedTextHandler handler)
{
    ++focusQueries;
    // `focused` is read when the answer comes, not now, so a test can move the focus between the
    // call and its answer.
    ask(context, [this, handler = std::move(handler)](bool answered) {
        FocusedText found;
        found.answered = answered;
        // No focus, or a gone element, still gives answered == true but no element; answered ==
        // false means only that the read timed out.
        if (answered && focused && !focused->gone) {
            found.element = focused;
            found.value = focused->value;
            // Resolved as paste() does, except that an unset caret with caretAtEnd false leaves
            // found.caret empty rather than 0.
            if (focused->caret)
                found.caret = focused->caret;
            else if (focused->caretAtEnd)
                found.caret = focused->value.size();
            // The selection is handed over as the selected text, not as its range.
            if (focused->selection)
                found.selection = focused->value.mid(focused->selection->first,
                                                     focused->selection->second - focused->selection->first);
        }
        handler(found);
    });
}

void FakeFocusedTextReader::readValue(const TextElementRef& element, QObject* context,
                                      ElementTextHandler handler)
{
    ++valueQueries;
    // Assumes every element passed in came from this fake.
    auto fake = std::static_pointer_cast<FakeTextElement>(element);
    // Captures the element itself, so the read follows that element even after the focus moves
    // elsewhere.
    ask(context, [fake, handler = std::move(handler)](bool answered) {
        ElementText text;
        text.answered = answered;
        if (answered && fake && !fake->gone)
            text.value = fake->value;
        handler(text);
    });
}

void FakeFocusedTextReader::insertText(const TextElementRef& element, const QString& text, QObject* context,
                                       InsertedHandler handler)
{
    ++insertions;
    auto fake = std::static_pointer_cast<FakeTextElement>(element);
    ask(context, [fake, text, handler = std::move(handler)](bool answered) {
        if (!answered || !fake || fake->gone) {
            handler(false);
            return;
        }
        using Editing = FakeTextElement::Editing;
        // The editing mode is looked up at answer time, so a test may change it while the
        // insertion waits.
        switch (fake->editing) {
        case Editing::takesText:
            fake->paste(text);
            break;
        case Editing::refusesText:
            break;
        case Editing::dropsText:
        case Editing::dropsTextSilently:
            // With no selection this removes nothing and only sets the caret to the insertion
            // point.
            fake->paste(QString()); // the selection goes, nothing comes in its place
            break;
        }
        // Success is reported for takesText and dropsTextSilently; refusesText and dropsText
        // answer false.
        handler(fake->editing == Editing::takesText || fake->editing == Editing::dropsTextSilently);
    });
}

void FakeFocusedTextReader::ask(QObject* context, std::function<void(bool answered)> answer)
{
    // Ids only grow, so deliver() finds the exact entry even after others were answered out of
    // order.
    const quint64 id = m_state->nextId++;
    // The entry is stored even when delivery is queued, so pendingCount() includes reads still
    // waiting on the event loop.
    m_state->pending.append({id, context, std::move(answer)});
    if (holdAnswers)
        return;
    QMetaObject::invokeMethod(
        context,
        [weak = std::weak_ptr<State>(m_state), id] {
            if (const auto state = weak.lock())
                deliver(*state, id, true);
        },
        Qt::QueuedConnection);
}

void FakeFocusedTextReader::deliver(State& state, quint64 id, bool answered)
{
    // A read already answered, for instance by answerNext() before its queued delivery ran, is no
    // longer in the list, so each read is answered at most once.
    for (qsizetype i = 0; i < state.pending.size(); ++i) {
        if (state.pending[i].id != id)
            continue;
        // Removed before the call, so a handler that asks again appends a fresh entry without
        // disturbing this one.
        Pending pending = state.pending.takeAt(i);
        // QPointer turns null when the context object is destroyed; the entry is then dropped
        // without calling its handler.
        if (pending.context)
            pending.answer(answered);
        return;
    }
}

int FakeFocusedTextReader::pendingCount() const
{
    return int(m_state->pending.size());
}

bool FakeFocusedTextReader::answerNext()
{
    if (m_state->pending.isEmpty())
        return false;
    // Answers in the order the reads were asked.
    deliver(*m_state, m_state->pending.first().id, true);
    return true;
}

void FakeFocusedTextReader::answerAll()
{
    // An answer may ask again (the observer reads the field it has left): answer those too.
    for (int guard = 0; guard < 1000 && answerNext(); ++guard) {
    }
}

void FakeFocusedTextReader::timeOutAll()
{
    // Works on a copy, so reads asked by the timed-out handlers stay pending instead of timing out
    // as well.
    const QList<Pending> waiting = m_state->pending;
    for (const Pending& pending : waiting)
        deliver(*m_state, pending.id, false);
}
