/*
 * A PlainTextLabel with fixed padding and a fixed size that paints a rounded box under its text.
 */
#include "dashboard/ShortcutChip.h"

#include "foundation/Theme.h"
#include "ui/RoundedBox.h"
#include "ui/UiStyle.h"

#include <QPainter>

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
        // The painter is scoped so it ends before the base class paints the text with a painter of
        // its own on the same widget.
        QPainter p(this);
        paintRoundedBox(p, rect(), 5, Theme::cardBgAlt(), Theme::border());
    }
    PlainTextLabel::paintEvent(event);
}
