#include "service/WebHandoff.h"

#include "platform/GuardedTask.h"
#include "platform/Logging.h"
#include "platform/UrlOpener.h"
#include "service/AuthStore.h"
#include "service/HandoffRedirect.h"
#include "service/KovaAPI.h"

#include <optional>

namespace {

QString webHostText(const QUrl& web)
{
    QString host = web.toString(QUrl::FullyEncoded);
    while (host.endsWith(u'/'))
        host.chop(1);
    return host;
}

} // namespace

WebHandoff::WebHandoff(KovaAPI& api, AuthStore& authStore, UrlOpener& urlOpener, QObject* parent)
    : QObject(parent), m_api(api), m_authStore(authStore), m_urlOpener(urlOpener)
{}

void WebHandoff::openIfWebAddress(const QUrl& url)
{
    if (UrlOpener::isWebAddress(url))
        m_urlOpener.open(url);
}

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

void WebHandoff::open(const QString& path)
{
    // Started from the event loop, after the button's handler has returned.
    QMetaObject::invokeMethod(
        this, [this, path] { detach(openSignedIn(path), lcService, "Opening the web page"); },
        Qt::QueuedConnection);
}

QCoro::Task<void> WebHandoff::openSignedIn(QString path)
{
    const QUrl plain = plainAddress(m_api.webURL(), path);
    const auto account = m_authStore.readSecret(AuthStore::jwtAccount);
    if (!account) {
        openIfWebAddress(plain);
        co_return;
    }
    const Settled<QString> issued = co_await whileAlive(this, settled(m_api.issueWebTicket()));
    if (issued.failure)
        qCInfo(lcService, "Issuing a web sign-in ticket failed: %s",
               qPrintable(describeError(issued.failure)));
    const std::optional<QString>& ticket = issued.value;
    if (!ticket) {
        // Without a ticket the page opens signed out: the browser can still sign in.
        openIfWebAddress(plain);
        co_return;
    }
    // The ticket signs the browser in as the account that asked for it: after a logout, or once
    // another account has signed in, it must not be used.
    if (m_authStore.readSecret(AuthStore::jwtAccount) != account) {
        openIfWebAddress(plain);
        co_return;
    }
    const QUrl handoff = handoffAddress(m_api.webURL(), *ticket, path);
    if (!handoff.isValid()) {
        openIfWebAddress(plain);
        co_return;
    }
    // The browser is started with the address on its command line, which every local user can
    // read: it gets a one-time address of ours that sends it on to the hand-off page.
    auto* redirect = HandoffRedirect::start(handoff, m_api.clock());
    if (!redirect) {
        openIfWebAddress(plain);
        co_return;
    }
    if (!m_urlOpener.open(redirect->address()))
        delete redirect;
}
