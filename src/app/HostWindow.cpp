/*
 * Wraps one view in a top-level window with a zero-margin layout, sizes it as fixed or resizable,
 * and emits closed only for a close that was accepted.
 */
#include "app/HostWindow.h"

#include <QCloseEvent>
#include <QVBoxLayout>

HostWindow::HostWindow(QWidget* view, const QString& title, QSize contentSize, Resizing resizing,
                       bool minimizable)
    : QWidget(nullptr, Qt::Window), m_view(view)
{
    setAttribute(Qt::WA_DeleteOnClose);
    Qt::WindowFlags flags =
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    if (minimizable)
        flags |= Qt::WindowMinimizeButtonHint;
    if (resizing == Resizing::resizable)
        flags |= Qt::WindowMaximizeButtonHint;
    setWindowFlags(flags);
    setWindowTitle(title);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(view);

    // In a fixed window, SetFixedSize pins the window to the view's size hint. A view whose
    // minimum size already equals its maximum has fixed its own size and keeps it instead of
    // taking contentSize.
    if (resizing == Resizing::fixed) {
        if (view->minimumSize() != view->maximumSize())
            view->setFixedSize(contentSize);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        adjustSize();
    } else {
        resize(contentSize);
    }
}

void HostWindow::bringToFront()
{
    // Only the minimised bit is cleared, so a window that was maximised before it was minimised
    // comes back maximised.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void HostWindow::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted())
        Q_EMIT closed();
}
