#include "ui/KovaLogoMark.h"

#include "foundation/Theme.h"

#include <QGraphicsEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr qreal kDesignSize = 56;
constexpr qreal kBarHeights[] = {10, 22, 16, 34, 18, 28, 12};
constexpr qreal kBarWidth = 4;
constexpr qreal kBarGap = 2.5;
constexpr qreal kBarRadius = 2;
// How far a shadow's blur reaches, in blur radii.
constexpr qreal kBlurReach = 3;

// A rounded rectangle with smooth ("continuous") corners: each corner starts further along the
// edges than a circular arc of the same radius and bends in gradually, passing where the arc
// would at its middle. Shapes too small for that fall back to circular corners.
QPainterPath continuousRoundedRect(const QRectF& r, qreal radius)
{
    QPainterPath path;
    const qreal limit = std::min(r.width(), r.height()) / 2;
    const qreal reach = radius * 1.528665; // where the corner curve leaves the straight edge
    if (radius <= 0 || reach > limit) {
        const qreal rr = std::clamp(radius, qreal(0), limit);
        path.addRoundedRect(r, rr, rr);
        return path;
    }
    const qreal k = radius * 0.271484; // control points' distance from the corner
    const qreal l = r.left(), t = r.top(), rt = r.right(), b = r.bottom();
    path.moveTo(l + reach, t);
    path.lineTo(rt - reach, t);
    path.cubicTo(rt - k, t, rt, t + k, rt, t + reach);
    path.lineTo(rt, b - reach);
    path.cubicTo(rt, b - k, rt - k, b, rt - reach, b);
    path.lineTo(l + reach, b);
    path.cubicTo(l + k, b, l, b - k, l, b - reach);
    path.lineTo(l, t + reach);
    path.cubicTo(l, t + k, l + k, t, l + reach, t);
    path.closeSubpath();
    return path;
}

// Gaussian blur of an 8-bit alpha buffer, in place; sigma in pixels.
void blurAlpha(QImage& alpha, qreal sigma)
{
    if (sigma <= 0)
        return;
    const int reach = qCeil(kBlurReach * sigma);
    std::vector<float> kernel(2 * reach + 1);
    float sum = 0;
    for (int i = -reach; i <= reach; ++i)
        sum += kernel[i + reach] = std::exp(-float(i * i) / float(2 * sigma * sigma));
    for (auto& w : kernel)
        w /= sum;

    const int width = alpha.width(), height = alpha.height();
    std::vector<float> line(std::max(width, height));
    for (int y = 0; y < height; ++y) {
        uchar* row = alpha.scanLine(y);
        for (int x = 0; x < width; ++x) {
            float v = 0;
            for (int i = -reach; i <= reach; ++i) {
                const int xi = x + i;
                if (xi >= 0 && xi < width)
                    v += kernel[i + reach] * row[xi];
            }
            line[x] = v;
        }
        for (int x = 0; x < width; ++x)
            row[x] = uchar(std::lround(std::clamp(line[x], 0.f, 255.f)));
    }
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y) {
            float v = 0;
            for (int i = -reach; i <= reach; ++i) {
                const int yi = y + i;
                if (yi >= 0 && yi < height)
                    v += kernel[i + reach] * alpha.constScanLine(yi)[x];
            }
            line[y] = v;
        }
        for (int y = 0; y < height; ++y)
            alpha.scanLine(y)[x] = uchar(std::lround(std::clamp(line[y], 0.f, 255.f)));
    }
}

// Puts each shadow under the picture, in order, so the second is cast by the logo together with
// the first. The picture must already have room for the shadows; scale is device pixels per point.
void applyShadows(QImage& picture, qreal scale)
{
    for (const auto& shadow : KovaLogoMark::shadows()) {
        QImage alpha(picture.size(), QImage::Format_Alpha8);
        alpha.fill(0);
        {
            QPainter p(&alpha);
            p.drawImage(QPointF(shadow.offset.x() * scale, shadow.offset.y() * scale), picture);
        }
        blurAlpha(alpha, shadow.radius * scale);

        QImage cast(picture.size(), QImage::Format_ARGB32_Premultiplied);
        cast.fill(Qt::transparent);
        QPainter p(&cast);
        p.drawImage(0, 0, alpha);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(cast.rect(), shadow.color);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.drawImage(0, 0, picture);
        p.end();
        picture = cast;
    }
}

// Draws the widget's shadows outside its frame: the effect's bounding rect is larger than the
// widget, and the parent paints that room.
class LogoShadowEffect : public QGraphicsEffect {
public:
    using QGraphicsEffect::QGraphicsEffect;

