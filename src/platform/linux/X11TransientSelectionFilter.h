#pragma once

#include <QAbstractNativeEventFilter>
#include <QMimeData>
#include <QPointer>
#include <optional>

struct xcb_connection_t;

// Judges the requests for the program's transient content (text on its way to a paste) by the
// time the content really went onto the selection, before Qt sees them.
//
// The ICCCM has an owner refuse a request stamped before it took the selection: the request may
// be meant for the previous owner. Qt's clipboard checks against the time of the last event it
// happened to see, not the time it took the selection, so that check goes wrong both ways:
// - A clipboard manager still reading the previous content (its request stamped before we took
//   the selection) is answered with ours, as if the content had changed under the old owner; the
//   answer carries the text without the transient hint, and the manager keeps it. Such requests
//   are refused here.
// - The window the text is pasted into can stamp its request with a key's time from long before
//   (fcitx5 hands its keys back to GTK with the time of an older copy of the key), and Qt refuses
//   it: the paste gets nothing. The transient content exists for that window's paste alone, and
//   the chord it asks for it with is ours, pressed after the text went there; only its time is
//   wrong. So its request is served, whatever its time. Qt answers a request without a time
//   (CurrentTime) without the check, so the request's time is rewritten to that; the answer then
//   carries CurrentTime too, which GTK, Qt and Chromium accept (they match answers by window,
//   selection and target; Xt matches the time as well, but xterm's keys carry their real time and
//   are never rewritten). The transfer itself, INCR for a large text included, does not depend
//   on the time.
// The window pasted into is known by its X client: toolkits ask from a hidden window of their
// own, and a browser from any window of its client. The input method is served the same way: it
// stands between the keys and the window pasted into, and hands that window's requests their times.
// Requests stamped since we took the selection, or without a time, go to Qt unchanged, as does
// everything while other content is held.
class X11TransientSelectionFilter final : public QAbstractNativeEventFilter {
public:
    // Installed on the application for as long as it lives; `connection` is Qt's own.
    explicit X11TransientSelectionFilter(xcb_connection_t* connection);
    ~X11TransientSelectionFilter() override;
    X11TransientSelectionFilter(const X11TransientSelectionFilter&) = delete;
    X11TransientSelectionFilter& operator=(const X11TransientSelectionFilter&) = delete;

    // `data` went onto `selection` at the server time `since`, held by Qt's window `owner`, for a
    // paste into `pasteWindow` (0 when no window has the focus). Held until Qt lets go of `data`.
    void hold(quint32 selection, const QMimeData* data, quint32 owner, quint32 since, quint32 pasteWindow);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    // Whether the X client owns an input method's XIM server (a round trip per server, asked
    // only for a request that would otherwise be refused).
    bool isInputMethod(quint32 client);

    struct Held {
        quint32 selection = 0;
        QPointer<const QMimeData> data;
        quint32 owner = 0;
        quint32 since = 0;
        std::optional<quint32> pasteClient; // the X client of the window pasted into
    };

    xcb_connection_t* m_connection;
    quint32 m_clientMask;                // the bits of a window's id that name its client
    Held m_held[2];                      // the clipboard and the primary selection
    std::optional<quint32> m_ximServers; // the atom, once it exists
};
