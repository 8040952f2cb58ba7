/*
 * Draws a row of rounded bars that share the widget's width, lit up to the level, with the peak
 * bar in its own colour. barState picks each bar's state and paintEvent fills the bar with the
 * matching colour. setLevels stores new levels and repaints only when one of them changed.
 */
#include "panel/AudioLevelMeter.h"

#include <QPainter>

AudioLevelMeter::AudioLevelMeter(float level, float peakLevel, int barCount, const QColor& activeColor,
                                 const QColor& inactiveColor, const QColor& peakColor, QWidget* parent)
    : QWidget(parent), m_level(level), m_peakLevel(peakLevel), m_barCount(qMax(0, barCount)),
      m_activeColor(activeColor), m_inactiveColor(inactiveColor), m_peakColor(peakColor)
{
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void AudioLevelMeter::setLevels(float level, float peakLevel)
{
    // Exact float comparison: any change, however small, triggers a repaint.
    if (level == m_level && peakLevel == m_peakLevel)
        return;
    m_level = level;
    m_peakLevel = peakLevel;
    update();
}

AudioLevelMeter::BarState AudioLevelMeter::barState(int index, float level, float peakLevel, int barCount)
{
    // Guards the division below; with no bars nothing is lit.
    if (barCount <= 0)
        return BarState::Inactive;
    const float n = float(barCount);
    // t is the bar's left edge as a fraction of the full scale. With 10 bars, bar 3 covers (0.3,
    // 0.4].
    const float t = float(index) / n;
    // The peak bar wins over Active. With 10 bars and peak 0.35, bar 3 is Peak (0.3 < 0.35 <=
    // 0.4). A peak of exactly 0 lights no bar, because t < peakLevel fails even for bar 0.
    if (t < peakLevel && peakLevel <= t + 1.0f / n)
        return BarState::Peak;
    // With level 0.5 and 10 bars, bars 0 to 4 (t = 0.0 to 0.4) are Active.
    return t < level ? BarState::Active : BarState::Inactive;
}

QSize AudioLevelMeter::sizeHint() const
{
    // 8 px per bar: 6 for the bar and 2 for the spacing.
    return {m_barCount * 8, 6};
}

void AudioLevelMeter::paintEvent(QPaintEvent*)
{
    // Also keeps barWidth below from dividing by zero.
    if (m_barCount == 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const qreal spacing = 2;
    // Spacing lies only between bars. A width of 100 with 10 bars gives (100 - 18) / 10 = 8.2 px
    // per bar.
    const qreal barWidth = (width() - spacing * (m_barCount - 1)) / m_barCount;
    for (int i = 0; i < m_barCount; ++i) {
        const BarState s = barState(i, m_level, m_peakLevel, m_barCount);
        p.setBrush(s == BarState::Peak     ? m_peakColor
                   : s == BarState::Active ? m_activeColor
                                           : m_inactiveColor);
        p.drawRoundedRect(QRectF(i * (barWidth + spacing), 0, barWidth, height()), 1, 1);
    }
}