    QRectF boundingRectFor(const QRectF& rect) const override { return rect + KovaLogoMark::shadowMargins(); }

protected:
    void draw(QPainter* painter) override
    {
        QPoint offset;
        const QPixmap source =
            sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
        if (source.isNull())
            return;
        QImage picture = source.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const qreal dpr = picture.devicePixelRatio();
        picture.setDevicePixelRatio(1); // shadows are worked out in device pixels
        applyShadows(picture, dpr);
        picture.setDevicePixelRatio(dpr);
        const QTransform restore = painter->worldTransform();
        painter->setWorldTransform(QTransform());
        painter->drawImage(offset, picture);
        painter->setWorldTransform(restore);
    }
};

} // namespace

KovaLogoMark::KovaLogoMark(qreal size, QWidget* parent) : QWidget(parent), m_size(std::max(size, qreal(0)))
{
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TranslucentBackground);
    setGraphicsEffect(new LogoShadowEffect(this));
}

QSize KovaLogoMark::sizeHint() const
{
    const int edge = qCeil(m_size);
    return {edge, edge};
}

qreal KovaLogoMark::cornerRadius(qreal size)
{
    return 0.225 * size;
}

qreal KovaLogoMark::rimBandHeight(qreal size)
{
    return std::max(0.08 * size, qreal(2));
}

QList<QRectF> KovaLogoMark::barRects(qreal size)
{
    const qreal u = size / kDesignSize;
    const qreal rowWidth = (7 * kBarWidth + 6 * kBarGap) * u;
    QList<QRectF> rects;
    qreal x = (size - rowWidth) / 2;
    for (const qreal height : kBarHeights) {
        rects << QRectF(x, (size - height * u) / 2, kBarWidth * u, height * u);
        x += (kBarWidth + kBarGap) * u;
    }
    return rects;
}

QList<KovaLogoMark::Shadow> KovaLogoMark::shadows()
{
    return {
        {QColor(0, 0, 0, qRound(0.12 * 255)), 1.5, QPointF(0, 1)},
        {QColor(124, 58, 237, qRound(0.1 * 255)), 4, QPointF(0, 3)},
    };
}

QMarginsF KovaLogoMark::shadowMargins()
{
    // Each shadow is cast by everything drawn before it, so the room adds up.
    QMarginsF margins;
    for (const auto& s : shadows()) {
        const qreal reach = kBlurReach * s.radius;
        margins.setLeft(std::max(margins.left(), margins.left() + reach - s.offset.x()));
        margins.setRight(std::max(margins.right(), margins.right() + reach + s.offset.x()));
        margins.setTop(std::max(margins.top(), margins.top() + reach - s.offset.y()));
        margins.setBottom(std::max(margins.bottom(), margins.bottom() + reach + s.offset.y()));
    }
    return QMarginsF(qCeil(margins.left()), qCeil(margins.top()), qCeil(margins.right()),
                     qCeil(margins.bottom()));
}

void KovaLogoMark::paint(QPainter& painter, const QPointF& topLeft, qreal size)
{
    if (size <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(topLeft);
    const QRectF frame(0, 0, size, size);
    const QPainterPath base = continuousRoundedRect(frame, cornerRadius(size));

    // 1. Base: violet gradient from the top-left to the bottom-right corner.
    QLinearGradient gradient(frame.topLeft(), frame.bottomRight());
    gradient.setColorAt(0, QColor(196, 181, 253));
    gradient.setColorAt(0.55, Theme::brand());
    gradient.setColorAt(1, Theme::brandDark());
    painter.fillPath(base, gradient);

    // 2. Top rim: the outline, lightened, shown only in a band along the top edge.
    painter.save();
    painter.setClipRect(QRectF(0, 0, size, rimBandHeight(size)));
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    QPen rim(QColor(255, 255, 255, qRound(0.3 * 255)), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    rim.setMiterLimit(10);
    painter.strokePath(base, rim);
    painter.restore();

    // 3. Bars.
    const qreal u = size / kDesignSize;
    for (const QRectF& bar : barRects(size))
        painter.fillPath(continuousRoundedRect(bar, kBarRadius * u), Qt::white);
    painter.restore();
}

QImage KovaLogoMark::render(qreal size, qreal devicePixelRatio, bool withShadows)
{
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const QMarginsF margins = withShadows ? shadowMargins() : QMarginsF();
    const QSizeF points(size + margins.left() + margins.right(), size + margins.top() + margins.bottom());
    QImage image(qCeil(points.width() * dpr), qCeil(points.height() * dpr),
                 QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.scale(dpr, dpr);
        paint(painter, QPointF(margins.left(), margins.top()), size);
    }
    if (withShadows)
        applyShadows(image, dpr);
    image.setDevicePixelRatio(dpr);
    return image;
}

void KovaLogoMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, QPointF(0, 0), m_size);
}
