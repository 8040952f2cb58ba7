/*
 * A text-only button that paints its label centred in a chosen colour. setColour repaints only on
 * a real change, and sizeHint is the text's advance plus 2 pixels, by the font's height.
 */
#include "login/LoginLinkButton.h"

#include "login/LoginStyle.h"

#include <QPainter>

LoginLinkButton::LoginLinkButton(QWidget* parent) : QAbstractButton(parent)
{
    setFont(LoginStyle::systemFont(11));
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

void LoginLinkButton::setColour(const QColor& colour)
{
    if (m_colour != colour) {
        m_colour = colour;
        update();
    }
}

QSize LoginLinkButton::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(text()) + 2, fontMetrics().height()};
}

void LoginLinkButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(m_colour);
    p.drawText(rect(), Qt::AlignCenter, text());
}
