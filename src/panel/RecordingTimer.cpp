#include "panel/RecordingTimer.h"

#include "platform/Clock.h"

RecordingTimer::RecordingTimer(std::optional<QDateTime> startTime, const QFont& font, const QColor& color,
                               Clock& clock, QWidget* parent)
    : QLabel(parent), m_clock(clock), m_startTime(std::move(startTime))
{
    setFont(font);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, color);
    setPalette(pal);
    setTextFormat(Qt::PlainText);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    refresh();
    m_tick = m_clock.repeating(std::chrono::seconds(1), this, [this] { refresh(); });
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

void RecordingTimer::refresh()
{
    setText(textAt(m_startTime, m_clock.now()));
}
