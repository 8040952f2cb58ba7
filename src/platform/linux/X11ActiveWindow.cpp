#include "platform/linux/X11ActiveWindow.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

X11ActiveWindow::X11ActiveWindow() : m_display(X11::openDisplay())
{
    if (const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        const xcb_setup_t* setup = xcb_get_setup(x11->connection());
        const quint32 clientMask = ~setup->resource_id_mask;
        m_ownClient = std::pair(clientMask, setup->resource_id_base & clientMask);
    }
}

X11ActiveWindow::~X11ActiveWindow()
{
    X11::closeDisplay(m_display);
}

quint64 X11ActiveWindow::current()
{
    if (!m_display)
        return 0;
    const Window root = DefaultRootWindow(m_display);
    if (Window active = X11::windowProperty(m_display, root, "_NET_ACTIVE_WINDOW"))
        return active;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(m_display, &focus, &revert);
    return focus == PointerRoot || focus == root ? 0 : focus;
}

quint64 X11ActiveWindow::focused()
{
    // An open pop-up of ours grabs the keyboard (Qt's pop-ups do) without taking the focus.
    if (qGuiApp) {
        const auto windows = QGuiApplication::topLevelWindows();
        for (const QWindow* w : windows)
            if (w->isVisible() && w->type() == Qt::Popup)
                return w->winId();
    }
    if (!m_display)
        return 0;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(m_display, &focus, &revert);
    return focus == PointerRoot || focus == DefaultRootWindow(m_display) ? 0 : focus;
}

bool X11ActiveWindow::isOwn(quint64 window)
{
    return window != 0 && m_ownClient && (quint32(window) & m_ownClient->first) == m_ownClient->second;
}

bool X11ActiveWindow::activate(quint64 window)
{
    if (!m_display || !window)
        return false;
    // A pop-up of ours grabs the keyboard while it is open: the window activated would not get it.
    // Closed as a widget, it lets go of the grab.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        while (QWidget* popup = QApplication::activePopupWidget())
            if (!popup->close())
                popup->hide();
    }
    const Window root = DefaultRootWindow(m_display);
    {
        X11::ErrorTrap trap(m_display);
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(m_display, Window(window), &attributes) || trap.check() != 0)
            return false;
    }
    if (X11::windowProperty(m_display, root, "_NET_SUPPORTING_WM_CHECK")) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = Window(window);
        event.xclient.message_type = XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2; // from a pager: not subject to focus-stealing prevention
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(m_display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else {
        X11::ErrorTrap trap(m_display);
        XRaiseWindow(m_display, Window(window));
        XSetInputFocus(m_display, Window(window), RevertToParent, CurrentTime);
        trap.check();
    }
    XFlush(m_display);
    return true;
}
