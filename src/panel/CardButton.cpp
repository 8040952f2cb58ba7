/*
 * A flat button with a rounded fill and no border. Its colours go into a style sheet, and a
 * pressed state uses a more opaque copy of the fill.
 */
#include "panel/CardButton.h"

#include "ui/UiStyle.h"

CardButton::CardButton(const QString& objectName, const QString& title, const QFont& font, const QColor& text,
                       const QColor& fill, QWidget* parent)
    : QPushButton(title, parent)
{
    setObjectName(objectName);
    setFont(font);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(32);
    // The pressed fill adds 0.15 to the alpha, capped at 1. A fill at alpha 0.15 is pressed at
    // 0.30.
    const QColor pressed = UiStyle::withAlpha(fill, qMin(1.0f, fill.alphaF() + 0.15f));
    setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 8px;"
                                 " padding: 0 8px; }"
                                 "QPushButton:pressed { background: %3; }")
                      .arg(UiStyle::rgba(fill), UiStyle::rgba(text), UiStyle::rgba(pressed)));
}
