/*
 * Reports whether a system tray is present and what text colour the panel asks for, and signals
 * when either changes. The constructor opens a private X connection and subscribes through XFixes
 * to ownership changes of the screen's tray selection. onXEvents() reads those changes when the
 * socket notifier fires, and followOwner() tracks the owner window so its colour property changes
 * arrive too. The session-bus watcher covers the StatusNotifier side, and a loss on either side is
 * reported only once isTrayPresent() finds neither. Queries that make round trips schedule
 * onXEvents() again, because events Xlib read meanwhile no longer wake the notifier.
 */
#include "platform/linux/X11SystemTrayWatcher.h"

#include "platform/Logging.h"
#include "platform/linux/X11Support.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QSocketNotifier>
#include <optional>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

X11SystemTrayWatcher::X11SystemTrayWatcher(QObject* parent) : SystemTrayWatcher(parent)
{
    m_display = X11::openDisplay();
    int errorBase = 0;
    // Without a display or XFixes, m_selection stays 0, so hasXEmbedTray() returns false and
    // panelTextColor() returns nothing.
    if (m_display && XFixesQueryExtension(m_display, &m_xfixesEventBase, &errorBase)) {
        // On screen 0, for example, this gives "_NET_SYSTEM_TRAY_S0".
        const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(DefaultScreen(m_display));
        m_selection = XInternAtom(m_display, name.constData(), False);
        m_colorsAtom = XInternAtom(m_display, "_NET_SYSTEM_TRAY_COLORS", False);
        XFixesSelectSelectionInput(m_display, DefaultRootWindow(m_display), m_selection,
                                   XFixesSetSelectionOwnerNotifyMask |
                                       XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
        // A tray that is already running is followed from the start, before any notification
        // arrives.
        followOwner(XGetSelectionOwner(m_display, m_selection));
        XFlush(m_display);
        // Created only after the initial requests are flushed; from here on, new events on the
        // socket trigger onXEvents().
        m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(m_display), QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, &X11SystemTrayWatcher::onXEvents);
    } else if (m_display) {
        qCWarning(lcPanel, "The X server has no XFixes: a tray that starts later is not noticed");
    }

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        m_dbusWatcher = std::make_unique<QDBusServiceWatcher>(
            QString::fromLatin1(statusNotifierWatcherService), bus,
            QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration);
        connect(m_dbusWatcher.get(), &QDBusServiceWatcher::serviceRegistered, this,
                &SystemTrayWatcher::trayAppeared);
        connect(m_dbusWatcher.get(), &QDBusServiceWatcher::serviceUnregistered, this,
                &X11SystemTrayWatcher::onTrayMayHaveGone);
    }
}

X11SystemTrayWatcher::~X11SystemTrayWatcher()
{
    // The notifier goes first, so it stops watching the socket before the connection that owns it
    // is closed.
    m_notifier.reset();
    if (m_display)
        X11::closeDisplay(m_display);
}

bool X11SystemTrayWatcher::isTrayPresent() const
{
    return hasXEmbedTray() || hasStatusNotifierWatcher();
}

bool X11SystemTrayWatcher::hasXEmbedTray() const
{
    if (!m_display || !m_selection)
        return false;
    const bool owned = XGetSelectionOwner(m_display, m_selection) != None;
    handleQueuedEventsLater();
    return owned;
}

void X11SystemTrayWatcher::handleQueuedEventsLater() const
{
    // QLength counts events that Xlib has already read into its queue, which the socket notifier
    // will not report.
    if (m_notifier && QLength(m_display) > 0) {
        QMetaObject::invokeMethod(const_cast<X11SystemTrayWatcher*>(this), &X11SystemTrayWatcher::onXEvents,
                                  Qt::QueuedConnection);
    }
}

std::optional<QColor> X11SystemTrayWatcher::panelTextColor() const
{
    if (!m_display || !m_selection)
        return std::nullopt;
    const Window owner = XGetSelectionOwner(m_display, m_selection);
    if (owner == None) {
        handleQueuedEventsLater();
        return std::nullopt;
    }
    // The panel may end between the two questions: its window is gone then.
    X11::ErrorTrap trap(m_display);
    const Atom colors = m_colorsAtom;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::optional<QColor> color;
    // Foreground, error, warning, success: red, green and blue of each, 16 bits in a CARDINAL.
    if (XGetWindowProperty(m_display, owner, colors, 0, 12, False, XA_CARDINAL, &type, &format, &count,
                           &remaining, &data) == Success &&
        type == XA_CARDINAL && format == 32 && count >= 3 && data) {
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        // Each value is cut to 16 bits; the alpha takes fromRgba64's default, fully opaque.
        color = QColor::fromRgba64(quint16(values[0]), quint16(values[1]), quint16(values[2]));
    }
    if (data)
        XFree(data);
    // An error inside the trap, such as the window being gone, discards a colour that may have
    // been read.
    if (trap.check() != 0)
        color.reset();
    handleQueuedEventsLater();
    return color;
}

bool X11SystemTrayWatcher::hasStatusNotifierWatcher() const
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() &&
           bus.interface()->isServiceRegistered(QString::fromLatin1(statusNotifierWatcherService)).value();
}

void X11SystemTrayWatcher::onXEvents()
{
    // The last change of the tray's selection decides: a panel that restarts at once hands it on.
    std::optional<bool> owned;
    bool colorsChanged = false;
    // Drains all queued events, including those Xlib read during earlier round trips.
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type == PropertyNotify) {
            colorsChanged |= event.xproperty.window == m_owner && event.xproperty.atom == m_colorsAtom;
            continue;
        }
        if (event.type != m_xfixesEventBase + XFixesSelectionNotify)
            continue;
        const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
        if (notify.selection == m_selection) {
            // Each notification overwrites the last. For example, a clear followed by a set in one
            // batch leaves true, and only trayAppeared is emitted.
            owned = notify.subtype == XFixesSetSelectionOwnerNotify && notify.owner != None;
            followOwner(*owned ? notify.owner : None);
        }
    }
    // Stays empty when the batch held no selection event; then neither branch runs.
    if (owned == true)
        Q_EMIT trayAppeared();
    else if (owned == false)
        onTrayMayHaveGone();
    // A new tray's icon is drawn for its colours anyway; a change after that is told on its own.
    if (colorsChanged && owned != true)
        Q_EMIT panelTextColorChanged();
}

void X11SystemTrayWatcher::followOwner(unsigned long owner)
{
    // Nothing to do for the owner already followed, so the window is not selected twice.
    if (owner == m_owner)
        return;
    m_owner = owner;
    if (owner == None)
        return;
    // The window may be gone already; a later owner is followed when its notice comes.
    X11::ErrorTrap trap(m_display);
    // The sync in check() makes an error from a vanished window land in the trap instead of the
    // log; the result is not needed.
    XSelectInput(m_display, owner, PropertyChangeMask);
    (void)trap.check();
}

void X11SystemTrayWatcher::onTrayMayHaveGone()
{
    // The other kind of tray may still be there.
    if (!isTrayPresent())
        Q_EMIT trayDisappeared();
}
