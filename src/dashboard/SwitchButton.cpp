/*
 * A checkable button painted as a fixed 34 by 20 track with a round knob, at the left when off and
 * at the right when checked. The track takes the palette's highlight colour when checked, and its
 * alpha is halved when the button is disabled.
 */
#include "dashboard/SwitchButton.h"

#include "foundation/Theme.h"
#include "ui/UiStyle.h"

#include <QPainter>

SwitchButton::SwitchButton(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    // A click leaves no focus ring behind; the keyboard still reaches it.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SwitchButton::sizeHint() const
{
    return {34, 20};
}

void SwitchButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The track stays 34 by 20 and centred however large the layout makes the widget.
    const QRectF track = QRectF(0, 0, 34, 20).translated((width() - 34) / 2.0, (height() - 20) / 2.0);
    QColor fill = isChecked() ? palette().color(QPalette::Highlight) : QColor(218, 218, 218);
    if (!isEnabled())
        fill = UiStyle::withAlpha(fill, 0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);

    // The knob is 16 px, leaving a 2 px margin on each side inside the 20 px track.
    const qreal knob = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    p.setPen(QPen(QColor(0, 0, 0, 30), 0.5));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (hasFocus()) {
        p.setPen(QPen(Theme::brandDark(), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(track.adjusted(-1.5, -1.5, 1.5, 1.5), track.height() / 2 + 1.5,
                          track.height() / 2 + 1.5);
    }
}
