#include "memory/MemoryEditObserver.h"

#include "platform/Clock.h"

namespace {

// Where the inserted text lies in the field's text when tracking starts: right before the caret
// when it is there, else its last occurrence. When the paste has not reached the field yet, it
// will land at the caret, so the text splits there.
std::pair<QString, QString> splitAroundInsertion(const QString& value, const QString& inserted,
                                                 std::optional<qsizetype> caret)
{
    const qsizetype n = inserted.size();
    if (caret && *caret >= n && *caret <= value.size() && QStringView(value).mid(*caret - n, n) == inserted)
        return {value.left(*caret - n), value.mid(*caret)};
    if (!inserted.isEmpty()) {
        if (const qsizetype at = value.lastIndexOf(inserted); at >= 0)
            return {value.left(at), value.mid(at + n)};
    }
    const qsizetype at = caret && *caret <= value.size() ? *caret : value.size();
    return {value.left(at), value.mid(at)};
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
        finish();
    TextElementRef element = m_reader.focusedTextElement();
    if (!element)
        return;
    m_trackedElement = std::move(element);
    m_ourText = insertedText;
    m_startedAtMs = m_clock.monotonicMs();
    m_surroundings.reset();
    if (const auto value = m_reader.readValue(*m_trackedElement))
        m_surroundings = splitAroundInsertion(*value, insertedText, m_reader.caretOffset(*m_trackedElement));
    m_pollTimer.reset();
    m_pollTimer = m_clock.repeating(pollInterval, this, [this] { tick(); });
}

void MemoryEditObserver::finishTracking()
{
    if (isTracking())
        finish();
    teardown();
}

void MemoryEditObserver::teardown()
{
    if (m_pollTimer) {
        // The poll may be the caller: let its timer outlive the signal being delivered.
        m_pollTimer->stop();
        m_pollTimer.release()->deleteLater();
    }
    m_trackedElement.reset();
    m_ourText.reset();
    m_startedAtMs.reset();
    m_surroundings.reset();
}

void MemoryEditObserver::tick()
{
    if (!isTracking()) {
        teardown();
        return;
    }
    const TextElementRef focused = m_reader.focusedTextElement();
    if (!focused || focused->identity() != m_trackedElement->identity()) {
        finish();
        return;
    }
    const qint64 elapsed = m_clock.monotonicMs() - m_startedAtMs.value_or(m_clock.monotonicMs());
    if (elapsed >= maxTracking.count())
        finish();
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

void MemoryEditObserver::finish()
{
    const QString ours = *m_ourText;
    const QString finalText = finalTextFor(m_reader.readValue(*m_trackedElement));
    teardown();
    if (onFinalEdit)
        onFinalEdit(ours, finalText);
}
