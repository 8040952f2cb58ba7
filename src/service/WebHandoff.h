#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>

class KovaAPI;

// Opens a page of the web site signed in with the desktop account: a one-time ticket from the
// service goes to the web host's hand-off page in the fragment, which the browser does not send.
// The browser is handed a one-time loopback address that redirects there, so that the ticket is
// in no command line. Whenever that cannot be done the plain page opens instead.
class WebHandoff {
public:
    WebHandoff() = delete;

    // Returns at once; the page opens when the ticket request to `api` has ended.
    static void open(KovaAPI& api, const QString& path);
    // The same, awaited.
    static QCoro::Task<void> openSignedIn(KovaAPI& api, QString path);

    // Addresses on the web host `web`; empty when it is.
    static QUrl plainAddress(const QUrl& web, const QString& path);
    static QUrl handoffAddress(const QUrl& web, const QString& ticket, const QString& path);
};
