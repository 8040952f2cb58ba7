/*
 * Paints a QPushButton itself as a rounded pill with a centred single-line label and sizes it from
 * the text width plus padding. paintEvent draws everything, so the style's own button look never
 * shows. The state passed to fill() decides the colour, and disabled wins over pressed.
 */
#include "wizard/BlackPillButton.h"

#include "ui/UiStyle.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kPaddingX = 18;
constexpr int kPaddingY = 10;
constexpr int kSmallPaddingX = 12;
constexpr int kSmallPaddingY = 4;
} // namespace

BlackPillButton::BlackPillButton(const QString& text, QWidget* parent, Size size)
    : QPushButton(text, parent), m_size(size)
{
    // 11 px for the small pill, 13 px for the regular one.
    setFont(UiStyle::systemFont(size == Size::small ? 11 : 13, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QColor BlackPillButton::fill(bool enabled, bool pressed)
{
    if (!enabled)
        return UiStyle::black(0.28);
    return UiStyle::black(pressed ? 0.82 : 1.0);
}

QColor BlackPillButton::labelColor(bool enabled)
{
    return UiStyle::white(enabled ? 1.0 : 0.7);
}

QSize BlackPillButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const bool small = m_size == Size::small;
    const int width = metrics.horizontalAdvance(text()) + 2 * (small ? kSmallPaddingX : kPaddingX);
    // A regular label 60 px wide gives a width of 60 + 2 × 18 = 96 and a height of max(34, font
    // height + 20).
    const int height = small ? qMax(smallMinimumHeight, metrics.height() + 2 * kSmallPaddingY)
                             : qMax(minimumHeight, metrics.height() + 2 * kPaddingY);
    return {width, height};
}

QSize BlackPillButton::minimumSizeHint() const
{
    // The minimum equals the hint, so a layout never squeezes the label.
    return sizeHint();
}

void BlackPillButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    QPainterPath pill;
    // The radius is capped at half the height, so a pill lower than 20 px gets fully round ends.
    const qreal radius = qMin(cornerRadius, height() / 2.0);
    pill.addRoundedRect(QRectF(rect()), radius, radius);
    p.fillPath(pill, fill(enabled, isDown()));
    p.setPen(labelColor(enabled));
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}
