#pragma once

#include <QWidget>

// A top-level window that hosts one view and reports when it has been closed, whatever closed
// it. It deletes itself once closed.
class HostWindow : public QWidget {
    Q_OBJECT
public:
    enum class Resizing { fixed, resizable };

    // `contentSize` is the view's size in a fixed window (a view that fixes its own size keeps
    // it), the initial size of a resizable one.
    HostWindow(QWidget* view, const QString& title, QSize contentSize, Resizing resizing, bool minimizable);

    QWidget* view() const { return m_view; }
    // Shows the window, restores it when minimised, raises it and gives it the focus.
    void bringToFront();

Q_SIGNALS:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* m_view;
};
