#pragma once

#include <QPoint>
#include <QWidget>

// A surface by which a frameless window is dragged: a press on it (not on a button over it) moves
// the window with the mouse, through the window manager when it offers that, by hand otherwise.
class WindowDragHandle : public QWidget {
    Q_OBJECT
public:
    explicit WindowDragHandle(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    bool m_dragging = false;
    QPoint m_offset;
};
