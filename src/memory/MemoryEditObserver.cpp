#include "memory/MemoryEditObserver.h"

#include "platform/Clock.h"

namespace {

// Where the inserted text lies in the field's text when it is first read: right before the caret
// when it is there, else its last occurrence. A prompt read may come before the paste has
// reached the field, which will land at the caret, so the text splits there; a late one may
// already hold the user's edits, so nothing can be told apart.
std::optional<std::pair<QString, QString>> splitAroundInsertion(const QString& value, const QString& inserted,
                                                                std::optional<qsizetype> caret, bool prompt)
{
    const qsizetype n = inserted.size();
    if (caret && *caret >= n && *caret <= value.size() && QStringView(value).mid(*caret - n, n) == inserted)
        return std::pair{value.left(*caret - n), value.mid(*caret)};
    if (!inserted.isEmpty()) {
        if (const qsizetype at = value.lastIndexOf(inserted); at >= 0)
            return std::pair{value.left(at), value.mid(at + n)};
    }
    if (!prompt)
        return std::nullopt;
    const qsizetype at = caret && *caret <= value.size() ? *caret : value.size();
    return std::pair{value.left(at), value.mid(at)};
}

} // namespace

MemoryEditObserver::MemoryEditObserver(FocusedTextReader& reader, Clock& clock, QObject* parent)
    : QObject(parent), m_reader(reader), m_clock(clock)
{}

MemoryEditObserver::~MemoryEditObserver()
{
    teardown();
}

void MemoryEditObserver::startTracking(const QString& insertedText)
{
    if (isTracking())
        finishWithLastRead();
    teardown();
    m_ourText = insertedText;
    m_startedAtMs = m_clock.monotonicMs();
    m_pollTimer = m_clock.repeating(pollInterval, this, [this] { tick(); });
    askFocused();
}

void MemoryEditObserver::finishTracking()
{
    if (isTracking())
        finishWithLastRead();
    teardown();
}

void MemoryEditObserver::finishTrackingWithFreshRead()
{
    if (!isTracking())
        return;
    if (!m_trackedElement) {
        // Never known to be a text field: like an insertion into anything else, not reported.
        teardown();
        return;
    }
    stopPolling();
    // The answers to polls asked before are ignored: this read is the last one.
    const quint64 generation = ++m_generation;
    m_readInFlight = true;
    m_reader.readValue(m_trackedElement, this,
                       [this, generation](const ElementText& text) { onFinalText(generation, text); });
}

void MemoryEditObserver::stopPolling()
{
    if (m_pollTimer) {
        // The poll may be the caller: let its timer outlive the signal being delivered.
        m_pollTimer->stop();
        m_pollTimer.release()->deleteLater();
    }
}

void MemoryEditObserver::teardown()
{
    stopPolling();
    m_trackedElement.reset();
    m_ourText.reset();
    m_startedAtMs.reset();
    m_surroundings.reset();
    m_lastRead.reset();
    m_readInFlight = false;
    ++m_generation;
}

void MemoryEditObserver::tick()
{
    if (!isTracking()) {
        teardown();
        return;
    }
    if (m_readInFlight || !m_trackedElement) {
        // Still waiting for the application: give up at the limit with what was last read.
        if (elapsedMs() >= maxTracking.count()) {
            finishWithLastRead();
            return;
        }
        if (m_readInFlight)
            return;
    }
    askFocused();
}

void MemoryEditObserver::askFocused()
{
    m_readInFlight = true;
    const quint64 generation = m_generation;
    m_reader.readFocused(this,
                         [this, generation](const FocusedText& found) { onFocused(generation, found); });
}

void MemoryEditObserver::onFocused(quint64 generation, const FocusedText& found)
{
    if (generation != m_generation)
        return;
    m_readInFlight = false;
    if (!found.answered)
        return; // the next poll asks again
    if (!m_trackedElement) {
        // The answer to startTracking().
        if (!found.element) {
            teardown();
            return;
        }
        m_trackedElement = found.element;
        if (found.value)
            m_surroundings = splitAroundInsertion(*found.value, *m_ourText, found.caret,
                                                  elapsedMs() < pollInterval.count());
        return;
    }
    if (!found.element || found.element->identity() != m_trackedElement->identity()) {
        // The user has left the field: its text as it stands now is the final text.
        m_readInFlight = true;
        m_reader.readValue(m_trackedElement, this,
                           [this, generation](const ElementText& text) { onFinalText(generation, text); });
        return;
    }
    if (found.value)
        m_lastRead = found.value;
    if (elapsedMs() >= maxTracking.count())
        finish(found.value);
}

void MemoryEditObserver::onFinalText(quint64 generation, const ElementText& text)
{
    if (generation != m_generation)
        return;
    m_readInFlight = false;
    finish(text.answered ? text.value : m_lastRead);
}

void MemoryEditObserver::finishWithLastRead()
{
    if (!m_trackedElement) {
        // Never known to be a text field: like an insertion into anything else, not reported.
        teardown();
        return;
    }
    finish(m_lastRead);
}

qint64 MemoryEditObserver::elapsedMs() const
{
    const qint64 now = m_clock.monotonicMs();
    return now - m_startedAtMs.value_or(now);
}

QString MemoryEditObserver::finalTextFor(const std::optional<QString>& value) const
{
    const QString& ours = *m_ourText;
    if (!value || !m_surroundings)
        return ours;
    const auto& [before, after] = *m_surroundings;
    if (value->size() < before.size() + after.size() || !value->startsWith(before) || !value->endsWith(after))
        return ours;
    return value->mid(before.size(), value->size() - before.size() - after.size());
}

void MemoryEditObserver::finish(const std::optional<QString>& value)
{
    const QString ours = *m_ourText;
    const QString finalText = finalTextFor(value);
    teardown();
    Q_EMIT finalEdit(ours, finalText);
}
