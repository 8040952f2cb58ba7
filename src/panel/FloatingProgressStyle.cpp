/*
 * Draws progress bars as a thin band, on a proxy of the Fusion style that paints only
 * CE_ProgressBar itself and hands every other control to Fusion. sizeFromContents fixes the bar's
 * height at kBarHeight. drawControl fills a band of that height, centred vertically in the
 * option's rectangle, with the track colour. It then lays an accent gradient over the band's left
 * part, whose width fillWidth derives from the progress fraction.
 */
#include "panel/FloatingProgressStyle.h"

#include "ui/UiStyle.h"

#include <QLinearGradient>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionProgressBar>

FloatingProgressStyle::FloatingProgressStyle(const QColor& trackColor)
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))), m_trackColor(trackColor)
{}

qreal FloatingProgressStyle::fillWidth(qreal availableWidth, std::optional<double> fraction)
{
    // The fraction is clamped to 0..1: in a 200 px band, 1.3 fills 200 px, -0.2 fills 0, and no
    // fraction fills 0.
    const double f = fraction.value_or(0.0);
    return availableWidth * qBound(0.0, f, 1.0);
}

void FloatingProgressStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                        const QWidget* widget) const
{
    if (element != CE_ProgressBar) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option);
    if (!bar)
        return;
    const QRectF r = option->rect;
    const QRectF band(r.left(), r.center().y() - kBarHeight / 2.0, r.width(), kBarHeight);
    painter->fillRect(band, m_trackColor);
    std::optional<double> fraction;
    // A range whose maximum is not above its minimum gives no fraction, so only the track shows;
    // with 0..100 at 42 the fraction is 0.42, and a 300 px band fills 126 px.
    if (bar->maximum > bar->minimum)
        fraction = double(bar->progress - bar->minimum) / double(bar->maximum - bar->minimum);
    const qreal w = fillWidth(band.width(), fraction);
    if (w <= 0)
        return;
    const QRectF fill(band.left(), band.top(), w, band.height());
    // The gradient spans the fill alone, so it runs from full accent to accent at 0.8 whatever
    // width the fill has.
    QLinearGradient g(fill.topLeft(), fill.topRight());
    g.setColorAt(0, UiStyle::accent());
    g.setColorAt(1, UiStyle::accent(0.8));
    painter->fillRect(fill, g);
}

QSize FloatingProgressStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                              const QSize& size, const QWidget* widget) const
{
    // Only the height is replaced; the width asked for is kept.
    if (type == CT_ProgressBar)
        return {size.width(), kBarHeight};
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}
