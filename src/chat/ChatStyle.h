#pragma once

#include "ui/RoundedBox.h"
#include "ui/UiStyle.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

// Fonts and colours of the chat window: white (or orange) at given opacities over a dark tint,
// whatever the desktop's colour scheme. Sizes are device-independent pixels, as the layouts are.
namespace ChatStyle {

// The panel's fonts and colours, which the chat window shares.
inline QFont font(int pixelSize, QFont::Weight weight = QFont::Normal, bool monospaced = false)
{
    return UiStyle::systemFont(pixelSize, weight, monospaced);
}
using UiStyle::black;
using UiStyle::white;

// A rounded panel of `fill` with a one-pixel `border` over the whole of `box`, drawn where `dirty`
// asks. Parts that lie wholly inside, away from the border and the corners, are filled as plain
// rectangles: the same pixels, without working out the rounded outline (which costs as much for
// a line of text as for the whole panel).
inline void paintRoundedPanel(QPainter& p, const QRect& box, qreal radius, const QColor& fill,
                              const QColor& border, const QRegion& dirty)
{
    const int corner = int(std::ceil(radius)) + 1;
    const QRect across = box.adjusted(1, corner, -1, -corner);
    const QRect down = box.adjusted(corner, 1, -corner, -1);
    const bool inside = std::all_of(dirty.begin(), dirty.end(),
                                    [&](const QRect& r) { return across.contains(r) || down.contains(r); });
    if (inside) {
        for (const QRect& r : dirty)
            p.fillRect(r, fill);
        return;
    }
    paintRoundedBox(p, QRectF(box), radius, fill, border);
}

inline QColor orange(qreal opacity = 1.0)
{
    return UiStyle::withAlpha(UiStyle::orange(), opacity);
}

// A scroll area (or text view) that draws nothing behind its content, with a thin scroll bar
// that suits the dark window. The style sheet is the scroll bar's own, so that no style sheet
// reaches the widgets inside (which would set their colours aside).
inline void makeTransparent(QAbstractScrollArea* area)
{
    area->setFrameShape(QFrame::NoFrame);
    area->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    QPalette pal = area->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Window, Qt::transparent);
    area->setPalette(pal);
    area->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }"
                       "QScrollBar::handle:vertical { background: rgba(255,255,255,56); border-radius: 2px; "
                       "min-height: 24px; }"
                       "QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }"
                       "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"));
}

} // namespace ChatStyle
