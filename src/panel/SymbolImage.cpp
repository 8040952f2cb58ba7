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
        {"sparkles", ""},
        {"xmark", "window-close-symbolic"},
        {"xmark.circle.fill", ""},
        {"doc.on.doc", "edit-copy-symbolic"},
        {"checkmark", "object-select-symbolic"},
        {"globe", ""},
        {"arrow.up.circle.fill", ""},
        {"plus", "list-add-symbolic"},
        {"bubble.left.and.bubble.right", ""},
    };
    return t;
}

// The drawings work in a 24 x 24 design square.
constexpr qreal kDesign = 24.0;

void drawMic(QPainter& p, const QColor& c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(8.5, 2, 7, 12.5), 3.5, 3.5);
    QPen pen(c, 1.8, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPainterPath arc;
    arc.moveTo(5.5, 10.5);
    arc.cubicTo(5.5, 19, 18.5, 19, 18.5, 10.5);
    p.drawPath(arc);
    p.drawLine(QPointF(12, 17.2), QPointF(12, 21));
    p.drawLine(QPointF(8.5, 21.3), QPointF(15.5, 21.3));
}

void drawWaveformBars(QPainter& p, const QColor& c, const QRectF& area)
{
    // Seven rounded bars, tallest in the middle.
    static const qreal heights[] = {0.3, 0.55, 0.8, 1.0, 0.7, 0.5, 0.3};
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
    p.drawEllipse(QRectF(2 + width / 2, 2 + width / 2, 20 - width, 20 - width));
}

// A filled disc with a glyph punched out of it.
void drawPunched(QPainter& p, const QColor& c, const QPainterPath& disc, const QPainterPath& glyph)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(disc.subtracted(glyph));
}

QPainterPath exclamationGlyph(qreal top, qreal bottom, qreal width)
{
    QPainterPath g;
    g.addRoundedRect(QRectF(12 - width / 2, top, width, bottom - top), width / 2, width / 2);
    g.addEllipse(QPointF(12, bottom + width * 1.5), width * 0.65, width * 0.65);
    return g;
}

QPainterPath infoGlyph(qreal width)
{
    QPainterPath g;
    g.addEllipse(QPointF(12, 7.6), width * 0.65, width * 0.65);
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

// The chat window's symbols.
void drawChatSymbol(QPainter& p, const QString& symbol, const QColor& c);

void drawDesign(QPainter& p, const QString& symbol, const QColor& c)
{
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
        person = person.united(body.intersected(clip));
        drawPunched(p, c, disc, person);
    } else {
        drawChatSymbol(p, symbol, c);
    }
}

// A four-pointed star with concave sides, centred at c with outer radius r; full enough to read
// as a star at small sizes.
QPainterPath sparkle(QPointF c, qreal r)
{
    const qreal k = r * 0.2; // how far the sides stay out from the centre
    QPainterPath path;
    path.moveTo(c.x(), c.y() - r);
    path.quadTo(c.x() + k, c.y() - k, c.x() + r, c.y());
    path.quadTo(c.x() + k, c.y() + k, c.x(), c.y() + r);
    path.quadTo(c.x() - k, c.y() + k, c.x() - r, c.y());
    path.quadTo(c.x() - k, c.y() - k, c.x(), c.y() - r);
    path.closeSubpath();
    return path;
}

QPainterPath crossGlyph(qreal half, qreal width)
{
    QPainterPath line;
    line.moveTo(12 - half, 12 - half);
    line.lineTo(12 + half, 12 + half);
    line.moveTo(12 + half, 12 - half);
    line.lineTo(12 - half, 12 + half);
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    return stroker.createStroke(line);
}

// A speech bubble: a rounded body with a small tail at the lower left or right.
QPainterPath bubble(const QRectF& body, bool tailLeft)
{
    QPainterPath path;
    path.addRoundedRect(body, body.height() * 0.42, body.height() * 0.42);
    QPainterPath tail;
    const qreal y = body.bottom() - body.height() * 0.25;
    if (tailLeft) {
        const qreal x = body.left() + body.width() * 0.22;
        tail.moveTo(x, y);
        tail.lineTo(x - body.width() * 0.16, body.bottom() + body.height() * 0.28);
        tail.lineTo(x + body.width() * 0.2, y);
    } else {
        const qreal x = body.right() - body.width() * 0.22;
        tail.moveTo(x, y);
        tail.lineTo(x + body.width() * 0.16, body.bottom() + body.height() * 0.28);
        tail.lineTo(x - body.width() * 0.2, y);
    }
    tail.closeSubpath();
    return path.united(tail);
}

