#include "dashboard/ShortcutChip.h"

#include "foundation/Theme.h"
#include "ui/UiStyle.h"

#include <QPainter>
#include <QPainterPath>

ShortcutChip::ShortcutChip(const QString& keys, QWidget* parent)
    : PlainTextLabel(keys, UiStyle::systemFont(11, QFont::Medium, /*monospaced=*/true), Theme::textPrimary(),
                     parent)
{
    setContentsMargins(8, 3, 8, 3);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ShortcutChip::paintEvent(QPaintEvent* event)
{
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        p.fillPath(shape, Theme::cardBgAlt());
        p.setPen(QPen(Theme::border(), 1));
        p.drawPath(shape);
    }
    PlainTextLabel::paintEvent(event);
}
