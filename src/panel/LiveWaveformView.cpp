#include "panel/LiveWaveformView.h"

#include "platform/Clock.h"
#include "ui/UiStyle.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QVariantAnimation>
#include <cstdlib>

LiveWaveformView::LiveWaveformView(float audioLevel, bool isActive, const QList<qreal>& initialValues,
                                   qreal barWidth, qreal spacing, qreal maxHeight, Clock& clock,
                                   QWidget* parent)
    : QWidget(parent), m_clock(clock), m_audioLevel(audioLevel), m_isActive(isActive),
      m_initial(initialValues), m_values(initialValues), m_drawn(initialValues), m_barWidth(barWidth),
      m_spacing(spacing), m_maxHeight(maxHeight), m_resetAnimation(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_resetAnimation->setDuration(300);
    m_resetAnimation->setEasingCurve(QEasingCurve::OutCubic);
    m_resetAnimation->setStartValue(0.0);
    m_resetAnimation->setEndValue(1.0);
    connect(m_resetAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // Blend what was drawn when the reset began towards the reset values.
        const qreal t = v.toReal();
        const QList<qreal> from = m_resetAnimation->property("from").value<QList<qreal>>();
        for (int i = 0; i < m_drawn.size() && i < from.size() && i < m_values.size(); ++i)
            m_drawn[i] = from[i] + (m_values[i] - from[i]) * t;
        updateBars();
    });
}

LiveWaveformView::~LiveWaveformView() = default;

qreal LiveWaveformView::barOpacity(int index, int count)
{
    const int m = count / 2;
    if (m == 0)
        return 1.0;
    return 1.0 - 0.4 * std::abs(index - m) / qreal(m);
}

QList<qreal> LiveWaveformView::advanced(const QList<qreal>& values, float audioLevel, qreal jitter)
{
    if (values.isEmpty())
        return values;
    QList<qreal> next = values.mid(1);
    next.append(qBound(kMinValue, qreal(audioLevel) + jitter, kMaxValue));
    return next;
}

void LiveWaveformView::resetHistory()
{
    m_resetAnimation->stop();
    m_values = m_initial;
    m_drawn = m_initial;
    updateBars();
}

bool LiveWaveformView::isUpdating() const
{
    return m_timer && m_timer->isActive();
}

void LiveWaveformView::setActive(bool active)
{
    if (active == m_isActive)
        return;
    m_isActive = active;
    if (active) {
        if (isVisible())
            startWaveformUpdate();
        return;
    }
    stopWaveformUpdate();
    m_resetAnimation->stop();
    m_resetAnimation->setProperty("from", QVariant::fromValue(m_drawn));
    for (qreal& v : m_values)
        v = kMinValue;
    if (isVisible()) {
        m_resetAnimation->start();
    } else {
        m_drawn = m_values;
    }
}

void LiveWaveformView::showEvent(QShowEvent*)
{
    startWaveformUpdate();
}

void LiveWaveformView::hideEvent(QHideEvent*)
{
    stopWaveformUpdate();
}

void LiveWaveformView::startWaveformUpdate()
{
    // At most one timer: a new start replaces the one held.
    // Only draws: the system may wake the program for it together with other timers.
    m_timer = m_clock.repeating(
        std::chrono::milliseconds(50), this, [this] { updateWaveform(); }, Timer::Accuracy::coarse);
}

void LiveWaveformView::stopWaveformUpdate()
{
    m_timer.reset();
}

void LiveWaveformView::updateWaveform()
{
    if (!m_isActive)
        return;
    const qreal jitter = QRandomGenerator::global()->generateDouble() * 0.2 - 0.1;
    m_values = advanced(m_values, m_audioLevel, jitter);
    m_resetAnimation->stop();
    // A step that moves no bar (silence: every bar at its floor) shows nothing new.
    if (m_values == m_drawn)
        return;
    m_drawn = m_values;
    // Drawn now, in the timer's wake-up, rather than through a posted update request that wakes
    // the event loop once more.
    repaint(barsRect());
}

QRect LiveWaveformView::barsRect() const
{
    const int n = m_drawn.size();
    const qreal rowWidth = n * m_barWidth + qMax(0, n - 1) * m_spacing;
    const qreal left = (width() - rowWidth) / 2.0;
    // Whole pixels around the row; the bars are drawn without antialiasing.
    return QRectF(left, 0, rowWidth, height()).toAlignedRect().adjusted(-1, 0, 1, 0) & rect();
}

void LiveWaveformView::updateBars()
{
    // Only the row changes: the room either side of it stays as it was.
    update(barsRect());
}

QSize LiveWaveformView::sizeHint() const
{
    const int n = m_values.size();
    return {qRound(n * m_barWidth + qMax(0, n - 1) * m_spacing), qRound(m_maxHeight)};
}

void LiveWaveformView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int n = m_drawn.size();
    const qreal rowWidth = n * m_barWidth + qMax(0, n - 1) * m_spacing;
    qreal x = (width() - rowWidth) / 2.0;
    const qreal mid = height() / 2.0;
    for (int i = 0; i < n; ++i) {
        const qreal h = m_drawn[i] * m_maxHeight;
        p.fillRect(QRectF(x, mid - h / 2, m_barWidth, h), UiStyle::white(barOpacity(i, n)));
        x += m_barWidth + m_spacing;
    }
}