void drawChatSymbol(QPainter& p, const QString& symbol, const QColor& c)
{
    const QPen stroke(c, 1.9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    if (symbol == "sparkles") {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawPath(sparkle(QPointF(10, 13), 8.5).united(sparkle(QPointF(18.5, 5.5), 4)));
        p.drawPath(sparkle(QPointF(19, 18.5), 3));
    } else if (symbol == "xmark") {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawPath(crossGlyph(6.5, 2.6));
    } else if (symbol == "xmark.circle.fill") {
        QPainterPath disc;
        disc.addEllipse(QRectF(2, 2, 20, 20));
        drawPunched(p, c, disc, crossGlyph(4.2, 2.3));
    } else if (symbol == "doc.on.doc") {
        p.setPen(stroke);
        p.setBrush(Qt::NoBrush);
        // The sheet behind shows only where the front one does not cover it.
        QPainterPath back;
        back.moveTo(8, 5.5);
        back.lineTo(8, 4.5);
        back.quadTo(8, 2.5, 10, 2.5);
        back.lineTo(18.5, 2.5);
        back.quadTo(20.5, 2.5, 20.5, 4.5);
        back.lineTo(20.5, 15);
        back.quadTo(20.5, 17, 18.5, 17);
        back.lineTo(17.5, 17);
        p.drawPath(back);
        p.drawRoundedRect(QRectF(3.5, 7, 12.5, 14.5), 2, 2);
    } else if (symbol == "checkmark") {
        p.setPen(QPen(c, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        QPainterPath tick;
        tick.moveTo(4.5, 12.5);
        tick.lineTo(9.5, 17.5);
        tick.lineTo(19.5, 6.5);
        p.drawPath(tick);
    } else if (symbol == "globe") {
        p.setPen(QPen(c, 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(2.8, 2.8, 18.4, 18.4));
        p.drawEllipse(QRectF(8, 2.8, 8, 18.4));
        p.drawLine(QPointF(12, 2.8), QPointF(12, 21.2));
        p.drawLine(QPointF(2.8, 12), QPointF(21.2, 12));
        QPainterPath latitudes;
        latitudes.moveTo(4.6, 7.5);
        latitudes.quadTo(12, 9.6, 19.4, 7.5);
        latitudes.moveTo(4.6, 16.5);
        latitudes.quadTo(12, 14.4, 19.4, 16.5);
        p.drawPath(latitudes);
    } else if (symbol == "arrow.up.circle.fill") {
        QPainterPath disc;
        disc.addEllipse(QRectF(1.5, 1.5, 21, 21));
        QPainterPath arrow;
        arrow.moveTo(12, 17);
        arrow.lineTo(12, 7.5);
        arrow.moveTo(7.5, 11.5);
        arrow.lineTo(12, 7);
        arrow.lineTo(16.5, 11.5);
        QPainterPathStroker stroker;
        stroker.setWidth(2.4);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        drawPunched(p, c, disc, stroker.createStroke(arrow));
    } else if (symbol == "plus") {
        p.setPen(QPen(c, 2.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(12, 4.5), QPointF(12, 19.5));
        p.drawLine(QPointF(4.5, 12), QPointF(19.5, 12));
    } else if (symbol == "bubble.left.and.bubble.right") {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        const QPainterPath front = bubble(QRectF(1.5, 3, 14, 10), true);
        const QPainterPath back = bubble(QRectF(8.5, 9.5, 14, 10), false);
        // The back bubble stands apart from the front one by a thin gap.
        QPainterPathStroker gap;
        gap.setWidth(2.4);
        p.drawPath(back.subtracted(front.united(gap.createStroke(front))));
        p.drawPath(front);
    }
}

QRectF squareIn(const QRectF& rect)
{
    const qreal side = qMin(rect.width(), rect.height());
    return QRectF(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
}

} // namespace

QString SymbolImage::themeName(const QString& symbol)
{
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
    painter.scale(square.width() / kDesign, square.height() / kDesign);
    drawDesign(painter, symbol, color);
    painter.restore();
}

void SymbolImage::paint(QPainter& painter, const QRectF& rect, const QString& symbol, const QColor& color)
{
    const QString name = themeName(symbol);
    if (!name.isEmpty() && QIcon::hasThemeIcon(name)) {
        const QRectF square = squareIn(rect);
        const int side = qMax(1, qRound(square.width()));
        const QPixmap pm =
            pixmap(symbol, side, color, painter.device() ? painter.device()->devicePixelRatioF() : 1.0);
        painter.drawPixmap(square, pm, QRectF(QPointF(0, 0), pm.size()));
        return;
    }
    paintDrawn(painter, rect, symbol, color);
}

QPixmap SymbolImage::pixmap(const QString& symbol, int size, const QColor& color, qreal devicePixelRatio)
{
    const int px = qMax(1, qRound(size * devicePixelRatio));
    QPixmap out(px, px);
    out.fill(Qt::transparent);
    const QString name = themeName(symbol);
    const QIcon themed = name.isEmpty() ? QIcon() : QIcon::fromTheme(name);
    QPainter p(&out);
    if (!themed.isNull()) {
        // Theme symbols are one-colour shapes: keep their alpha, take our colour.
        p.drawPixmap(0, 0, themed.pixmap(QSize(px, px)));
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(out.rect(), color);
    } else {
        paintDrawn(p, QRectF(0, 0, px, px), symbol, color);
    }
    p.end();
    out.setDevicePixelRatio(devicePixelRatio);
    return out;
}
