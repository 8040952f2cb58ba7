#include "chat/ChatScrollBar.h"

#include <QEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <utility>

ChatScrollBar::ChatScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent)
{}

QRect ChatScrollBar::handleRect() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
}

QSize ChatScrollBar::sizeHint() const
{
    // The list asks for it on every layout pass, that is on every frame of a streaming reply, and
    // through a style sheet the style works it out anew each time from the sheet's rules (already
    // the bar's style option asks the sheet). What the sheet's rules can select on is the bar's
    // orientation and state.
    ensurePolished();
    const SizeKey key{isEnabled(),      underMouse(),  hasFocus(),       isSliderDown(),
                      isActiveWindow(), orientation(), layoutDirection()};
    if (!m_sizeHint || m_sizeHint->key != key)
        m_sizeHint = SizeHint{key, QScrollBar::sizeHint()};
    return m_sizeHint->size;
}

void ChatScrollBar::changeEvent(QEvent* e)
{
    switch (e->type()) {
    case QEvent::StyleChange:
    case QEvent::FontChange:
    case QEvent::LayoutDirectionChange:
        m_sizeHint.reset();
        break;
    default:
        break;
    }
    QScrollBar::changeEvent(e);
}

void ChatScrollBar::beginChanges()
{
    m_holding = true;
}

void ChatScrollBar::endChanges()
{
    m_holding = false;
    if (std::exchange(m_changed, false) && handleRect() != m_paintedHandle)
        update();
}

void ChatScrollBar::sliderChange(SliderChange change)
{
    // The bar shows only its handle on its track: another range or value with the handle where it
    // was drawn changes nothing on screen.
    if ((change == SliderRangeChange || change == SliderValueChange) && m_paintedHandle.isValid()) {
        if (m_holding) {
            m_changed = true;
            return;
        }
        if (handleRect() == m_paintedHandle)
            return;
    }
    QScrollBar::sliderChange(change);
}

void ChatScrollBar::paintEvent(QPaintEvent* e)
{
    m_paintedHandle = handleRect();
    QScrollBar::paintEvent(e);
}
