/*
 * Turns the three colours from fill() into one style sheet, so the painted button and fill()
 * always agree. apply sets that sheet and a pointing-hand cursor on the button.
 */
#include "dashboard/InkButtonStyle.h"

#include "foundation/Theme.h"

#include <QPushButton>

namespace {
QString css(const QColor& color)
{
    return color.name(QColor::HexRgb);
}
} // namespace

QColor InkButtonStyle::fill(bool enabled, bool pressed)
{
    // Disabled ignores pressed: fill(false, true) and fill(false, false) give the same grey.
    if (!enabled)
        return Theme::textTertiary();
    return pressed ? Theme::inkHover() : Theme::inkBlack();
}

void InkButtonStyle::apply(QPushButton* button)
{
    // The disabled rule comes last so it wins over the pressed one.
    button->setStyleSheet(QStringLiteral("QPushButton { color: white; border: none; border-radius: 8px;"
                                         " padding: 8px 14px; background: %1; }"
                                         "QPushButton:pressed { background: %2; }"
                                         "QPushButton:disabled { background: %3; color: white; }")
                              .arg(css(fill(true, false)), css(fill(true, true)), css(fill(false, true))));
    button->setCursor(Qt::PointingHandCursor);
}
