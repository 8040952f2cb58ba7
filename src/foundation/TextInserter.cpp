#include "foundation/TextInserter.h"

#include "foundation/TextInsertionError.h"
#include "platform/AccessibilityTrust.h"
#include "platform/ActiveWindow.h"
#include "platform/Clock.h"
#include "platform/GuardedTask.h"
#include "platform/KeySynthesizer.h"
#include "platform/Logging.h"

#include <QMetaObject>
#include <QPointer>
#include <QPromise>
#include <algorithm>
#include <utility>

using namespace std::chrono_literals;

using Mode = Clipboard::Mode;

namespace {
int indexOf(Mode mode)
{
    return mode == Mode::selection ? 1 : 0;
}

// The answer of one call to the focused-text reader, as a future. A call never answered (the
// reader dropped it) answers `unanswered` once the reader lets go of its handler, the only owner.
template <typename T> class Answer {
public:
    explicit Answer(T unanswered) : m_unanswered(std::move(unanswered)) { m_promise.start(); }
    ~Answer()
    {
        if (!m_given)
            give(m_unanswered);
    }
    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;

    QFuture<T> future() { return m_promise.future(); }
    void give(const T& value)
    {
        if (m_given)
            return;
        m_given = true;
        m_promise.addResult(value);
        m_promise.finish();
    }

private:
    QPromise<T> m_promise;
    T m_unanswered;
    bool m_given = false;
};

// Asks through `ask`, which hands its handler to the reader; the future gives the answer.
template <typename T, typename Ask> QFuture<T> answerOf(T unanswered, Ask ask)
{
    auto answer = std::make_shared<Answer<T>>(std::move(unanswered));
    QFuture<T> future = answer->future();
    ask([answer](const T& value) { answer->give(value); });
    return future;
}

// What the focused field was before the chord, when it was read in time.
struct BeforeChord {
    std::optional<FocusedText> found;
    bool chordPosted = false;
};

} // namespace

struct TextInserter::InFlight {
    explicit InFlight(TextInserter* inserter) : m_inserter(inserter) { m_inserter->m_inFlight = true; }
    ~InFlight()
    {
        if (m_inserter)
            m_inserter->m_inFlight = false;
    }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
    QPointer<TextInserter> m_inserter;
};

TextInserter::TextInserter(Clipboard& clipboard, KeySynthesizer& synthesizer,
                           AccessibilityTrust& accessibilityTrust, FocusedTextReader& focusedText,
                           ActiveWindow& activeWindow, Clock& clock, QObject* parent)
    : QObject(parent), m_clipboard(clipboard), m_synthesizer(synthesizer),
      m_accessibilityTrust(accessibilityTrust), m_focusedText(focusedText), m_activeWindow(activeWindow),
      m_clock(clock)
{}

void TextInserter::rememberTargetWindow()
{
    m_targetWindow = m_activeWindow.current();
}

QCoro::Task<bool> TextInserter::focusOnTarget(CancellationToken token)
{
    const quint64 target = m_targetWindow;
    const auto inFront = [this, target] {
        const quint64 focus = m_activeWindow.focused();
        const quint64 front = m_activeWindow.current();
        if (target != 0 && front == target && (focus == target || !m_activeWindow.isOwn(focus)))
            return true; // where the user dictated, whoever's window it is
        return !m_activeWindow.isOwn(focus) && !m_activeWindow.isOwn(front);
    };
    if (inFront())
        co_return true;
    // A pop-up or window of ours opened while the user spoke: a paste there lands nowhere.
    qCInfo(lcFlow, "One of the program's own windows is in front: the focus goes back to the user's window");
    if (target == 0 || !m_activeWindow.activate(target))
        co_return false;
    const qint64 deadline = m_clock.monotonicMs() + handBackTimeout.count();
    while (!inFront()) {
        if (m_clock.monotonicMs() >= deadline)
            co_return false;
        co_await cancellableSleep(m_clock, inFlightPollInterval, token);
    }
    co_return true;
}

