/*
 * A button that paints its own text centred in a rounded box. setRecording switches the box to an
 * accent fill and outline, repainting only on a change, and sizeHint follows the text plus fixed
 * padding.
 */
#include "dashboard/ShortcutKeyCap.h"

#include "foundation/Theme.h"
#include "ui/RoundedBox.h"
#include "ui/UiStyle.h"

#include <QPainter>

namespace {
constexpr int kPadX = 8;
constexpr int kPadY = 4;
constexpr qreal kRadius = 4;
} // namespace

ShortcutKeyCap::ShortcutKeyCap(QWidget* parent) : QAbstractButton(parent)
{
    setFont(UiStyle::systemFont(11, QFont::Medium, /*monospaced=*/true));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ShortcutKeyCap::setRecording(bool recording)
{
    if (recording == m_recording)
        return;
    m_recording = recording;
    update();
}

QSize ShortcutKeyCap::sizeHint() const
{
    const QFontMetrics fm(font());
    // Example: text 60 px wide on a 14 px line gives 60 + 16 = 76 by 14 + 8 = 22.
    return {fm.horizontalAdvance(text()) + kPadX * 2, fm.height() + kPadY * 2};
}

void ShortcutKeyCap::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintRoundedBox(p, rect(), kRadius, m_recording ? UiStyle::accent(0.2) : Theme::bg(),
                    m_recording ? UiStyle::accent() : Theme::border());
    // The ring is left out during a capture, where the accent outline already marks the cap.
    if (hasFocus() && !m_recording) {
        // The focus ring runs just inside the outline.
        p.setPen(QPen(UiStyle::accent(0.6), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), kRadius - 1, kRadius - 1);
    }
    p.setPen(Theme::textPrimary());
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}
