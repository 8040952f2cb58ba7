/*
 * A self-painted button for one dashboard page: a highlight fill, a focus ring, the page's symbol
 * and its title, all sized from fixed constants. setSelected moves the Tab stop to the selected
 * row by swapping focus policies. Hover comes from enter and leave events, and Up and Down are
 * turned into stepRequested signals for whoever owns the rows.
 */
#include "dashboard/SidebarItem.h"

#include "foundation/Theme.h"
#include "ui/SymbolImage.h"
#include "ui/UiStyle.h"

#include <QKeyEvent>
#include <QPainter>

namespace {
constexpr int kPadX = 10;
constexpr int kPadY = 7;
constexpr int kIconFrame = 18;
constexpr int kSpacing = 10;
constexpr int kFontSize = 13;
constexpr qreal kRadius = 6;
} // namespace

SidebarItem::SidebarItem(DashboardPage page, QWidget* parent) : QAbstractButton(parent), m_page(page)
{
    setText(dashboardPageTitle(page));
    setCursor(Qt::PointingHandCursor);
    // Only the selected row is a Tab stop (setSelected); the others are reached with the arrows.
    setFocusPolicy(Qt::ClickFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A fixed prefix joined with the page's raw value gives each row its own object name.
    setObjectName(QStringLiteral("sidebar-") + rawValue(page));
}

void SidebarItem::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    setFocusPolicy(selected ? Qt::StrongFocus : Qt::ClickFocus);
    update();
}

QFont SidebarItem::titleFont() const
{
    return UiStyle::systemFont(kFontSize, m_selected ? QFont::DemiBold : QFont::Normal);
}

QSize SidebarItem::sizeHint() const
{
    // Measured with the bold font the selected row uses, so selecting a row never changes its
    // width. Example: a 50 px title gives 20 + 18 + 10 + 50 = 98 px.
    const QFontMetrics fm(UiStyle::systemFont(kFontSize, QFont::DemiBold));
    return {kPadX * 2 + kIconFrame + kSpacing + fm.horizontalAdvance(text()), fm.height() + kPadY * 2};
}

void SidebarItem::enterEvent(QEnterEvent* event)
{
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SidebarItem::leaveEvent(QEvent* event)
{
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SidebarItem::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Up:
        Q_EMIT stepRequested(-1);
        return;
    case Qt::Key_Down:
        Q_EMIT stepRequested(1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter with any modifier other than the keypad flag falls through to the base class
        // instead of clicking.
        if (event->modifiers() & ~Qt::KeypadModifier)
            break;
        click();
        return;
    default:
        break;
    }
    // Space clicks as on any button.
    QAbstractButton::keyPressEvent(event);
}

void SidebarItem::focusInEvent(QFocusEvent* event)
{
    QAbstractButton::focusInEvent(event);
    update();
}

void SidebarItem::focusOutEvent(QFocusEvent* event)
{
    QAbstractButton::focusOutEvent(event);
    update();
}

void SidebarItem::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = Qt::transparent;
    // Selection wins over hover, so a hovered selected row keeps the brand tint; with neither, the
    // fill stays transparent and nothing is drawn.
    if (m_selected)
        fill = UiStyle::withAlpha(Theme::brand(), 0.14);
    else if (m_hover)
        fill = UiStyle::withAlpha(Theme::border(), 0.5);
    if (fill.alpha() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
    }

    // The keyboard's row; a click needs no ring, as the row it lands on shows itself.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        p.setPen(QPen(Theme::brand(), 1.5));
        p.setBrush(Qt::NoBrush);
        // Inset by half the 1.5 px pen so the stroke stays inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), kRadius, kRadius);
    }

    const QColor iconColor = m_selected ? Theme::brandDark() : Theme::textSecondary();
    const QColor textColor = m_selected ? Theme::textPrimary() : Theme::textSecondary();
    // A symbol of a 13 px font is about as tall as the font's cap-to-descender box.
    const int iconSide = qRound(kFontSize * 1.15);
    const QRectF iconFrame(kPadX, 0, kIconFrame, height());
    // The icon square is centred in the 18 px frame column that starts at the left padding.
    const QRectF icon(iconFrame.center().x() - iconSide / 2.0, iconFrame.center().y() - iconSide / 2.0,
                      iconSide, iconSide);
    SymbolImage::paint(p, icon, dashboardPageSymbol(m_page), iconColor);

    p.setFont(titleFont());
    p.setPen(textColor);
    // The text column starts after padding, icon frame and spacing (38 px) and ends at the right
    // padding.
    const QRect textRect(kPadX + kIconFrame + kSpacing, 0, width() - (kPadX * 2 + kIconFrame + kSpacing),
                         height());
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}
