#include "dashboard/ShortcutKeyCap.h"

#include "foundation/Theme.h"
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
    return {fm.horizontalAdvance(text()) + kPadX * 2, fm.height() + kPadY * 2};
}

void ShortcutKeyCap::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(m_recording ? UiStyle::accent() : Theme::border(), 1));
    p.setBrush(m_recording ? UiStyle::accent(0.2) : Theme::bg());
    p.drawRoundedRect(box, kRadius, kRadius);
    if (hasFocus() && !m_recording) {
        p.setPen(QPen(UiStyle::accent(0.6), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), kRadius - 1, kRadius - 1);
    }
    p.setPen(Theme::textPrimary());
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}
