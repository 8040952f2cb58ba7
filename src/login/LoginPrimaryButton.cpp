/*
 * Paints the login forms' primary button itself: a rounded rectangle filled by state (disabled,
 * pressed or normal) with its text centred in white.
 */
#include "login/LoginPrimaryButton.h"

#include "foundation/Theme.h"
#include "login/LoginStyle.h"

#include <QPainter>
#include <QPainterPath>

LoginPrimaryButton::LoginPrimaryButton(QWidget* parent) : QAbstractButton(parent)
{
    setFont(LoginStyle::systemFont(14, QFont::Medium));
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize LoginPrimaryButton::sizeHint() const
{
    // Nine pixels of padding above and below the font's line height.
    return {120, fontMetrics().height() + 18};
}

void LoginPrimaryButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A disabled button is also faded to 70% opacity, its text included.
    p.setOpacity(isEnabled() ? 1.0 : 0.7);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    p.fillPath(shape, !isEnabled() ? Theme::textTertiary()
                      : isDown()   ? Theme::inkHover()
                                   : Theme::inkBlack());
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignCenter, text());
}
