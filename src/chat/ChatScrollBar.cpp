#include "chat/ChatScrollBar.h"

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
