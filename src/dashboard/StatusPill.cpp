/*
 * A fixed-size capsule that paints its border, dot and text itself. setText refreshes the size
 * hint and repaints only when the text changes, while setDotColor only repaints.
 */
#include "dashboard/StatusPill.h"

#include "foundation/Theme.h"
#include "ui/UiStyle.h"

#include <QPainter>

namespace {
constexpr int kDot = 6;
constexpr int kSpacing = 6;
constexpr int kPadX = 10;
constexpr int kPadY = 5;
} // namespace

StatusPill::StatusPill(const QString& text, const QColor& dotColor, QWidget* parent)
    : QWidget(parent), m_text(text), m_dotColor(dotColor)
{
    setFont(UiStyle::systemFont(11));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StatusPill::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

void StatusPill::setDotColor(const QColor& color)
{
    m_dotColor = color;
    update();
}

QSize StatusPill::sizeHint() const
{
    const QFontMetrics fm(font());
    // The gap after the dot counts only when there is text, so an empty pill is padding plus dot:
    // 20 + 6 = 26 px wide.
    const int textWidth = m_text.isEmpty() ? 0 : fm.horizontalAdvance(m_text) + kSpacing;
    // The height takes the larger of the dot and the line height, plus padding above and below.
    return {kPadX * 2 + kDot + textWidth, qMax(kDot, fm.height()) + kPadY * 2};
}

void StatusPill::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so the 1 px border falls on whole pixels; a radius of half the height
    // rounds the ends fully.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(Theme::border(), 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);

    const qreal midY = rect().height() / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(m_dotColor);
    p.drawEllipse(QRectF(kPadX, midY - kDot / 2.0, kDot, kDot));

    if (!m_text.isEmpty()) {
        p.setPen(Theme::textSecondary());
        p.setFont(font());
        const QRect textRect(kPadX + kDot + kSpacing, 0, width() - kPadX * 2 - kDot - kSpacing, height());
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_text);
    }
}
