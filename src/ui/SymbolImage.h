#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

// The program's symbol images, named as the program names them ("mic.fill", "info.circle").
// Each name maps to a freedesktop icon-theme name; when the current icon theme has no such icon
// (or the name has no freedesktop counterpart) the symbol is drawn in code. Either way the image
// is one colour, the colour asked for.
class SymbolImage {
public:
    // The icon-theme name for a symbol, empty when there is none.
    static QString themeName(const QString& symbol);
    // True when the symbol is known (has a drawn form).
    static bool isKnown(const QString& symbol);

    // Paints the symbol centred in rect, as large as fits, in colour.
    static void paint(QPainter& painter, const QRectF& rect, const QString& symbol, const QColor& color);
    // The symbol at size x size device-independent pixels for a device pixel ratio.
    static QPixmap pixmap(const QString& symbol, int size, const QColor& color, qreal devicePixelRatio = 1.0);

    // The drawn form only, never the theme's (used by tests and where a fixed look matters).
    static void paintDrawn(QPainter& painter, const QRectF& rect, const QString& symbol, const QColor& color);
};
