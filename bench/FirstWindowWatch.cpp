/*
 * Watches for a given process's first painted window through a second X connection of its own. The
 * constructor subscribes to child creation on the root window. waitForExpose then drains the
 * queue: each CreateNotify subscribes that new window to Expose, and an Expose whose window
 * reports the wanted _NET_WM_PID ends the wait. reset() discards events queued before the program
 * under test starts.
 */
#include "FirstWindowWatch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <poll.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {
// A window can be gone before it is watched or asked for its owner; that is no failure.
int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

FirstWindowWatch::FirstWindowWatch() : m_display(XOpenDisplay(nullptr))
{
    if (!m_display)
        return;
    // Xlib's error handler is process-wide, so a BadWindow from a window destroyed before
    // XSelectInput or XGetWindowProperty reaches it is ignored instead of ending the process.
    XSetErrorHandler(ignoreErrors);
    m_pidAtom = XInternAtom(m_display, "_NET_WM_PID", False);
    XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
    // The server has applied the root selection before the constructor returns, so windows created
    // afterwards are all reported.
    XSync(m_display, False);
}

FirstWindowWatch::~FirstWindowWatch()
{
    if (m_display)
        XCloseDisplay(m_display);
}

void FirstWindowWatch::reset()
{
    XSync(m_display, True); // drops the events queued so far
}

qint64 FirstWindowWatch::windowPid(unsigned long window) const
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    qint64 pid = 0;
    // Reads one 32-bit item. Xlib hands format-32 data back as an array of long, hence the
    // unsigned long read. A window without the property gives 0, which never matches a real pid.
    if (XGetWindowProperty(m_display, window, m_pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) == Success &&
        data && format == 32 && count == 1)
        pid = qint64(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return pid;
}

bool FirstWindowWatch::waitForExpose(qint64 pid, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < timeoutMs) {
        // Every queued event is handled before sleeping, because XPending also reads what has
        // already arrived on the socket.
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == CreateNotify)
                XSelectInput(m_display, event.xcreatewindow.window, ExposureMask | StructureNotifyMask);
            else if (event.type == Expose && windowPid(event.xexpose.window) == pid)
                return true;
        }
        // Sleeps at most 1 ms on the connection, then runs Qt's events. The timeout is checked
        // only between rounds, so it can be overrun by one round.
        pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
        ::poll(&fd, 1, 1);
        QCoreApplication::processEvents();
    }
    return false;
}
