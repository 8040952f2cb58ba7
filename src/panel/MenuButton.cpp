/*
 * Paints a command row by hand. A hover highlight is drawn first, then the title left-aligned and
 * the optional key hint right-aligned in the same padded rectangle. Enter and leave events switch
 * the highlight on and off.
 */
#include "panel/MenuButton.h"

#include "ui/UiStyle.h"

#include <QFontMetrics>
#include <QPainter>

namespace {
constexpr int kPadX = 12;
constexpr int kPadY = 6;
} // namespace

MenuButton::MenuButton(const QString& title, std::optional<QString> shortcut, QWidget* parent)
    : QAbstractButton(parent), m_shortcut(std::move(shortcut))
{
    setText(title);
    setAttribute(Qt::WA_Hover);
    // Rows never take keyboard focus.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

// The width is both paddings plus the title, plus a 16 px gap and the hint when there is one. For
// example, a 100 px title and a 40 px hint give 24 + 100 + 16 + 40 = 180. The height is the title
// line plus 12.
QSize MenuButton::sizeHint() const
{
    const QFontMetrics title(UiStyle::systemFont(13));
    const QFontMetrics hint(UiStyle::systemFont(11, QFont::Normal, true));
    int w = 2 * kPadX + title.horizontalAdvance(text());
    if (m_shortcut)
        w += 16 + hint.horizontalAdvance(*m_shortcut);
    return {w, 2 * kPadY + title.height()};
}

void MenuButton::enterEvent(QEnterEvent* e)
{
    m_isHovered = true;
    update();
    QAbstractButton::enterEvent(e);
}

void MenuButton::leaveEvent(QEvent* e)
{
    m_isHovered = false;
    update();
    QAbstractButton::leaveEvent(e);
}

void MenuButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (m_isHovered)
        p.fillRect(rect(), UiStyle::accent(0.1));
    const QRect inner = rect().adjusted(kPadX, kPadY, -kPadX, -kPadY);
    p.setPen(UiStyle::primaryText());
    p.setFont(UiStyle::systemFont(13));
    p.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    if (m_shortcut) {
        p.setPen(UiStyle::secondaryText());
        p.setFont(UiStyle::systemFont(11, QFont::Normal, true));
        p.drawText(inner, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, *m_shortcut);
    }
}