QCoro::Task<FocusedText> TextInserter::readFocused()
{
    QFuture<FocusedText> found = answerOf(FocusedText{false, {}, {}, {}, {}}, [this](auto handler) {
        m_focusedText.readFocused(this, std::move(handler));
    });
    co_return co_await whileAlive(this, std::move(found));
}

QCoro::Task<ElementText> TextInserter::readValue(TextElementRef element)
{
    QFuture<ElementText> text = answerOf(ElementText{false, std::nullopt}, [this, &element](auto handler) {
        m_focusedText.readValue(element, this, std::move(handler));
    });
    co_return co_await whileAlive(this, std::move(text));
}

QCoro::Task<TextInserter::Landing> TextInserter::watchForPaste(FocusedText before, CancellationToken token)
{
    const qint64 due = m_clock.monotonicMs() + restoreDelay.count();
    const auto untilDue = [this, due] {
        return std::chrono::milliseconds(std::max<qint64>(0, due - m_clock.monotonicMs()));
    };
    // Once the answer is known, the rest of the time is only waited out.
    std::optional<Landing> seen;
    while (!seen && untilDue() > 0ms) {
        co_await cancellableSleep(m_clock, std::min(landingPollInterval, untilDue()), token);
        const ElementText now = co_await readValue(before.element);
        if (!now.answered || !now.value)
            seen = Landing::unknown; // busy, or the field went: nothing can be told
        else if (now.value != before.value)
            seen = Landing::arrived;
    }
    if (const auto left = untilDue(); left > 0ms)
        co_await cancellableSleep(m_clock, left, token);
    if (seen)
        co_return *seen;
    // Unchanged all along. Missing only if it is still the focused field, just as it was: a paste
    // always changes the text or ends the selection.
    const FocusedText now = co_await readFocused();
    const bool asBefore =
        now.answered && now.element && now.element->identity() == before.element->identity() &&
        now.value == before.value && now.caret == before.caret && now.selection == before.selection;
    co_return asBefore ? Landing::missing : Landing::unknown;
}

QCoro::Task<bool> TextInserter::insertDirectly(FocusedText before, QString text)
{
    QFuture<bool> answer = answerOf(false, [&](auto handler) {
        m_focusedText.insertText(before.element, text, this, std::move(handler));
    });
    const bool taken = co_await whileAlive(this, std::move(answer));
    // What the application says is not taken on trust: the field must show the text. A changed
    // field alone is no sign of it, as the selection is removed before the text goes in.
    const ElementText after = co_await readValue(before.element);
    const bool shown = after.answered && after.value && after.value->contains(text);
    const bool inserted = taken && shown;
    co_return inserted;
}

QCoro::Task<bool> TextInserter::waitForIdle(CancellationToken token)
{
    if (!m_inFlight)
        co_return true;
    const qint64 deadline = m_clock.monotonicMs() + inFlightWaitTimeout.count();
    while (m_inFlight) {
        if (m_clock.monotonicMs() >= deadline)
            co_return false;
        co_await cancellableSleep(m_clock, inFlightPollInterval, token);
    }
    co_return true;
}

void TextInserter::prepareInsertion()
{
    if (m_preparing)
        return;
    m_preparing = true;
    QMetaObject::invokeMethod(this, &TextInserter::takePreparedSnapshots, Qt::QueuedConnection);
}

