#include "memory/MemoryEditObserver.h"

#include "platform/Clock.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <numeric>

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

// Text marks, letters and digits: a region never ends between two of them.
bool isWordy(char32_t c)
{
    return QChar::isLetterOrNumber(c) || QChar::isMark(c);
}

// Whether an edited region may end at `at`: on a character boundary and not inside a word, so
// text glued to the insertion's last word ("Anthrop" -> "Anthropic") stays part of the edit.
bool isRegionEnd(QStringView text, QTextBoundaryFinder& graphemes, qsizetype at)
{
    if (at <= 0 || at >= text.size())
        return true;
    graphemes.setPosition(at);
    if (!graphemes.isAtBoundary())
        return false;
    char32_t before = text.at(at - 1).unicode();
    if (at >= 2 && text.at(at - 1).isLowSurrogate() && text.at(at - 2).isHighSurrogate())
        before = QChar::surrogateToUcs4(text.at(at - 2), text.at(at - 1));
    char32_t after = text.at(at).unicode();
    if (at + 1 < text.size() && text.at(at).isHighSurrogate() && text.at(at + 1).isLowSurrogate())
        after = QChar::surrogateToUcs4(text.at(at), text.at(at + 1));
    return !(isWordy(before) && isWordy(after));
}

// How much of the region the inserted text became. The user may have typed or pasted on after
// it (a space, a line break, the next sentence); that text is no part of the edit, and taken
// with it, the edit would no longer end where the insertion does and the learner would widen a
// one-word correction to everything up to the region's end. So the region is cut where its
// start comes closest to the inserted text by edit distance; on a tie the longer start wins.
// The inserted text must end there, its last character kept or changed: where it was deleted
// up to its end, what follows was written in its place ("OpenAI" -> "ChatGPT"), not after it.
// A start that differs from the inserted text in more than half of it is no edit of it but text
// written anew, which stays whole, as does a region the user emptied and wrote again.
qsizetype editedLength(QStringView ours, QStringView region)
{
    qsizetype prefix = 0;
    while (prefix < ours.size() && prefix < region.size() && ours.at(prefix) == region.at(prefix))
        ++prefix;
    const QStringView o = ours.mid(prefix);
    const QStringView r = region.mid(prefix);
    const qsizetype n = o.size();
    const auto closeEnough = [&](qsizetype distance) { return 2 * distance <= ours.size(); };
    // distance[i]: the edit distance between the first k units of r and the first i of o.
    std::vector<qsizetype> distance(n + 1);
    std::iota(distance.begin(), distance.end(), qsizetype(0));
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, region.data(), region.size());
    std::optional<qsizetype> best;
    qsizetype bestLength = region.size();
    qsizetype rowMin = 0;
    // Whether some closest alignment of the first k units of r with o ends with o's last unit
    // kept or changed, then nothing or only inserted units; not with it deleted.
    bool endsAligned = n == 0;
    for (qsizetype k = 0;; ++k) {
        const qsizetype at = prefix + k;
        if (at > 0 && endsAligned && closeEnough(distance[n]) && (!best || distance[n] <= *best) &&
            isRegionEnd(region, graphemes, at)) {
            best = distance[n];
            bestLength = at;
        }
        // A longer start is no closer than this one's closest prefix of o, and at least k - n
        // away from all of it.
        if (k == r.size() || (best && rowMin > *best) || !closeEnough(k + 1 - n))
            break;
        qsizetype diagonal = distance[0];
        distance[0] = k + 1;
        rowMin = distance[0];
        for (qsizetype i = 1; i <= n; ++i) {
            const qsizetype above = distance[i];
            const qsizetype kept = diagonal + (o.at(i - 1) != r.at(k));
            distance[i] = std::min({above + 1, distance[i - 1] + 1, kept});
            if (i == n)
                endsAligned = distance[i] == kept || (endsAligned && distance[i] == above + 1);
            diagonal = above;
            rowMin = std::min(rowMin, distance[i]);
        }
    }
    return bestLength;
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
    const QStringView region =
        QStringView(*value).mid(before.size(), value->size() - before.size() - after.size());
    return region.left(editedLength(ours, region)).toString();
}

void MemoryEditObserver::finish(const std::optional<QString>& value)
{
    const QString ours = *m_ourText;
    const QString finalText = finalTextFor(value);
    teardown();
    Q_EMIT editFinished(ours, finalText);
}
