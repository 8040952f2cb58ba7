#include "panel/WaveformView.h"

#include "panel/WaveformBar.h"
#include "platform/Clock.h"

#include <QLinearGradient>
#include <QPainter>
#include <cmath>
#include <utility>

WaveformView::WaveformView(float audioLevel, bool isAnimating, const Metrics& metrics, Clock& clock,
                           QWidget* parent)
    : QWidget(parent), m_audioLevel(audioLevel), m_isAnimating(isAnimating), m_metrics(metrics),
      m_clock(clock), m_tick(clock.createTimer())
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_tick->setSingleShot(true);
    // Only draws: the system may wake the program for it together with other timers.
    m_tick->setAccuracy(Timer::Accuracy::coarse);
    connect(m_tick.get(), &Timer::timeout, this, &WaveformView::tick);
    QLinearGradient fill(0, 0, 0, 1);
    fill.setCoordinateMode(QGradient::ObjectMode);
    fill.setColorAt(0, QColor(255, 255, 255));
    fill.setColorAt(1, QColor(255, 255, 255, qRound(255 * 0.7)));
    m_fill = QBrush(fill);
    for (int i = 0; i < metrics.barCount; ++i) {
        auto* bar = new WaveformBar(barHeight(i, audioLevel, isAnimating, metrics), isAnimating, i * 0.1,
                                    clock, this);
        connect(bar, &WaveformBar::scheduleChanged, this, &WaveformView::schedule);
        connect(bar, &WaveformBar::drawnChanged, this, [this, i] { barMoved(i); });
        m_bars.append(bar);
        m_paintedRows.append({-1, -1});
    }
    setFixedHeight(qRound(metrics.maxHeight));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

WaveformView::~WaveformView() = default;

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
    // A bar that turned quiet shimmers again, one that turned loud no longer needs its ticks.
    schedule();
}

bool WaveformView::isTicking() const
{
    return m_tick->isActive();
}

void WaveformView::schedule()
{
    if (!isVisible()) {
        m_tick->stop();
        return;
    }
    const qint64 now = m_clock.monotonicMs();
    qint64 due = -1;
    const auto sooner = [&due](qint64 at) {
        if (at >= 0 && (due < 0 || at < due))
            due = at;
    };
    bool moving = false;
    for (WaveformBar* bar : std::as_const(m_bars)) {
        moving = moving || bar->isMoving();
        sooner(bar->nextShimmerMs(now));
    }
    if (moving) {
        // Eases move at the frame rate, counted from the last frame (or from now); a frame is
        // made only when it moves a bar by a whole pixel row, as one that moves nothing shows
        // nothing.
        if (!m_tick->isActive() || m_lastFrameMs + kFrameMs <= now)
            m_lastFrameMs = now;
        sooner(nextVisibleFrame());
    }
    if (due < 0) {
        m_tick->stop();
        return;
    }
    m_tickDueMs = due;
    m_tick->start(std::chrono::milliseconds(qMax<qint64>(0, due - now)));
}

qint64 WaveformView::nextVisibleFrame()
{
    qint64 lastEnd = 0;
    for (WaveformBar* bar : std::as_const(m_bars)) {
        if (bar->isMoving())
            lastEnd = qMax(lastEnd, bar->easeEndMs());
    }
    for (qint64 at = m_lastFrameMs + kFrameMs;; at += kFrameMs) {
        for (int i = 0; i < m_bars.size(); ++i) {
            const WaveformBar* bar = m_bars[i];
            if (!bar->isMoving())
                continue;
            const QRect slot = barSlot(i);
            if (barRows(slot, bar->heightAt(at)) != barRows(slot, bar->drawnHeight()))
                return at;
        }
        if (at >= lastEnd)
            break;
    }
    // The eases end without moving a row: they end now, unseen.
    const qint64 end = lastEnd;
    for (WaveformBar* bar : std::as_const(m_bars))
        bar->step(end);
    return -1;
}

void WaveformView::tick()
{
    // A tick that comes a little early draws the frame it was set for, rather than nothing and
    // another tick a moment later.
    const qint64 now = qMax(m_clock.monotonicMs(), m_tickDueMs);
    m_lastFrameMs = now;
    m_ticking = true;
    for (WaveformBar* bar : std::as_const(m_bars)) {
        bar->step(now);
        bar->shimmerIfDue(now);
    }
    m_ticking = false;
    // Drawn now, in this wake-up, rather than through a posted update request that wakes the
    // event loop once more.
    if (!m_tickDirty.isEmpty())
        repaint(std::exchange(m_tickDirty, QRegion()));
    schedule();
}

void WaveformView::showEvent(QShowEvent*)
{
    for (WaveformBar* bar : std::as_const(m_bars))
        bar->setOnScreen(true);
    schedule();
}

void WaveformView::hideEvent(QHideEvent*)
{
    m_tick->stop();
    for (WaveformBar* bar : std::as_const(m_bars))
        bar->setOnScreen(false);
}

QRect WaveformView::barSlot(int index) const
{
    // The bars in whole pixels, centred as a row, spacing between them.
    const int barWidth = qRound(m_metrics.barWidth);
    const int spacing = qRound(m_metrics.spacing);
    const int n = m_bars.size();
    const int rowWidth = n * barWidth + qMax(0, n - 1) * spacing;
    const int left = (width() - rowWidth) / 2;
    return QRect(left + index * (barWidth + spacing), 0, barWidth, height());
}

QRectF WaveformView::barRect(const QRect& slot, qreal drawnHeight)
{
    const qreal h = qMin<qreal>(drawnHeight, slot.height());
    return QRectF(slot.left(), slot.top() + (slot.height() - h) / 2.0, slot.width(), h);
}

std::pair<int, int> WaveformView::barRows(const QRect& slot, qreal drawnHeight)
{
    // Drawn without antialiasing: a row is filled when its centre lies inside the rectangle.
    const QRectF bar = barRect(slot, drawnHeight);
    return {int(std::ceil(bar.top() - 0.5)), int(std::ceil(bar.bottom() - 0.5))};
}

void WaveformView::barMoved(int index)
{
    // Easing moves the height by fractions of a pixel; the eye sees only whole rows.
    if (barRows(barSlot(index), m_bars[index]->drawnHeight()) == m_paintedRows[index])
        return;
    if (m_ticking)
        m_tickDirty += barSlot(index);
    else
        update(barSlot(index));
}

void WaveformView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    for (int i = 0; i < m_bars.size(); ++i) {
        const QRect slot = barSlot(i);
        const QRectF bar = barRect(slot, m_bars[i]->drawnHeight());
        m_paintedRows[i] = barRows(slot, m_bars[i]->drawnHeight());
        p.fillRect(bar, m_fill);
    }
}

QSize WaveformView::sizeHint() const
{
    const int n = m_metrics.barCount;
    return {qRound(n * m_metrics.barWidth + qMax(0, n - 1) * m_metrics.spacing), qRound(m_metrics.maxHeight)};
}
