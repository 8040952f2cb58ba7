#include "platform/linux/X11ActiveWindow.h"

#include <QApplication>
#include <QGuiApplication>
#include <QList>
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

void X11ActiveWindow::keepOutOfTaskbar(quint64 window)
{
    if (!m_display || !window)
        return;
    X11::ErrorTrap trap(m_display);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(m_display, Window(window), &attributes) || trap.check() != 0)
        return;
    const Atom state = XInternAtom(m_display, "_NET_WM_STATE", False);
    const Atom skip[] = {XInternAtom(m_display, "_NET_WM_STATE_SKIP_TASKBAR", False),
                         XInternAtom(m_display, "_NET_WM_STATE_SKIP_PAGER", False)};
    if (attributes.map_state == IsUnmapped) {
        // Before the window is mapped the property is the client's to set; Qt keeps what it finds
        // there when it adds its own states at the mapping.
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        QList<Atom> atoms;
        if (XGetWindowProperty(m_display, Window(window), state, 0, 1024, False, XA_ATOM, &type, &format,
                               &count, &after, &data) == Success &&
            data) {
            if (type == XA_ATOM && format == 32) {
                const auto* values = reinterpret_cast<const Atom*>(data);
                atoms = QList<Atom>(values, values + count);
            }
            XFree(data);
        }
        for (Atom a : skip) {
            if (!atoms.contains(a))
                atoms << a;
        }
        XChangeProperty(m_display, Window(window), state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(atoms.constData()), int(atoms.size()));
    } else {
        // A mapped window's state belongs to the window manager: it is asked.
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = Window(window);
        event.xclient.message_type = state;
        event.xclient.format = 32;
        event.xclient.data.l[0] = 1; // _NET_WM_STATE_ADD
        event.xclient.data.l[1] = long(skip[0]);
        event.xclient.data.l[2] = long(skip[1]);
        event.xclient.data.l[3] = 1; // from a normal application
        XSendEvent(m_display, DefaultRootWindow(m_display), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
    }
    // On the server before Qt, on its own connection, maps the window and reads the property.
    XSync(m_display, False);
    trap.check();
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