void TextInserter::takePreparedSnapshots()
{
    m_preparing = false;
    if (m_inFlight) {
        m_prepared[0].reset();
        m_prepared[1].reset();
        return; // the clipboard holds our own text now
    }
    // The focused field too: should the read at the insertion come too late, this one tells
    // whether the paste arrived. (A field changed since shows as changed, which is never taken
    // for a paste that is missing.)
    m_focusedText.readFocused(this, [this, read = ++m_preparedFieldReads](const FocusedText& found) {
        if (read == m_preparedFieldReads && !m_inFlight)
            m_preparedField = found;
    });
    QList<Mode> modes;
    if (m_prepared[0] || m_prepared[1]) {
        // Read before (at the start of the recording this stops): the same clipboards are looked
        // at again, without asking the X server which window has the focus. A window that pastes
        // the primary selection focused only since then has its selection read at the insertion.
        for (const Mode mode : {Mode::clipboard, Mode::selection})
            if (m_prepared[indexOf(mode)])
                modes << mode;
    } else {
        modes << Mode::clipboard;
        if (m_synthesizer.focusedWindowUsesPrimarySelection())
            modes << Mode::selection;
    }
    for (const Mode mode : std::as_const(modes)) {
        const quint64 before = m_clipboard.changeCount(mode);
        // Read earlier and nobody has copied since: what was read is still what the user has.
        std::optional<Prepared>& prepared = m_prepared[indexOf(mode)];
        if (prepared && prepared->changeCount == before)
            continue;
        prepared.reset();
        Clipboard::Snapshot snapshot = m_clipboard.snapshot(mode);
        // A copy made while we read would leave a mix of old and new formats.
        if (const quint64 after = m_clipboard.changeCount(mode); after == before)
            m_prepared[indexOf(mode)] = Prepared{std::move(snapshot), after};
    }
}

Clipboard::Snapshot TextInserter::snapshot(Mode mode)
{
    std::optional<Prepared> prepared = std::exchange(m_prepared[indexOf(mode)], std::nullopt);
    if (prepared && m_clipboard.changeCount(mode) == prepared->changeCount)
        return std::move(prepared->snapshot);
    return m_clipboard.snapshot(mode);
}

void TextInserter::restoreIfStillHolding(const Clipboard::Snapshot& snapshot,
                                         const std::optional<QString>& expected, Mode mode)
{
    if (snapshot.isEmpty())
        return; // nothing to give back: what we put there stays
    // Someone copied something meanwhile: that is newer than the user's old content.
    if (m_clipboard.text(mode) != expected)
        return;
    m_clipboard.restore(snapshot, mode);
}

