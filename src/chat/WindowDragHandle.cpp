/*
 * Drags the window on a left press. It asks the window system through startSystemMove, and when
 * that is unavailable or refused, it moves the window on each mouse move until release.
 */
#include "chat/WindowDragHandle.h"

#include <QMouseEvent>
#include <QWindow>

WindowDragHandle::WindowDragHandle(QWidget* parent) : QWidget(parent) {}

void WindowDragHandle::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    QWidget* top = window();
    if (QWindow* handle = top->windowHandle(); handle && handle->startSystemMove()) {
        e->accept();
        return;
    }
    // No window manager to ask: follow the mouse ourselves.
    m_dragging = true;
    // For example, a press at (300, 120) with the frame at (100, 100) gives an offset of (200,
    // 20); the pointer at (350, 140) then moves the window to (150, 120).
    m_offset = e->globalPosition().toPoint() - top->frameGeometry().topLeft();
    e->accept();
}

void WindowDragHandle::mouseMoveEvent(QMouseEvent* e)
{
    if (!m_dragging) {
        QWidget::mouseMoveEvent(e);
        return;
    }
    window()->move(e->globalPosition().toPoint() - m_offset);
    e->accept();
}

void WindowDragHandle::mouseReleaseEvent(QMouseEvent* e)
{
    // A release ends any drag, whichever way it started.
    m_dragging = false;
    QWidget::mouseReleaseEvent(e);
}
