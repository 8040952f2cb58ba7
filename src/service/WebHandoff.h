#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

class AuthStore;
class KovaAPI;
class UrlOpener;

// Opens a page of the web site signed in with the desktop account: a one-time ticket from the
// service goes to the web host's hand-off page in the fragment, which the browser does not send.
// The browser is handed a one-time loopback address that redirects there, so that the ticket is
// in no command line. Whenever that cannot be done the plain page opens instead.
class WebHandoff : public QObject {
    Q_OBJECT
public:
    // Asks `api` for the ticket while `authStore` holds a session token; `urlOpener` starts the
    // browser. All three outlive the hand-off.
    WebHandoff(KovaAPI& api, AuthStore& authStore, UrlOpener& urlOpener, QObject* parent = nullptr);

    // Returns at once; the page opens when the ticket request has ended.
    void open(const QString& path);
    // The same, awaited.
    QCoro::Task<void> openSignedIn(QString path);

    // Addresses on the web host `web`; empty when it is.
    static QUrl plainAddress(const QUrl& web, const QString& path);
    static QUrl handoffAddress(const QUrl& web, const QString& ticket, const QString& path);

private:
    void openIfWebAddress(const QUrl& url);

    KovaAPI& m_api;
    AuthStore& m_authStore;
    UrlOpener& m_urlOpener;
};