QCoro::Task<void> TextInserter::insert(QString text, CancellationToken token)
{
    if (!co_await waitForIdle(token))
        throw TextInsertionError(TextInsertionError::Kind::busy);
    InFlight inFlight(this);
    if (!m_accessibilityTrust.isTrusted())
        throw TextInsertionError(TextInsertionError::Kind::noAccessibilityPermission);
    if (!co_await focusOnTarget(token)) {
        // As for a field that ignored the paste: the text waits on the clipboard for the user.
        m_prepared[0].reset();
        m_prepared[1].reset();
        m_clipboard.setTransientText(text, Mode::clipboard);
        qCWarning(lcFlow, "The focus did not go back from the program's own window; the text stays on the "
                          "clipboard");
        throw TextInsertionError(TextInsertionError::Kind::notInserted);
    }

    QList<Mode> modes{Mode::clipboard};
    QList<Clipboard::Snapshot> snapshots{snapshot(Mode::clipboard)};
    // The text replaces every format the clipboard had: no clearing first, which would be one
    // more change of owner for the X server and every clipboard watcher.
    m_clipboard.setTransientText(text, Mode::clipboard);
    // The pause starts once the text is on the clipboard; what is still to be asked of the X
    // server is asked during it rather than before it.
    QCoro::Task<void> pause = cancellableSleep(m_clock, pasteDelay, token, Timer::Accuracy::exact);
    // The window the text is for is the one focused as it went onto the clipboard: its chord is
    // decided here, so that nothing is asked of the X server between the pause and the chord.
    const KeySynthesizer::Target target = m_synthesizer.focusedTarget();
    // xterm and its kin paste the primary selection: the text goes there too.
    if (target == KeySynthesizer::Target::primarySelection) {
        modes << Mode::selection;
        snapshots << snapshot(Mode::selection);
        m_clipboard.setTransientText(text, Mode::selection);
    }
    m_prepared[0].reset();
    m_prepared[1].reset();
    // The focused field is read during the pause. Only an answer that comes before the chord can
    // tell afterwards whether the paste arrived; without one the paste goes on unwatched.
    auto before = std::make_shared<BeforeChord>();
    m_focusedText.readFocused(this, [before](const FocusedText& found) {
        if (!before->chordPosted)
            before->found = found;
    });
    ++m_preparedFieldReads; // a prepared read still on its way is too late now
    const std::optional<FocusedText> preparedField = std::exchange(m_preparedField, std::nullopt);
    const QPointer<TextInserter> self(this);
    const auto restore = [&] {
        for (qsizetype i = 0; i < modes.size(); ++i)
            restoreIfStillHolding(snapshots[i], text, modes[i]);
    };
    Landing landing = Landing::unknown;
    std::optional<FocusedText> field;
    try {
        co_await std::move(pause);
        before->chordPosted = true;
        m_synthesizer.postChord(KeySynthesizer::Chord::paste, target);
        field = before->found ? before->found : preparedField;
        if (field && field->answered && field->element && field->value) {
            landing = co_await watchForPaste(*field, token);
            if (landing == Landing::arrived)
                qCInfo(lcFlow, "The paste arrived in the focused field");
            else if (landing == Landing::unknown)
                qCInfo(lcFlow, "Whether the paste arrived could not be told");
        } else {
            qCInfo(lcFlow, "The paste is not watched: no readable field answered in time");
            co_await cancellableSleep(m_clock, restoreDelay, token);
        }
    } catch (const CancellationError&) {
        // Cancelled insertions still give the user's clipboard back (while there is a user).
        if (self)
            restore();
        throw;
    }
    if (landing == Landing::missing) {
        qCInfo(lcFlow,
               "The paste did not reach the focused field: inserting through the accessibility layer");
        if (!co_await insertDirectly(*field, text)) {
            // Known not to be there: the text stays on the clipboard for the user to paste.
            qCWarning(lcFlow, "The text did not reach the focused field; it stays on the clipboard");
            throw TextInsertionError(TextInsertionError::Kind::notInserted);
        }
    }
    restore();
}

QCoro::Task<std::optional<QString>> TextInserter::copySelectedText(CancellationToken token)
{
    try {
        if (!co_await waitForIdle(token))
            co_return std::nullopt;
    } catch (const CancellationError&) {
        co_return std::nullopt;
    }
    InFlight inFlight(this);

    if (m_synthesizer.focusedWindowUsesPrimarySelection()) {
        // Selecting there is copying to the primary selection; its copy chords would interrupt the
        // program running in it. What another window holds there was selected elsewhere: taken, it
        // would be rewritten and typed into the shell, where a line break runs it.
        if (!m_synthesizer.focusedWindowOwnsPrimarySelection())
            co_return std::nullopt;
        const std::optional<QString> selection = m_clipboard.text(Mode::selection);
        if (!selection || selection->isEmpty())
            co_return std::nullopt;
        co_return selection;
    }

    const Clipboard::Snapshot snapshot = m_clipboard.snapshot();
    // Cleared first, so any text found afterwards can only come from the copy.
    m_clipboard.clear();
    m_synthesizer.postChord(KeySynthesizer::Chord::copy);
    try {
        co_await cancellableSleep(m_clock, copyDelay, token);
    } catch (const CancellationError&) {
        // The copy goes on: the caller still wants the selection.
    }
    const std::optional<QString> selection = m_clipboard.text();
    restoreIfStillHolding(snapshot, selection, Mode::clipboard);
    if (selection && !selection->isEmpty())
        co_return selection;
    // A GTK 3 program behind an input method may fail to take the clipboard for the chord: the
    // focused field's selection as the accessibility layer shows it, where it can be read.
    try {
        const FocusedText field = co_await readFocused();
        if (field.answered && field.selection && !field.selection->isEmpty())
            co_return field.selection;
    } catch (const CancellationError&) {
        // Gone meanwhile (the inserter's whole program ends): nothing more to read.
    }
    co_return std::nullopt;
}
