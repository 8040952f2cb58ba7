/*
 * Turns symbol names into images. Where the current icon theme has the mapped freedesktop icon,
 * that icon is recoloured to the caller's colour. Otherwise, and for names mapped to an empty
 * name, the symbol is drawn with painter paths in a 24 x 24 design square scaled to fit. paint
 * draws into a rectangle and pixmap renders a square image at a pixel ratio. Both share the table,
 * the cached theme lookup and the drawn fallback, and a name unknown to drawDesign draws nothing.
 */
#include "panel/SymbolImage.h"

#include <QHash>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>

namespace {

// Symbol name -> freedesktop icon name ("" = none, always drawn).
const QHash<QString, QString>& table()
{
    static const QHash<QString, QString> t = {
        {"mic.fill", "audio-input-microphone-symbolic"},
        {"waveform", ""},
        {"waveform.badge.mic", ""},
        {"waveform.circle", ""},
        {"exclamationmark.triangle.fill", "dialog-warning-symbolic"},
        {"exclamationmark.circle.fill", "dialog-error-symbolic"},
        {"info.circle", "dialog-information-symbolic"},
        {"info.circle.fill", "dialog-information-symbolic"},
        {"chevron.up", "pan-up-symbolic"},
        {"chevron.down", "pan-down-symbolic"},
        {"person.crop.circle.fill", "avatar-default-symbolic"},
    };
    return t;
}

// The drawings work in a 24 x 24 design square.
constexpr qreal kDesign = 24.0;

void drawMic(QPainter& p, const QColor& c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // The capsule is 7 wide with a radius of half its width, so its ends are fully round.
    p.drawRoundedRect(QRectF(8.5, 2, 7, 12.5), 3.5, 3.5);
    QPen pen(c, 1.8, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPainterPath arc;
    arc.moveTo(5.5, 10.5);
    // The control points pulled down to y 19 bring the curve's lowest point to about y 16.9, just
    // above where the stand starts at 17.2.
    arc.cubicTo(5.5, 19, 18.5, 19, 18.5, 10.5);
    p.drawPath(arc);
    p.drawLine(QPointF(12, 17.2), QPointF(12, 21));
    p.drawLine(QPointF(8.5, 21.3), QPointF(15.5, 21.3));
}

void drawWaveformBars(QPainter& p, const QColor& c, const QRectF& area)
{
    // Seven rounded bars, tallest in the middle.
    static const qreal heights[] = {0.3, 0.55, 0.8, 1.0, 0.7, 0.5, 0.3};
    // Each bar gets a seventh of the width and fills 55% of it, centred in its share. For example,
    // an area 21 wide gives shares of 3 and bars 1.65 wide, inset by 0.675.
    const qreal gap = area.width() / 7.0;
    const qreal w = gap * 0.55;
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    for (int i = 0; i < 7; ++i) {
        const qreal h = area.height() * heights[i];
        const qreal x = area.left() + gap * i + (gap - w) / 2;
        const qreal y = area.center().y() - h / 2;
        p.drawRoundedRect(QRectF(x, y, w, h), w / 2, w / 2);
    }
}

void drawCircleOutline(QPainter& p, const QColor& c, qreal width)
{
    p.setPen(QPen(c, width));
    p.setBrush(Qt::NoBrush);
    // Inset by half the pen width, so the stroke's outer edge stays on the circle from 2 to 22.
    // With width 1.8 the ellipse starts at 2.9 and is 18.2 across.
    p.drawEllipse(QRectF(2 + width / 2, 2 + width / 2, 20 - width, 20 - width));
}

// A filled disc with a glyph punched out of it.
void drawPunched(QPainter& p, const QColor& c, const QPainterPath& disc, const QPainterPath& glyph)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // Subtracting leaves the glyph as a hole, so the background shows through it rather than a
    // second colour.
    p.drawPath(disc.subtracted(glyph));
}

QPainterPath exclamationGlyph(qreal top, qreal bottom, qreal width)
{
    QPainterPath g;
    g.addRoundedRect(QRectF(12 - width / 2, top, width, bottom - top), width / 2, width / 2);
    // The dot sits one and a half widths below the bar, with radius 0.65 of the width. For the
    // circle's glyph (6.5 to 13.8, width 2.4) its centre lands at 17.4.
    g.addEllipse(QPointF(12, bottom + width * 1.5), width * 0.65, width * 0.65);
    return g;
}

QPainterPath infoGlyph(qreal width)
{
    QPainterPath g;
    g.addEllipse(QPointF(12, 7.6), width * 0.65, width * 0.65);
    // A stem from 10.4 to 17.8 under the dot, its corners rounded by a third of the width.
    g.addRoundedRect(QRectF(12 - width / 2, 10.4, width, 7.4), width / 3, width / 3);
    return g;
}

void drawChevron(QPainter& p, const QColor& c, bool up)
{
    QPen pen(c, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    if (up) {
        path.moveTo(5, 15.5);
        path.lineTo(12, 8.5);
        path.lineTo(19, 15.5);
    } else {
        path.moveTo(5, 8.5);
        path.lineTo(12, 15.5);
        path.lineTo(19, 8.5);
    }
    p.drawPath(path);
}

void drawDesign(QPainter& p, const QString& symbol, const QColor& c)
{
    // Compared in turn; a symbol matching none of these leaves the painter untouched.
    if (symbol == "mic.fill") {
        drawMic(p, c);
    } else if (symbol == "waveform") {
        drawWaveformBars(p, c, QRectF(1.5, 3, 21, 18));
    } else if (symbol == "waveform.circle") {
        drawCircleOutline(p, c, 1.8);
        drawWaveformBars(p, c, QRectF(6, 7.5, 12, 9));
    } else if (symbol == "waveform.badge.mic") {
        drawWaveformBars(p, c, QRectF(0.5, 3, 15, 16));
        // The badge: a small microphone at the lower right.
        p.save();
        // At half scale the microphone's drawing (x 5.5 to 18.5, y 2 to 21.3) lands at about x
        // 15.3 to 21.8 and y 11.5 to 21.2, just right of the bars, which end at 15.5.
        p.translate(12.5, 10.5);
        p.scale(0.5, 0.5);
        drawMic(p, c);
        p.restore();
    } else if (symbol == "exclamationmark.triangle.fill") {
        QPainterPath tri;
        tri.moveTo(12, 2.5);
        tri.lineTo(22.5, 20.5);
        tri.lineTo(1.5, 20.5);
        tri.closeSubpath();
        QPainterPath rounded;
        // Soften the corners by stroking the outline with round joins.
        QPainterPathStroker stroker;
        stroker.setWidth(2.0);
        stroker.setJoinStyle(Qt::RoundJoin);
        // The 2-wide stroke adds a rim of 1 around the outline. United with the triangle, it gives
        // a fill with rounded corners, slightly larger than the bare path.
        rounded = stroker.createStroke(tri).united(tri);
        drawPunched(p, c, rounded, exclamationGlyph(8.5, 15.0, 2.2));
    } else if (symbol == "exclamationmark.circle.fill") {
        QPainterPath disc;
        disc.addEllipse(QRectF(2, 2, 20, 20));
        drawPunched(p, c, disc, exclamationGlyph(6.5, 13.8, 2.4));
    } else if (symbol == "info.circle") {
        drawCircleOutline(p, c, 1.8);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawPath(infoGlyph(2.2));
    } else if (symbol == "info.circle.fill") {
        QPainterPath disc;
        disc.addEllipse(QRectF(2, 2, 20, 20));
        drawPunched(p, c, disc, infoGlyph(2.4));
    } else if (symbol == "chevron.up") {
        drawChevron(p, c, true);
    } else if (symbol == "chevron.down") {
        drawChevron(p, c, false);
    } else if (symbol == "person.crop.circle.fill") {
        QPainterPath disc;
        disc.addEllipse(QRectF(2, 2, 20, 20));
        QPainterPath person;
        person.addEllipse(QPointF(12, 9.5), 3.8, 3.8);
        QPainterPath body;
        body.addEllipse(QRectF(5.5, 14.5, 13, 10));
        QPainterPath clip;
        clip.addEllipse(QRectF(3.5, 3.5, 17, 17));
        // The body ellipse runs past the disc to y 24.5. Clipping it to the circle of radius 8.5
        // leaves a rim of 1.5 of the disc around the shoulders.
        person = person.united(body.intersected(clip));
        drawPunched(p, c, disc, person);
    }
}

// Whether the current icon theme has an icon of that name. Finding out searches the theme's
// folders, too slow for every repaint: the answer is kept until the theme changes.
bool themeHasIcon(const QString& name)
{
    static QString theme;
    static QHash<QString, bool> known;
    // Theme and fallback theme together form the key, so a change to either empties the cache.
    const QString current = QIcon::themeName() + QLatin1Char('/') + QIcon::fallbackThemeName();
    if (current != theme) {
        theme = current;
        known.clear();
    }
    auto it = known.constFind(name);
    if (it == known.cend())
        it = known.insert(name, QIcon::hasThemeIcon(name));
    return *it;
}

QRectF squareIn(const QRectF& rect)
{
    const qreal side = qMin(rect.width(), rect.height());
    // The largest centred square; for example, a 30 x 20 rectangle at the origin gives 20 x 20
    // starting at x 5.
    return QRectF(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
}

} // namespace

QString SymbolImage::themeName(const QString& symbol)
{
    // value gives an empty string for an unknown symbol, the same as an entry that is always
    // drawn.
    return table().value(symbol);
}

bool SymbolImage::isKnown(const QString& symbol)
{
    return table().contains(symbol);
}

void SymbolImage::paintDrawn(QPainter& painter, const QRectF& rect, const QString& symbol,
                             const QColor& color)
{
    const QRectF square = squareIn(rect);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(square.topLeft());
    // Maps the 24-unit design onto the square; a 20-pixel square scales by 20/24.
    painter.scale(square.width() / kDesign, square.height() / kDesign);
    drawDesign(painter, symbol, color);
    painter.restore();
}

void SymbolImage::paint(QPainter& painter, const QRectF& rect, const QString& symbol, const QColor& color)
{
    const QString name = themeName(symbol);
    if (!name.isEmpty() && themeHasIcon(name)) {
        const QRectF square = squareIn(rect);
        // At least 1, so even a tiny rectangle gets a valid pixmap; a painter without a device
        // renders at ratio 1.
        const int side = qMax(1, qRound(square.width()));
        const QPixmap pm =
            pixmap(symbol, side, color, painter.device() ? painter.device()->devicePixelRatioF() : 1.0);
        // The source rectangle covers the pixmap's physical pixels, which are scaled into the
        // logical square.
        painter.drawPixmap(square, pm, QRectF(QPointF(0, 0), pm.size()));
        return;
    }
    paintDrawn(painter, rect, symbol, color);
}

QPixmap SymbolImage::pixmap(const QString& symbol, int size, const QColor& color, qreal devicePixelRatio)
{
    // The physical size: size 20 at ratio 1.5 gives 30 pixels.
    const int px = qMax(1, qRound(size * devicePixelRatio));
    QPixmap out(px, px);
    out.fill(Qt::transparent);
    const QString name = themeName(symbol);
    // themeHasIcon goes first so the theme's answer is cached; without the icon the symbol is
    // drawn.
    const QIcon themed = name.isEmpty() || !themeHasIcon(name) ? QIcon() : QIcon::fromTheme(name);
    QPainter p(&out);
    if (!themed.isNull()) {
        // Theme symbols are one-colour shapes: keep their alpha, take our colour.
        p.drawPixmap(0, 0, themed.pixmap(QSize(px, px)));
        // SourceIn paints the colour only where the icon already has coverage, and scaled by its
        // alpha.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(out.rect(), color);
    } else {
        paintDrawn(p, QRectF(0, 0, px, px), symbol, color);
    }
    p.end();
    // Set after painting, so the drawing worked in physical pixels; the ratio then makes the
    // pixmap count as size logical pixels.
    out.setDevicePixelRatio(devicePixelRatio);
    return out;
}
