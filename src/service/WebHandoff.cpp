#include "service/WebHandoff.h"

#include "platform/GuardedTask.h"
#include "platform/Logging.h"
#include "service/AuthStore.h"
#include "service/HandoffRedirect.h"
#include "service/KovaAPI.h"
#include "service/UrlOpener.h"

#include <QCoreApplication>

namespace {

void openIfWebAddress(const QUrl& url)
{
    if (UrlOpener::isWebAddress(url))
        UrlOpener::shared().open(url);
}

QString webHostText(const QUrl& web)
{
    QString host = web.toString(QUrl::FullyEncoded);
    while (host.endsWith(u'/'))
        host.chop(1);
    return host;
}

} // namespace

QUrl WebHandoff::plainAddress(const QUrl& web, const QString& path)
{
    if (!web.isValid())
        return {};
    return QUrl(webHostText(web) + path, QUrl::StrictMode);
}

QUrl WebHandoff::handoffAddress(const QUrl& web, const QString& ticket, const QString& path)
{
    if (!web.isValid())
        return {};
    const QString address = webHostText(web) + QStringLiteral("/auth/handoff#ticket=") +
                            QString::fromLatin1(KovaAPI::percentEncodeQueryValue(ticket)) +
                            QStringLiteral("&next=") +
                            QString::fromLatin1(KovaAPI::percentEncodeQueryValue(path));
    return QUrl::fromEncoded(address.toLatin1(), QUrl::StrictMode);
}

void WebHandoff::open(KovaAPI& api, const QString& path)
{
    // Started from the event loop, after the button's handler has returned.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&api, path] { detach(openSignedIn(api, path), lcService, "Opening the web page"); },
        Qt::QueuedConnection);
}

QCoro::Task<void> WebHandoff::openSignedIn(KovaAPI& api, QString path)
{
    const QUrl plain = plainAddress(api.webURL(), path);
    const auto account = AuthStore::keychainReadString(AuthStore::jwtAccount);
    if (!account) {
        openIfWebAddress(plain);
        co_return;
    }
    QString ticket;
    try {
        ticket = co_await api.issueWebTicket();
    } catch (...) {
        // Without a ticket the page opens signed out: the browser can still sign in.
        qCInfo(lcService, "Issuing a web sign-in ticket failed: %s",
               qPrintable(describeError(std::current_exception())));
        openIfWebAddress(plain);
        co_return;
    }
    // The ticket signs the browser in as the account that asked for it: after a logout, or once
    // another account has signed in, it must not be used.
    if (AuthStore::keychainReadString(AuthStore::jwtAccount) != account) {
        openIfWebAddress(plain);
        co_return;
    }
    const QUrl handoff = handoffAddress(api.webURL(), ticket, path);
    if (!handoff.isValid()) {
        openIfWebAddress(plain);
        co_return;
    }
    // The browser is started with the address on its command line, which every local user can
    // read: it gets a one-time address of ours that sends it on to the hand-off page.
    auto* redirect = HandoffRedirect::start(handoff, api.clock());
    if (!redirect) {
        openIfWebAddress(plain);
        co_return;
    }
    if (!UrlOpener::shared().open(redirect->address()))
        delete redirect;
}
