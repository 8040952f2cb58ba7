#pragma once

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QPalette>
#include <QString>

// Fonts and standard colours of every window (the kit's style). Sizes are device-independent
// pixels, as the layouts are.
namespace UiStyle {

inline QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal, bool monospaced = false)
{
    QFont f = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QApplication::font();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

inline QColor white(qreal opacity = 1.0)
{
    QColor c(255, 255, 255);
    c.setAlphaF(float(opacity));
    return c;
}

inline QColor black(qreal opacity = 1.0)
{
    QColor c(0, 0, 0);
    c.setAlphaF(float(opacity));
    return c;
}

// A colour at another opacity (0 to 1), its hue kept.
inline QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

inline QColor orange()
{
    return QColor(255, 159, 10);
}
inline QColor red()
{
    return QColor(255, 69, 58);
}
inline QColor yellow()
{
    return QColor(255, 214, 10);
}

// The platform's accent colour: the palette's highlight.
inline QColor accent(qreal opacity = 1.0)
{
    QColor c = QApplication::palette().color(QPalette::Active, QPalette::Highlight);
    c.setAlphaF(float(opacity));
    return c;
}

// Primary and secondary text of the light menu-bar window.
inline QColor primaryText()
{
    return QApplication::palette().color(QPalette::Active, QPalette::WindowText);
}
inline QColor secondaryText(qreal opacity = 1.0)
{
    QColor c = QApplication::palette().color(QPalette::Active, QPalette::PlaceholderText);
    c.setAlphaF(float(opacity) * c.alphaF());
    return c;
}

// A colour as a style sheet writes it.
inline QString rgba(const QColor& c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

} // namespace UiStyle
