#pragma once

#include "platform/FocusedTextReader.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class Clock;
class FocusedTextReader;
class Timer;

// After the program has pasted a text, watches the focused text field of the active window and,
// once the user is done with it, reports the inserted text and the text that now stands where
// it was inserted. Main thread only.
//
// The report covers the inserted region only: the field's text before and after the insertion,
// as it was when tracking started, is cut off when it is unchanged, so text the user wrote
// earlier never reaches the learner. When it has changed the inserted region cannot be told
// apart and the inserted text itself is reported (nothing to learn).
class MemoryEditObserver : public QObject {
    Q_OBJECT
public:
    using FinalEditHandler = std::function<void(const QString& ourText, const QString& finalText)>;

    static constexpr std::chrono::milliseconds pollInterval{800};
    static constexpr std::chrono::milliseconds maxTracking{60'000};

    MemoryEditObserver(FocusedTextReader& reader, Clock& clock, QObject* parent = nullptr);
    ~MemoryEditObserver() override;

    // Called once per tracked insertion, after the observer has already gone idle.
    FinalEditHandler onFinalEdit;

    // Reports the previous insertion, if any, then watches the focused text element. With no
    // accepted element focused nothing is tracked and this insertion is never reported.
    void startTracking(const QString& insertedText);
    // Reports the current insertion now; does nothing when idle.
    void finishTracking();
    // Forgets the tracking without a report.
    void teardown();

    bool isTracking() const { return m_trackedElement && m_ourText.has_value(); }
    const TextElementRef& trackedElement() const { return m_trackedElement; }
    const std::optional<QString>& ourText() const { return m_ourText; }

private:
    void tick();
    void finish();
    QString finalTextFor(const std::optional<QString>& value) const;

    FocusedTextReader& m_reader;
    Clock& m_clock;
    TextElementRef m_trackedElement;
    std::optional<QString> m_ourText;
    std::optional<qint64> m_startedAtMs;
    std::unique_ptr<Timer> m_pollTimer;
    // The field's text before and after the insertion when tracking started; absent when the
    // field could not be read then.
    std::optional<std::pair<QString, QString>> m_surroundings;
};
