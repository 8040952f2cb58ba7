/*
 * Turns symbol names into icons. paint() uses the desktop theme's icon when the table maps the
 * name to one and the theme has it, through pixmap(), which tints the icon's shape in the
 * requested colour and caches the result; otherwise paintDrawn() fits a 24 × 24 vector drawing
 * into the largest square centred in the target. Theme lookups are remembered per theme in
 * themeHasIcon(), and pixmap cache keys include the theme, so a theme change leads to fresh
 * lookups. Names with neither a drawing nor a theme icon paint nothing.
 */
#include "ui/SymbolImage.h"

#include <QHash>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <cmath>

namespace {

// Symbol name -> freedesktop icon name ("" = none, always drawn).
const QHash<QString, QString>& table()
{
    // Built once, on the first call. An empty value marks a symbol that drawDesign() always draws;
    // a name missing from the table also yields an empty value through value(), so it too takes
    // the drawn path.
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
        // The main window's sidebar, banner and pages: always drawn, so they look alike on every
        // desktop.
        {"house", ""},
        {"keyboard", ""},
        {"person.crop.circle", ""},
        {"chart.bar", ""},
        {"book", ""},
        {"gearshape", ""},
        {"lock.shield.fill", ""},
        {"quote.opening", ""},
        {"text.book.closed", ""},
        {"xmark", ""},
        // The account and data pages and the recent-transcriptions window.
        {"arrow.down.circle.fill", ""},
        {"doc.text.magnifyingglass", ""},
        {"clock.arrow.circlepath", ""},
        {"globe", ""},
        {"wand.and.stars", ""},
        {"sparkles", ""},
        {"play.circle", ""},
        {"arrow.up.right", ""},
        {"rectangle.portrait.and.arrow.right", ""},
        {"checkmark.circle.fill", ""},
        {"tray", ""},
        {"character.bubble", ""},
        {"bubble.left.and.bubble.right.fill", ""},
        {"circle", ""},
        {"text.bubble", ""},
        {"checkmark", ""},
        {"doc.on.doc", ""},
        // The chat window's, besides those above.
        {"xmark.circle.fill", ""},
        {"arrow.up.circle.fill", ""},
        {"plus", ""},
        {"bubble.left.and.bubble.right", ""},
        // The setup wizard's flow rows.
        {"arrow.right", ""},
    };
    return t;
}

// The drawings work in a 24 x 24 design square.
constexpr qreal kDesign = 24.0;

// A filled capsule for the head, then a 1.8-wide round-capped pen for the cradle arc from (5.5,
// 10.5) to (18.5, 10.5), the stem and the foot.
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

// Splits the area into seven equal slots and centres a bar 55% of a slot wide in each, its height
// a fraction of the area's and centred on its middle; a radius of half the width rounds the ends
// fully. For (1.5, 3, 21 × 18): slots 3 wide, bars 1.65 wide, the first at x 2.175 and 5.4 tall.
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

// Insets the ellipse by half the pen width so the stroke's outer edge stays on the circle from 2
// to 22: width 1.8 gives the rect (2.9, 2.9, 18.2 × 18.2).
void drawCircleOutline(QPainter& p, const QColor& c, qreal width)
{
    p.setPen(QPen(c, width));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(2 + width / 2, 2 + width / 2, 20 - width, 20 - width));
}

// A filled disc with a glyph punched out of it.
void drawPunched(QPainter& p, const QColor& c, const QPainterPath& disc, const QPainterPath& glyph)
{
    // Subtracting, rather than painting the glyph in another colour, leaves it see-through, so
    // whatever lies beneath shows in it.
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(disc.subtracted(glyph));
}

// A fully rounded stem from top to bottom with a dot of radius 0.65 × width centred 1.5 widths
// below it: (8.5, 15, 2.2) puts the dot at y 18.3 with radius 1.43.
QPainterPath exclamationGlyph(qreal top, qreal bottom, qreal width)
{
    QPainterPath g;
    g.addRoundedRect(QRectF(12 - width / 2, top, width, bottom - top), width / 2, width / 2);
    g.addEllipse(QPointF(12, bottom + width * 1.5), width * 0.65, width * 0.65);
    return g;
}

