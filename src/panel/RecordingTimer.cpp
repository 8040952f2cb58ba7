#include "panel/RecordingTimer.h"

#include "platform/Clock.h"

RecordingTimer::RecordingTimer(std::optional<QDateTime> startTime, const QFont& font, const QColor& color,
                               Clock& clock, QWidget* parent)
    : PlainTextLabel(QString(), font, color, parent), m_clock(clock), m_startTime(std::move(startTime))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_tick = m_clock.createTimer();
    m_tick->setSingleShot(true);
    connect(m_tick.get(), &Timer::timeout, this, &RecordingTimer::refresh);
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

void RecordingTimer::refresh()
{
    const QDateTime now = m_clock.now();
    const QString text = textAt(m_startTime, now);
    if (text != this->text())
        setText(text);
    // The next tick falls on the next whole second since the start rather than a second after
    // this label was built: every label of the same recording turns over at the same moment.
    if (const auto delay = untilNextChange(m_startTime, now))
        m_tick->start(*delay);
    else
        m_tick->stop();
}
