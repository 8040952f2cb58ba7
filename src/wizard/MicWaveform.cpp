/*
 * Draws a row of rounded bars, one for each stored level sample, centred in the widget. The
 * history always holds as many samples as there are bars, so bar i paints m_history[i]. tick
 * shifts the history left by one and appends the level read now. A repeating clock timer, created
 * when the widget is shown, calls tick.
 */
#include "wizard/MicWaveform.h"

#include "foundation/Theme.h"
#include "platform/Clock.h"
#include "ui/UiStyle.h"

#include <QPainter>

// The bar count is clamped to at least 2, so barOpacity never divides by zero. The history starts
// as zeros, so a paint before the first tick draws the minimum dots.
MicWaveform::MicWaveform(int barCount, Clock& clock, std::function<float()> level, QWidget* parent)
    : QWidget(parent), m_barCount(qMax(2, barCount)), m_clock(clock), m_level(std::move(level)),
      m_history(m_barCount, 0.0f)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

MicWaveform::~MicWaveform() = default;

qreal MicWaveform::barWidth(qreal width, int barCount)
{
    // The gaps are taken out first and the rest is split evenly: width 200 with 10 bars gives (200
    // − 9·4)/10 = 16.4. Below 4 px the bars overrun the width, and the centring in paintEvent then
    // lets them spill past both edges equally.
    return qMax((width - (barCount - 1) * spacing) / barCount, 4.0);
}

qreal MicWaveform::barHeight(qreal height, float sample)
{
    // The sample is scaled by 1.8 and clamped between 6 px and the full height: height 40 with
    // sample 0.3 gives 21.6.
    return qMax(6.0, qMin(height, height * qreal(sample) * 1.8));
}

qreal MicWaveform::barOpacity(int index, int barCount)
{
    // Opacity fades in from left to right: index 0 gets 0.55 and the last index gets 1.0.
    return 0.55 + 0.45 * index / qreal(barCount - 1);
}

void MicWaveform::tick()
{
    m_history.removeFirst();
    // Removing before appending keeps the length equal to the bar count. A null level reads as
    // silence.
    m_history.append(m_level ? m_level() : 0.0f);
    update();
}

void MicWaveform::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only a meter on screen samples: a hidden one costs nothing.
    if (!m_timer)
        m_timer = m_clock.repeating(tickInterval, this, [this] { tick(); });
}

void MicWaveform::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Clearing the timer lets the next showEvent create a new one.
    m_timer.reset();
}

void MicWaveform::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const qreal w = barWidth(width(), m_barCount);
    const qreal total = m_barCount * w + (m_barCount - 1) * spacing;
    qreal x = (width() - total) / 2;
    for (int i = 0; i < m_barCount; ++i) {
        const qreal h = barHeight(height(), m_history[i]);
        p.setBrush(UiStyle::withAlpha(Theme::brand(), barOpacity(i, m_barCount)));
        p.drawRoundedRect(QRectF(x, (height() - h) / 2, w, h), w / 2, w / 2);
        x += w + spacing;
    }
}
