#include "foundation/TextInserter.h"

#include "foundation/TextInsertionError.h"
#include "platform/AccessibilityTrust.h"
#include "platform/Clock.h"
#include "platform/KeySynthesizer.h"

#include <QMetaObject>
#include <utility>

using Mode = Clipboard::Mode;

namespace {
int indexOf(Mode mode)
{
    return mode == Mode::selection ? 1 : 0;
}
} // namespace

struct TextInserter::InFlight {
    explicit InFlight(TextInserter* inserter) : m_inserter(inserter) { m_inserter->m_inFlight = true; }
    ~InFlight() { m_inserter->m_inFlight = false; }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
    TextInserter* m_inserter;
};

TextInserter::TextInserter(Clipboard& clipboard, KeySynthesizer& synthesizer,
                           AccessibilityTrust& accessibilityTrust, Clock& clock, QObject* parent)
    : QObject(parent), m_clipboard(clipboard), m_synthesizer(synthesizer),
      m_accessibilityTrust(accessibilityTrust), m_clock(clock)
{}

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
    const auto restore = [&] {
        for (qsizetype i = 0; i < modes.size(); ++i)
            restoreIfStillHolding(snapshots[i], text, modes[i]);
    };
    try {
        co_await std::move(pause);
        m_synthesizer.postChord(KeySynthesizer::Chord::paste, target);
        co_await cancellableSleep(m_clock, restoreDelay, token);
    } catch (const CancellationError&) {
        // Cancelled insertions still give the user's clipboard back.
        restore();
        throw;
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
    if (!selection || selection->isEmpty())
        co_return std::nullopt;
    co_return selection;
}
