/*
 * A 24 px square button that paints itself: a rounded translucent white square that grows more
 * opaque while held down, with a symbol drawn over it.
 */
#include "panel/ChevronButton.h"

#include "foundation/L10n.h"
#include "ui/SymbolImage.h"
#include "ui/UiStyle.h"

#include <QPainter>

ChevronButton::ChevronButton(const QString& symbol, QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol)
{
    setFixedSize(24, 24);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    // Painted as an icon with no text, so this name is all that describes it.
    setAccessibleName(loc(QStringLiteral("Collapse")));
}

void ChevronButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(UiStyle::white(isDown() ? 0.25 : 0.15));
    p.drawRoundedRect(QRectF(rect()), 7, 7);
    // The 10 px symbol sits inset by 7 px on each side, centred in the 24 px square (7 + 10 + 7).
    SymbolImage::paint(p, QRectF(7, 7, 10, 10), m_symbol, UiStyle::white(0.7));
}
