#include "panel/WaveformView.h"

#include "panel/WaveformBar.h"

#include <QHBoxLayout>
#include <cmath>

WaveformView::WaveformView(float audioLevel, bool isAnimating, const Metrics& metrics, Clock& clock,
                           QWidget* parent)
    : QWidget(parent), m_audioLevel(audioLevel), m_isAnimating(isAnimating), m_metrics(metrics)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(qRound(metrics.spacing));
    row->setAlignment(Qt::AlignCenter);
    for (int i = 0; i < metrics.barCount; ++i) {
        auto* bar = new WaveformBar(barHeight(i, audioLevel, isAnimating, metrics), isAnimating, i * 0.1,
                                    clock, this);
        bar->setFixedSize(qRound(metrics.barWidth), qRound(metrics.maxHeight));
        row->addWidget(bar, 0, Qt::AlignVCenter);
        m_bars.append(bar);
    }
    setFixedHeight(qRound(metrics.maxHeight));
}

qreal WaveformView::barHeight(int index, float audioLevel, bool isAnimating, const Metrics& m)
{
    if (!isAnimating)
        return m.minHeight;
    const double c = (m.barCount - 1) / 2.0;
    // A single bar is its own centre.
    const double d = c > 0 ? std::abs(index - c) / c : 0.0;
    const double h = m.minHeight + (1.0 - 0.4 * d) * double(audioLevel) * (m.maxHeight - m.minHeight);
    return qBound<double>(m.minHeight, h, m.maxHeight);
}

void WaveformView::setAudioLevel(float level)
{
    if (level == m_audioLevel)
        return;
    m_audioLevel = level;
    updateBars();
}

void WaveformView::setAnimating(bool animating)
{
    if (animating == m_isAnimating)
        return;
    m_isAnimating = animating;
    updateBars();
}

void WaveformView::updateBars()
{
    for (int i = 0; i < m_bars.size(); ++i) {
        m_bars[i]->setTargetHeight(barHeight(i, m_audioLevel, m_isAnimating, m_metrics));
        m_bars[i]->setAnimating(m_isAnimating);
    }
}

QSize WaveformView::sizeHint() const
{
    const int n = m_metrics.barCount;
    return {qRound(n * m_metrics.barWidth + qMax(0, n - 1) * m_metrics.spacing), qRound(m_metrics.maxHeight)};
}
