#include "platform/linux/X11TransientSelectionFilter.h"

#include "platform/Logging.h"

#include <QCoreApplication>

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
    if (held.pasteClient == (request->requestor & m_clientMask)) {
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
