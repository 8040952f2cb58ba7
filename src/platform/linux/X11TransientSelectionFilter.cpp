#include "platform/linux/X11TransientSelectionFilter.h"

#include "platform/Logging.h"

#include <QCoreApplication>

#include <cstdlib>

#include <xcb/xcb.h>

namespace {
// X server times wrap around after 49.7 days; the server itself compares them within half the range.
bool isEarlier(quint32 time, quint32 than)
{
    return qint32(time - than) < 0;
}
} // namespace

X11TransientSelectionFilter::X11TransientSelectionFilter(xcb_connection_t* connection)
    : m_connection(connection), m_clientMask(~xcb_get_setup(connection)->resource_id_mask)
{
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11TransientSelectionFilter::~X11TransientSelectionFilter()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void X11TransientSelectionFilter::hold(quint32 selection, const QMimeData* data, quint32 owner, quint32 since,
                                       quint32 pasteWindow)
{
    Held& held = m_held[selection == XCB_ATOM_PRIMARY ? 1 : 0];
    held.selection = selection;
    held.data = data;
    held.owner = owner;
    held.since = since;
    held.pasteClient =
        pasteWindow != XCB_WINDOW_NONE ? std::optional(pasteWindow & m_clientMask) : std::nullopt;
}

bool X11TransientSelectionFilter::isInputMethod(quint32 client)
{
    // Input methods (fcitx5, ibus) announce their XIM servers on the root window: each server is a
    // selection, owned by a window of the input method's own connection.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    if (!screen)
        return false;
    if (!m_ximServers) {
        const char name[] = "XIM_SERVERS";
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, true, sizeof(name) - 1, name), nullptr);
        if (atom && atom->atom != XCB_ATOM_NONE)
            m_ximServers = atom->atom;
        free(atom);
        if (!m_ximServers)
            return false; // nobody has announced one yet (asked again next time)
    }
    xcb_get_property_reply_t* servers = xcb_get_property_reply(
        m_connection,
        xcb_get_property(m_connection, false, screen->root, *m_ximServers, XCB_ATOM_ATOM, 0, 64), nullptr);
    if (!servers)
        return false;
    bool found = false;
    if (servers->format == 32) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(servers));
        const int count = xcb_get_property_value_length(servers) / int(sizeof(xcb_atom_t));
        for (int i = 0; i < count && !found; ++i) {
            xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
                m_connection, xcb_get_selection_owner(m_connection, atoms[i]), nullptr);
            found = owner && owner->owner != XCB_WINDOW_NONE && (owner->owner & m_clientMask) == client;
            free(owner);
        }
    }
    free(servers);
    return found;
}

bool X11TransientSelectionFilter::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST)
        return false;
    auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
    const Held& held = m_held[request->selection == XCB_ATOM_PRIMARY ? 1 : 0];
    if (!held.data || request->selection != held.selection || request->owner != held.owner ||
        request->time == XCB_CURRENT_TIME || !isEarlier(request->time, held.since))
        return false;
    const quint32 client = request->requestor & m_clientMask;
    if (held.pasteClient == client || isInputMethod(client)) {
        qCInfo(lcFlow, "The paste's request, stamped before the text went onto the clipboard, is served");
        // Qt's handler that runs next reads this very event.
        request->time = XCB_CURRENT_TIME;
        return false;
    }
    qCInfo(lcFlow, "A request stamped before the pasted text went onto the clipboard is refused");
    // The refusal the ICCCM asks for: no property, and the request's own time, which Xt's
    // requestors match the answer by.
    struct {
        xcb_selection_notify_event_t notify;
        char padding[8]; // xcb_send_event sends 32 bytes whatever the event
    } refusal{};
    static_assert(sizeof(refusal) == 32);
    refusal.notify.response_type = XCB_SELECTION_NOTIFY;
    refusal.notify.time = request->time;
    refusal.notify.requestor = request->requestor;
    refusal.notify.selection = request->selection;
    refusal.notify.target = request->target;
    refusal.notify.property = XCB_ATOM_NONE;
    xcb_send_event(m_connection, false, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&refusal));
    xcb_flush(m_connection);
    return true;
}
