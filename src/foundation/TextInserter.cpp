#include "foundation/TextInserter.h"

#include "foundation/TextInsertionError.h"
#include "platform/AccessibilityTrust.h"
#include "platform/Clock.h"
#include "platform/KeySynthesizer.h"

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

void TextInserter::restoreIfStillHolding(const Clipboard::Snapshot& snapshot,
                                         const std::optional<QString>& expected)
{
    if (snapshot.isEmpty())
        return; // nothing to give back: what we put there stays
    // Someone copied something meanwhile: that is newer than the user's old content.
    if (m_clipboard.text() != expected)
        return;
    m_clipboard.restore(snapshot);
}

QCoro::Task<void> TextInserter::insert(QString text, CancellationToken token)
{
    if (!co_await waitForIdle(token))
        throw TextInsertionError(TextInsertionError::Kind::busy);
    InFlight inFlight(this);
    if (!m_accessibilityTrust.isTrusted())
        throw TextInsertionError(TextInsertionError::Kind::noAccessibilityPermission);

    const Clipboard::Snapshot snapshot = m_clipboard.snapshot();
    m_clipboard.clear();
    m_clipboard.setText(text);
    try {
        co_await cancellableSleep(m_clock, pasteDelay, token);
        m_synthesizer.postChord(KeySynthesizer::Chord::paste);
        co_await cancellableSleep(m_clock, restoreDelay, token);
    } catch (const CancellationError&) {
        // Cancelled insertions still give the user's clipboard back.
        restoreIfStillHolding(snapshot, text);
        throw;
    }
    restoreIfStillHolding(snapshot, text);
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
    restoreIfStillHolding(snapshot, selection);
    if (!selection || selection->isEmpty())
        co_return std::nullopt;
    co_return selection;
}
