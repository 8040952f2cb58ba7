#include "panel/RecordingTimer.h"

#include "platform/Clock.h"

RecordingTimer::RecordingTimer(std::optional<QDateTime> startTime, const QFont& font, const QColor& color,
                               Clock& clock, QWidget* parent)
    : PlainTextLabel(QString(), font, color, parent), m_clock(clock), m_startTime(std::move(startTime))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_tick = m_clock.createTimer();
    m_tick->setSingleShot(true);
    // Only draws: the system may wake the program for it together with other timers.
    m_tick->setAccuracy(Timer::Accuracy::coarse);
    connect(m_tick.get(), &Timer::timeout, this, &RecordingTimer::tick);
    refresh();
}

RecordingTimer::~RecordingTimer() = default;

void RecordingTimer::setStartTime(std::optional<QDateTime> startTime)
{
    m_startTime = std::move(startTime);
    refresh();
}

QString RecordingTimer::textAt(const std::optional<QDateTime>& startTime, const QDateTime& now)
{
    qint64 elapsedMs = 0;
    if (startTime && startTime->isValid())
        elapsedMs = qMax<qint64>(0, startTime->msecsTo(now));
    const qint64 s = elapsedMs / 1000;
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

std::optional<std::chrono::milliseconds>
RecordingTimer::untilNextChange(const std::optional<QDateTime>& startTime, const QDateTime& now)
{
    if (!startTime || !startTime->isValid())
        return std::nullopt;
    const qint64 elapsedMs = startTime->msecsTo(now);
    if (elapsedMs < 0)
        return std::chrono::milliseconds(-elapsedMs + 1000);
    return std::chrono::milliseconds(1000 - elapsedMs % 1000);
}

void RecordingTimer::tick()
{
    // A tick that comes a little early shows the second it was set for, rather than the old text
    // and another tick a moment later.
    const QDateTime now = m_clock.now();
    refreshAt(m_tickDue.isValid() && now < m_tickDue ? m_tickDue : now);
}

void RecordingTimer::refresh()
{
    refreshAt(m_clock.now());
}

void RecordingTimer::refreshAt(const QDateTime& now)
{
    const QString text = textAt(m_startTime, now);
    if (text != this->text())
        setText(text);
    // The next tick falls on the next whole second since the start rather than a second after
    // this label was built: every label of the same recording turns over at the same moment.
    if (const auto delay = untilNextChange(m_startTime, now)) {
        m_tickDue = now.addMSecs(delay->count());
        m_tick->start(*delay);
    } else {
        m_tickDue = QDateTime();
        m_tick->stop();
    }
}
