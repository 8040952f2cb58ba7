#pragma once

#include "platform/FocusedTextReader.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class Clock;
class Timer;

// After the program has pasted a text, watches the focused text field of the active window and,
// once the user is done with it, reports the inserted text and the text that now stands where
// it was inserted. Main thread only.
//
// The report covers the inserted region only: the field's text before and after the insertion,
// as it was when tracking started, is cut off when it is unchanged, so text the user wrote
// earlier never reaches the learner. When it has changed the inserted region cannot be told
// apart and the inserted text itself is reported (nothing to learn). Text the user typed or
// pasted on after the insertion (a space, the next sentence) is cut off as well: the report is
// what the inserted text became, not what followed it.
//
// The field belongs to another application, which may be slow or hung, so the observer never
// waits for it: each poll asks the reader and acts when the answer comes. A poll whose read is
// still unanswered asks nothing new, and an application that does not answer keeps the tracking
// as it is until it answers again or the time limit ends it. Reports that cannot wait for a read
// (finishTracking(), a new startTracking()) use the field's text as last read. A new dictation
// ends the tracking before its result is pasted (finishTrackingWithFreshRead()), so text pasted
// into the same field is never taken for the user's edit of the previous one.
class MemoryEditObserver : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds pollInterval{800};
    static constexpr std::chrono::milliseconds maxTracking{60'000};

    MemoryEditObserver(FocusedTextReader& reader, Clock& clock, QObject* parent = nullptr);
    ~MemoryEditObserver() override;

    // Reports the previous insertion, if any, then watches the focused text element, which is
    // asked for now. When the answer is that no accepted element has the focus, nothing is
    // tracked and this insertion is never reported.
    void startTracking(const QString& insertedText);
    // Reports the current insertion now; does nothing when idle.
    void finishTracking();
    // Ends the current tracking with the field's text as it stands now: polling stops and the
    // field is read once more, and the insertion is reported when that read is answered (with
    // the text last read when the application does not answer in time). Called when a new
    // dictation begins, so that the report holds the user's last edits and nothing pasted
    // afterwards. The observer counts as tracking until the report; a startTracking() or
    // finishTracking() before it reports at once with the text last read. Does nothing when idle.
    void finishTrackingWithFreshRead();
    // Forgets the tracking without a report; answers still on their way are ignored.
    void teardown();

    // True from startTracking() until the insertion is reported or dropped, including while the
    // focused element is still being asked for.
    bool isTracking() const { return m_ourText.has_value(); }
    // The watched element; nullptr while it is still being asked for.
    const TextElementRef& trackedElement() const { return m_trackedElement; }
    const std::optional<QString>& ourText() const { return m_ourText; }

Q_SIGNALS:
    // Once per tracked insertion, after the observer has already gone idle.
    void editFinished(const QString& ourText, const QString& finalText);

private:
    void tick();
    void stopPolling();
    void askFocused();
    void onFocused(quint64 generation, const FocusedText& found);
    void onFinalText(quint64 generation, const ElementText& text);
    // Reports now with the text last read, or drops an insertion whose field was never found.
    void finishWithLastRead();
    void finish(const std::optional<QString>& value);
    QString finalTextFor(const std::optional<QString>& value) const;
    qint64 elapsedMs() const;

    FocusedTextReader& m_reader;
    Clock& m_clock;
    TextElementRef m_trackedElement;
    std::optional<QString> m_ourText;
    std::optional<qint64> m_startedAtMs;
    std::unique_ptr<Timer> m_pollTimer;
    // The field's text before and after the insertion when it was first read; absent when the
    // field could not be read then.
    std::optional<std::pair<QString, QString>> m_surroundings;
    // The field's text at the last poll that read it.
    std::optional<QString> m_lastRead;
    // A read has been asked for and not answered yet.
    bool m_readInFlight = false;
    // Changes whenever a tracking ends, so answers asked for by an earlier one are ignored.
    quint64 m_generation = 0;
};