// A dot at y 7.6 over a stem from 10.4 to 17.8, both centred on x 12; the stem's corners are
// rounded by a third of its width.
QPainterPath infoGlyph(qreal width)
{
    QPainterPath g;
    g.addEllipse(QPointF(12, 7.6), width * 0.65, width * 0.65);
    g.addRoundedRect(QRectF(12 - width / 2, 10.4, width, 7.4), width / 3, width / 3);
    return g;
}

// A 2.6-wide round-joined stroke through three points, 14 units across and 7 high, pointing up or
// down.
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

// Round caps and joins for the outlined drawings; 1.8 units wide unless given.
QPen outlinePen(const QColor& c, qreal width = 1.8)
{
    return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Roof and walls are two open paths: the walls start at y 9.5, about half a unit under the roof
// line, so their tops merge into the roof's stroke; the door stands on the floor line.
void drawHouse(QPainter& p, const QColor& c)
{
    p.setPen(outlinePen(c));
    p.setBrush(Qt::NoBrush);
    QPainterPath roof;
    roof.moveTo(2.5, 11.5);
    roof.lineTo(12, 3.5);
    roof.lineTo(21.5, 11.5);
    p.drawPath(roof);
    QPainterPath body;
    body.moveTo(5.5, 9.5);
    body.lineTo(5.5, 20.5);
    body.lineTo(18.5, 20.5);
    body.lineTo(18.5, 9.5);
    p.drawPath(body);
    p.drawRoundedRect(QRectF(10, 14, 4, 6.5), 0.8, 0.8);
}

// An outlined case with two rows of six filled keys 2.65 apart, the last key of a row running from
// x 17.85 to 19.55, and a wider space bar below them.
void drawKeyboard(QPainter& p, const QColor& c)
{
    p.setPen(outlinePen(c, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(2, 5.5, 20, 13), 2.5, 2.5);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 6; ++col)
            p.drawRoundedRect(QRectF(4.6 + col * 2.65, 8.2 + row * 2.9, 1.7, 1.7), 0.4, 0.4);
    p.drawRoundedRect(QRectF(7.5, 14.2, 9, 1.8), 0.6, 0.6);
}

// Circle and head share the 1.6 width; the shoulder curve ends at x 5.8 and 18.2, where it meets
// the circle's stroke.
void drawPersonCircle(QPainter& p, const QColor& c)
{
    drawCircleOutline(p, c, 1.6);
    p.setPen(outlinePen(c, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(12, 9.8), 3.4, 3.4);
    // The shoulders, cut by the circle.
    QPainterPath shoulders;
    shoulders.moveTo(5.8, 18.6);
    shoulders.cubicTo(7.5, 15.6, 9.6, 14.8, 12, 14.8);
    shoulders.cubicTo(14.4, 14.8, 16.5, 15.6, 18.2, 18.6);
    p.drawPath(shoulders);
}

void drawChartBar(QPainter& p, const QColor& c)
{
    p.setPen(outlinePen(c, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(3.5, 13, 4, 8), 1, 1);
    p.drawRoundedRect(QRectF(10, 8, 4, 13), 1, 1);
    p.drawRoundedRect(QRectF(16.5, 3, 4, 18), 1, 1);
}

void drawOpenBook(QPainter& p, const QColor& c)
{
    p.setPen(outlinePen(c, 1.6));
    p.setBrush(Qt::NoBrush);
    QPainterPath book;
    book.moveTo(12, 6.5);
    book.cubicTo(9.5, 4.8, 6, 4.5, 2.5, 5.2);
    book.lineTo(2.5, 19);
    book.cubicTo(6, 18.3, 9.5, 18.6, 12, 20.2);
    book.cubicTo(14.5, 18.6, 18, 18.3, 21.5, 19);
    book.lineTo(21.5, 5.2);
    book.cubicTo(18, 4.5, 14.5, 4.8, 12, 6.5);
    book.lineTo(12, 20.2);
    p.drawPath(book);
}

// Walks 32 points round the centre, 11.25° apart; in each group of four the first two lie on the
// outer radius 9.6 and the next two on 7.4, so each tooth is a flat top between two outer points.
// The −5.6° shift centres the first tooth on 0°, its points at −5.6° and 5.65°.
void drawGear(QPainter& p, const QColor& c)
{
    // Eight teeth around a ring, with a hole in the middle.
    QPainterPath gear;
    constexpr int teeth = 8;
    constexpr qreal outer = 9.6, inner = 7.4;
    for (int i = 0; i < teeth * 4; ++i) {
        const qreal angle = (i * 360.0 / (teeth * 4) - 5.6) * M_PI / 180.0;
        const qreal r = (i % 4 == 0 || i % 4 == 1) ? outer : inner;
        const QPointF point(12 + r * std::cos(angle), 12 + r * std::sin(angle));
        if (i == 0)
            gear.moveTo(point);
        else
            gear.lineTo(point);
    }
    gear.closeSubpath();
    p.setPen(outlinePen(c, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(gear);
    p.drawEllipse(QPointF(12, 12), 3.1, 3.1);
}

// A shield with a lock cut out: the body united with the shackle, an arch stroked 1.5 wide with
// flat caps that rises at x 10.1, bends over the top of a circle centred at (12, 9.4) and comes
// down at x 13.9. The shackle's ends reach y 11, inside the body from 10.8, so the union has no
// seam.
void drawLockShield(QPainter& p, const QColor& c)
{
    QPainterPath shield;
    shield.moveTo(12, 2);
    shield.cubicTo(14.8, 3.6, 17.6, 4.4, 20.5, 4.6);
    shield.cubicTo(20.8, 12.8, 18, 18.6, 12, 22);
    shield.cubicTo(6, 18.6, 3.2, 12.8, 3.5, 4.6);
    shield.cubicTo(6.4, 4.4, 9.2, 3.6, 12, 2);
    shield.closeSubpath();
    QPainterPath lock;
    lock.addRoundedRect(QRectF(8.6, 10.8, 6.8, 5.6), 1, 1);
    QPainterPathStroker stroker;
    stroker.setWidth(1.5);
    stroker.setCapStyle(Qt::FlatCap);
    QPainterPath shackle;
    shackle.moveTo(10.1, 11);
    shackle.lineTo(10.1, 9.4);
    shackle.arcTo(QRectF(10.1, 7.5, 3.8, 3.8), 180, -180);
    shackle.lineTo(13.9, 11);
    lock = lock.united(stroker.createStroke(shackle));
    drawPunched(p, c, shield, lock);
}

void drawOpeningQuote(QPainter& p, const QColor& c)
{
    // Two filled marks, each a disc with a tail rising to the upper right.
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // One mark at x 5 and one at 14, 9 units apart; disc and tail are united so each fills as one
    // shape.
    for (qreal x : {5.0, 14.0}) {
        QPainterPath mark;
        mark.addEllipse(QPointF(x + 2.6, 14.2), 3.2, 3.2);
        QPainterPath tail;
        tail.moveTo(x - 0.6, 14.2);
        tail.cubicTo(x - 0.6, 10, x + 1.8, 7, x + 5.2, 5.8);
        tail.lineTo(x + 5.6, 7.4);
        tail.cubicTo(x + 3.4, 8.6, x + 2.4, 10.4, x + 2.4, 12.4);
        tail.closeSubpath();
        p.drawPath(mark.united(tail));
    }
}

void drawClosedBook(QPainter& p, const QColor& c)
{
    p.setPen(outlinePen(c, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(4.5, 2.5, 15, 19), 2, 2);
    p.drawLine(QPointF(8, 2.5), QPointF(8, 21.5));
    p.drawLine(QPointF(11, 7.5), QPointF(16.5, 7.5));
    p.drawLine(QPointF(11, 10.5), QPointF(16.5, 10.5));
}

// Two 2.4-wide diagonals across the square from (6, 6) to (18, 18).
void drawXmark(QPainter& p, const QColor& c)
{
    p.setPen(outlinePen(c, 2.4));
    p.drawLine(QPointF(6, 6), QPointF(18, 18));
    p.drawLine(QPointF(18, 6), QPointF(6, 18));
}

// A four-pointed star (a sparkle) centred at c with arms of length r.
QPainterPath sparkle(QPointF c, qreal r)
{
    // The quadratic control points sit only 0.3 × w off the centre, pulling each side in so the
    // arms are concave: r 4.2 gives w 1.176 and control points about 0.35 off the centre on each
    // axis.
    const qreal w = r * 0.28;
    QPainterPath s;
    s.moveTo(c.x(), c.y() - r);
    s.quadTo(c.x() + w * 0.3, c.y() - w * 0.3, c.x() + r, c.y());
    s.quadTo(c.x() + w * 0.3, c.y() + w * 0.3, c.x(), c.y() + r);
    s.quadTo(c.x() - w * 0.3, c.y() + w * 0.3, c.x() - r, c.y());
    s.quadTo(c.x() - w * 0.3, c.y() - w * 0.3, c.x(), c.y() - r);
    s.closeSubpath();
    return s;
}

// A speech bubble: a rounded body with a tail at the lower left (or right when mirrored).
QPainterPath bubble(const QRectF& body, bool tailRight = false)
{
    QPainterPath b;
    // Corner radius is 32% of the body's height. The tail's base lies 28% of the width in from the
    // chosen side and 1.5 above the bottom, inside the body, so the union has no seam; dir mirrors
    // it. For (2.5, 3, 19 × 15) with the tail left: radius 4.8, base from 5.22 to 10.02 at y 16.5,
    // tip at (11.22, 21.6).
    b.addRoundedRect(body, body.height() * 0.32, body.height() * 0.32);
    QPainterPath tail;
    const qreal x = tailRight ? body.right() - body.width() * 0.28 : body.left() + body.width() * 0.28;
    const qreal dir = tailRight ? 1 : -1;
    tail.moveTo(x - dir * 2.2, body.bottom() - 1.5);
    tail.lineTo(x + dir * 2.6, body.bottom() - 1.5);
    tail.lineTo(x - dir * 3.4, body.bottom() + 3.6);
    tail.closeSubpath();
    return b.united(tail);
}

// Turns the check's centre line into a filled outline of the given width, round at the ends and
// the bend, so it can be punched from a disc or filled and transformed.
QPainterPath checkGlyph(qreal width)
{
    QPainterPath check;
    check.moveTo(7.2, 12.4);
    check.lineTo(10.6, 15.8);
    check.lineTo(16.8, 8.6);
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(check);
}

// A page with a folded corner, as an outline path.
QPainterPath documentOutline(const QRectF& r)
{
    // The cut corner takes 32% of the width along each edge, the others are rounded by 1.5: for
    // (3.5, 2, 14 × 19) the cut runs from (13.02, 2) to (17.5, 6.48).
    const qreal fold = r.width() * 0.32;
    QPainterPath d;
    d.moveTo(r.left(), r.top() + 1.5);
    d.quadTo(r.left(), r.top(), r.left() + 1.5, r.top());
    d.lineTo(r.right() - fold, r.top());
    d.lineTo(r.right(), r.top() + fold);
    d.lineTo(r.right(), r.bottom() - 1.5);
    d.quadTo(r.right(), r.bottom(), r.right() - 1.5, r.bottom());
    d.lineTo(r.left() + 1.5, r.bottom());
    d.quadTo(r.left(), r.bottom(), r.left(), r.bottom() - 1.5);
    d.closeSubpath();
    return d;
}

// The chat window's symbols that nothing else draws.
void drawChatSymbol(QPainter& p, const QString& symbol, const QColor& c)
{
    // Reached only after every name in drawDesign() has missed; a name matching none of these
    // draws nothing.
    if (symbol == "xmark.circle.fill") {
        QPainterPath disc;
        disc.addEllipse(QRectF(2, 2, 20, 20));
        QPainterPath cross;
        cross.moveTo(7.8, 7.8);
        cross.lineTo(16.2, 16.2);
        cross.moveTo(16.2, 7.8);
        cross.lineTo(7.8, 16.2);
        QPainterPathStroker stroker;
        stroker.setWidth(2.3);
        stroker.setCapStyle(Qt::RoundCap);
        // The cross, stroked 2.3 wide with round caps, becomes a hole in the disc.
        drawPunched(p, c, disc, stroker.createStroke(cross));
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
        p.setPen(outlinePen(c, 2.6));
        p.drawLine(QPointF(12, 4.5), QPointF(12, 19.5));
        p.drawLine(QPointF(4.5, 12), QPointF(19.5, 12));
    } else if (symbol == "bubble.left.and.bubble.right") {
        // The outlined pair: the back bubble's line stops short of the front one.
        const QPainterPath back = bubble(QRectF(8.5, 3, 14, 10.5), true);
        const QPainterPath front = bubble(QRectF(1.5, 8.5, 14, 10.5));
        QPainterPathStroker line;
        line.setWidth(1.7);
        line.setJoinStyle(Qt::RoundJoin);
        // The back outline loses everything inside the front bubble and within 2.1 of its edge; as
        // the front line reaches 0.85 outside that edge, about 1.25 of clear gap remains between
        // them.
        QPainterPathStroker gap;
        gap.setWidth(4.2);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawPath(line.createStroke(back).subtracted(front.united(gap.createStroke(front))));
        p.drawPath(line.createStroke(front));
    }
}

// Compares the name with each drawing in turn and passes anything unmatched on to
// drawChatSymbol(); each branch sets the pen and brush its shapes need.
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
        // Translate then scale: the mic's design square shrinks to 12 units with its corner at
        // (12.5, 10.5), so its drawing, which reaches (18.5, 21.3), ends near (21.75, 21.15).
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
        // The 2-wide stroke's outer half grows the triangle by 1 unit all round, and its round
        // joins become the corners; the glyph is punched from this larger shape.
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
        // The torso ellipse reaches y 24.5; cutting it to a circle of radius 8.5 stops it 1.5
        // inside the disc's rim, leaving a ring of disc around it.
        clip.addEllipse(QRectF(3.5, 3.5, 17, 17));
        person = person.united(body.intersected(clip));
        drawPunched(p, c, disc, person);
    } else if (symbol == "house") {
        drawHouse(p, c);
    } else if (symbol == "keyboard") {
        drawKeyboard(p, c);
    } else if (symbol == "person.crop.circle") {
        drawPersonCircle(p, c);
    } else if (symbol == "chart.bar") {
        drawChartBar(p, c);
    } else if (symbol == "book") {
        drawOpenBook(p, c);
    } else if (symbol == "gearshape") {
        drawGear(p, c);
    } else if (symbol == "lock.shield.fill") {
        drawLockShield(p, c);
    } else if (symbol == "quote.opening") {
        drawOpeningQuote(p, c);
    } else if (symbol == "text.book.closed") {
        drawClosedBook(p, c);
    } else if (symbol == "xmark") {
        drawXmark(p, c);
    } else if (symbol == "arrow.down.circle.fill") {
        QPainterPath disc;
        disc.addEllipse(QRectF(2, 2, 20, 20));
        QPainterPath arrow;
        arrow.moveTo(12, 6.5);
        arrow.lineTo(12, 16.5);
        arrow.moveTo(7.8, 12.6);
        arrow.lineTo(12, 16.8);
        arrow.lineTo(16.2, 12.6);
        QPainterPathStroker stroker;
        stroker.setWidth(2.4);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        drawPunched(p, c, disc, stroker.createStroke(arrow));
    } else if (symbol == "doc.text.magnifyingglass") {
        QPainterPath page = documentOutline(QRectF(3.5, 2, 14, 19));
        page.moveTo(6.5, 9);
        page.lineTo(12.5, 9);
        page.moveTo(6.5, 12);
        page.lineTo(10, 12);
        QPainterPathStroker stroker;
        stroker.setWidth(1.6);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        // The glass sits over the page's lower right corner, with a little room around it.
        QPainterPath room;
        // The lens ring reaches 3.6 + 0.9 = 4.5 from its centre; clearing 5.6 around it leaves
        // about 1.1 between the page's strokes and the glass.
        room.addEllipse(QPointF(15, 15.5), 5.6, 5.6);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawPath(stroker.createStroke(page).subtracted(room));
        p.setPen(outlinePen(c, 1.8));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(15, 15.5), 3.6, 3.6);
        p.drawLine(QPointF(17.7, 18.2), QPointF(21, 21.5));
    } else if (symbol == "clock.arrow.circlepath") {
        p.setPen(outlinePen(c, 1.7));
        p.setBrush(Qt::NoBrush);
        // The circling arrow: most of a circle, its head at the upper left.
        p.drawArc(QRectF(3, 3, 18, 18), 150 * 16, -300 * 16);
        QPainterPath head;
        head.moveTo(2.2, 7.2);
        head.lineTo(4.6, 10.6);
        head.lineTo(8.2, 8.4);
        p.drawPath(head);
        // The hands.
        p.drawLine(QPointF(12, 7.5), QPointF(12, 12));
        p.drawLine(QPointF(12, 12), QPointF(15, 14));
    } else if (symbol == "globe") {
        p.setPen(outlinePen(c, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(2.75, 2.75, 18.5, 18.5));
        // The narrow ellipse is a meridian; the lines are the central meridian, the equator and
        // two parallels at y 7.5 and 16.5.
        p.drawEllipse(QRectF(8, 2.75, 8, 18.5));
        p.drawLine(QPointF(12, 2.75), QPointF(12, 21.25));
        p.drawLine(QPointF(2.75, 12), QPointF(21.25, 12));
        p.drawLine(QPointF(4.4, 7.5), QPointF(19.6, 7.5));
        p.drawLine(QPointF(4.4, 16.5), QPointF(19.6, 16.5));
    } else if (symbol == "wand.and.stars") {
        p.setPen(outlinePen(c, 2.4));
        p.drawLine(QPointF(3.5, 20.5), QPointF(14.5, 9.5));
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        // The largest sparkle sits at the wand's upper end, the two smaller ones on either side of
        // it.
        p.drawPath(sparkle(QPointF(17.5, 6.5), 4.2));
        p.drawPath(sparkle(QPointF(8.5, 5), 2.6));
        p.drawPath(sparkle(QPointF(19.5, 15.5), 2.4));
    } else if (symbol == "sparkles") {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawPath(sparkle(QPointF(10, 13.5), 7.5));
        p.drawPath(sparkle(QPointF(18.5, 5.5), 3.5));
        p.drawPath(sparkle(QPointF(19, 18.5), 2.5));
    } else if (symbol == "play.circle") {
        drawCircleOutline(p, c, 1.7);
        QPainterPath tri;
        tri.moveTo(9.8, 7.6);
        tri.lineTo(16.6, 12);
        tri.lineTo(9.8, 16.4);
        tri.closeSubpath();
        // Stroking the filled triangle with a 1.2 round-joined pen rounds its corners and grows it
        // by 0.6.
        p.setPen(outlinePen(c, 1.2));
        p.setBrush(c);
        p.drawPath(tri);
    } else if (symbol == "arrow.up.right") {
        p.setPen(outlinePen(c, 2.2));
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(5.5, 18.5), QPointF(18, 6));
        QPainterPath head;
        head.moveTo(8.5, 5.5);
        head.lineTo(18.5, 5.5);
        head.lineTo(18.5, 15.5);
        p.drawPath(head);
    } else if (symbol == "rectangle.portrait.and.arrow.right") {
        p.setPen(outlinePen(c, 1.7));
        p.setBrush(Qt::NoBrush);
        // The door, open on its right side where the arrow leaves.
        QPainterPath door;
        // The outline leaves its right side open from y 7.5 to 16.5, around the arrow at y 12.
        door.moveTo(13, 7.5);
        door.lineTo(13, 4);
        door.quadTo(13, 2.5, 11.5, 2.5);
        door.lineTo(4.5, 2.5);
        door.quadTo(3, 2.5, 3, 4);
        door.lineTo(3, 20);
        door.quadTo(3, 21.5, 4.5, 21.5);
        door.lineTo(11.5, 21.5);
        door.quadTo(13, 21.5, 13, 20);
        door.lineTo(13, 16.5);
        p.drawPath(door);
        p.drawLine(QPointF(8.5, 12), QPointF(21, 12));
        QPainterPath head;
        head.moveTo(17.5, 8.5);
        head.lineTo(21, 12);
        head.lineTo(17.5, 15.5);
        p.drawPath(head);
    } else if (symbol == "checkmark.circle.fill") {
        QPainterPath disc;
        disc.addEllipse(QRectF(2, 2, 20, 20));
        drawPunched(p, c, disc, checkGlyph(2.4));
    } else if (symbol == "tray") {
        p.setPen(outlinePen(c, 1.7));
        p.setBrush(Qt::NoBrush);
        QPainterPath tray;
        tray.moveTo(2.5, 13.5);
        tray.lineTo(5.5, 5);
        tray.lineTo(18.5, 5);
        tray.lineTo(21.5, 13.5);
        tray.lineTo(21.5, 18.5);
        tray.quadTo(21.5, 20, 20, 20);
        tray.lineTo(4, 20);
        tray.quadTo(2.5, 20, 2.5, 18.5);
        tray.closeSubpath();
        p.drawPath(tray);
        QPainterPath notch;
        // Retraces the body's line at y 13.5 with a dip to y 16.2 between x 8 and 16 for the
        // opening.
        notch.moveTo(2.5, 13.5);
        notch.lineTo(8, 13.5);
        notch.quadTo(8.5, 16.2, 12, 16.2);
        notch.quadTo(15.5, 16.2, 16, 13.5);
        notch.lineTo(21.5, 13.5);
        p.drawPath(notch);
    } else if (symbol == "character.bubble") {
        p.setPen(outlinePen(c, 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawPath(bubble(QRectF(2.5, 3, 19, 15)));
        // The character: an "A".
        QPainterPath a;
        a.moveTo(8.4, 14.5);
        a.lineTo(12, 6.5);
        a.lineTo(15.6, 14.5);
        a.moveTo(9.8, 11.5);
        a.lineTo(14.2, 11.5);
        p.drawPath(a);
    } else if (symbol == "bubble.left.and.bubble.right.fill") {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        const QPainterPath back = bubble(QRectF(8.5, 3, 14, 10.5), true);
        const QPainterPath front = bubble(QRectF(1.5, 8.5, 14, 10.5));
        // A gap between the two bubbles, as the symbol has.
        QPainterPathStroker outline;
        outline.setWidth(2.4);
        // The back bubble loses the front one plus a band 1.2 wide around its edge, which becomes
        // the gap; the front is painted whole.
        p.drawPath(back.subtracted(front.united(outline.createStroke(front))));
        p.drawPath(front);
    } else if (symbol == "circle") {
        drawCircleOutline(p, c, 1.7);
    } else if (symbol == "text.bubble") {
        p.setPen(outlinePen(c, 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawPath(bubble(QRectF(2.5, 3, 19, 15)));
        p.drawLine(QPointF(7, 8.2), QPointF(17, 8.2));
        p.drawLine(QPointF(7, 11), QPointF(17, 11));
        p.drawLine(QPointF(7, 13.8), QPointF(13, 13.8));
    } else if (symbol == "checkmark") {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        // Mapping applies the steps last to first: a point moves by (−12, −12.2), is scaled 1.45
        // and moves back by (12, 12), so the check grows about (12, 12.2) and lands 0.2 higher;
        // its start (7.2, 12.4) goes to about (5.04, 12.29).
        QTransform grow;
        grow.translate(12, 12);
        grow.scale(1.45, 1.45);
        grow.translate(-12, -12.2);
        p.drawPath(grow.map(checkGlyph(1.8)));
    } else if (symbol == "doc.on.doc") {
        p.setPen(outlinePen(c, 1.6));
        p.setBrush(Qt::NoBrush);
        QPainterPath back;
        // Only the back page's visible edge is drawn: it starts 1 above the front page's top at x
        // 6.5 and ends on its right edge at x 17.5.
        back.moveTo(6.5, 5.5);
        back.lineTo(6.5, 4);
        back.quadTo(6.5, 2.5, 8, 2.5);
        back.lineTo(18.5, 2.5);
        back.quadTo(20, 2.5, 20, 4);
        back.lineTo(20, 15.5);
        back.quadTo(20, 17, 18.5, 17);
        back.lineTo(17.5, 17);
        p.drawPath(back);
        p.drawRoundedRect(QRectF(4, 6.5, 13.5, 15), 1.5, 1.5);
    } else if (symbol == "arrow.right") {
        p.setPen(outlinePen(c, 2.2));
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(4, 12), QPointF(19.5, 12));
        QPainterPath head;
        head.moveTo(13, 5.5);
        head.lineTo(19.5, 12);
        head.lineTo(13, 18.5);
        p.drawPath(head);
    } else {
        drawChatSymbol(p, symbol, c);
    }
}

// Whether the current icon theme has an icon of that name. Finding out searches the theme's
// folders, too slow for every repaint: the answer is kept until the theme changes.
bool themeHasIcon(const QString& name)
{
    static QString theme;
    static QHash<QString, bool> known;
    // The key joins the theme and its fallback, so a change of either empties the remembered
    // answers before the next lookup.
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
    // The largest square centred in rect: for (0, 0, 30 × 20) it is (5, 0, 20 × 20).
    const qreal side = qMin(rect.width(), rect.height());
    return QRectF(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
}

} // namespace

QString SymbolImage::themeName(const QString& symbol)
{
    // Empty both for drawn symbols and for names not in the table.
    return table().value(symbol);
}

bool SymbolImage::isKnown(const QString& symbol)
{
    // True for every name in the table, themed or drawn; a name outside it paints nothing through
    // paint().
    return table().contains(symbol);
}

void SymbolImage::paintDrawn(QPainter& painter, const QRectF& rect, const QString& symbol,
                             const QColor& color)
{
    // Maps the 24-unit design square onto the fitted square, so a side of 16 scales by 2/3; the
    // save and restore keep the drawings' pen, brush and transform changes inside this call.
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
    if (!name.isEmpty() && themeHasIcon(name)) {
        const QRectF square = squareIn(rect);
        // At least 1, so a tiny target still gets a valid pixmap.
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
    // Pixel side, at least 1: size 16 at ratio 1.5 gives 24.
    const int px = qMax(1, qRound(size * devicePixelRatio));
    // Looking a theme icon up and tinting it is too slow for every repaint: the result is kept,
    // by symbol, size, colour and theme.
    const QString key = QStringLiteral("talvori-symbol/%1/%2/%3/%4/%5")
                            .arg(symbol)
                            .arg(px)
                            .arg(color.rgba(), 0, 16)
                            .arg(devicePixelRatio)
                            .arg(QIcon::themeName() + QLatin1Char('/') + QIcon::fallbackThemeName());
    QPixmap out;
    // A hit returns the stored pixmap; an entry the cache has dropped is simply made again below.
    if (QPixmapCache::find(key, &out))
        return out;
    out = QPixmap(px, px);
    out.fill(Qt::transparent);
    const QString name = themeName(symbol);
    // Checked again here because pixmap() may be called directly for a symbol the theme lacks,
    // which then takes the drawing.
    const QIcon themed = name.isEmpty() || !themeHasIcon(name) ? QIcon() : QIcon::fromTheme(name);
    QPainter p(&out);
    if (!themed.isNull()) {
        // Theme symbols are one-colour shapes: keep their alpha, take our colour.
        p.drawPixmap(0, 0, themed.pixmap(QSize(px, px)));
        // SourceIn keeps the colour only where the icon has alpha, at the icon's alpha.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(out.rect(), color);
    } else {
        // Drawn at one unit per pixel on the px square, before the ratio is set, so the drawing
        // fills the whole pixmap.
        paintDrawn(p, QRectF(0, 0, px, px), symbol, color);
    }
    p.end();
    // Set after painting so the painter worked in device pixels; the pixmap then shows at size
    // units across with full resolution.
    out.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, out);
    return out;
}
