#include "service/ServiceConnection.h"

#include "BuildSettings.h"
#include "platform/AfterFirstWindow.h"
#include "platform/Logging.h"
#include "service/KovaAPI.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkInformation>
#include <QNetworkReply>
#include <QThread>

namespace {

QUrl allowedOrEmpty(const QUrl& url)
{
    if (KovaAPI::isAllowedServiceAddress(url))
        return url;
    qCWarning(lcService, "Refusing service address %s: only https, or http to this computer",
              qPrintable(url.toDisplayString()));
    return {};
}

QUrl configured(const char* envName, const char* built)
{
    const auto env = qEnvironmentVariable(envName).trimmed();
    return QUrl(env.isEmpty() ? QString::fromUtf8(built) : env, QUrl::StrictMode);
}

} // namespace

ServiceConnection::ServiceConnection(Clock& clock, const QUrl& apiURL, const QUrl& webURL,
                                     const QString& clientVersion)
    : m_clock(clock), m_apiURL(allowedOrEmpty(apiURL)), m_webURL(allowedOrEmpty(webURL)),
      m_clientVersion(clientVersion.isEmpty() ? QStringLiteral("0.0.0") : clientVersion)
{
    // The bearer token must never follow a redirect to another host.
    m_network.setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    // Once per process; without a backend for this system the reachability stays unknown. Loading
    // it (a plugin and a question to the network manager) waits until the first window is on screen,
    // so that it does not hold it up; until then the network counts as reachable.
    AfterFirstWindow::run(&m_network, [] {
        if (!QNetworkInformation::instance() &&
            !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
            qCInfo(lcService, "The system's network reachability is not known");
    });
}

bool ServiceConnection::isOffline() const
{
    if (m_offlineCheck)
        return m_offlineCheck();
    const QString host = m_apiURL.host();
    if (host == QLatin1String("localhost") || QHostAddress(host).isLoopback())
        return false;
    const QNetworkInformation* info = QNetworkInformation::instance();
    return info && info->reachability() == QNetworkInformation::Reachability::Disconnected;
}

ServiceConnection::~ServiceConnection()
{
    close(std::chrono::milliseconds(0));
}

bool ServiceConnection::hasTransfers() const
{
    return !m_network.findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly).isEmpty();
}

void ServiceConnection::close(std::chrono::milliseconds wait)
{
    // What has already arrived (a failure on its way from the network thread) is taken first, so
    // that Qt does not see an abort and a failure for the same reply.
    if (wait.count() > 0)
        QCoreApplication::processEvents();
    m_closed.cancel();
    if (m_connecting && m_connecting->isRunning())
        m_connecting->abort();
    // A cancelled transfer resumes its caller from the event loop and hands its reply to
    // deleteLater(); both need the loop to turn, which at quit it no longer does by itself.
    QElapsedTimer elapsed;
    elapsed.start();
    while (hasTransfers() && elapsed.elapsed() < wait.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (hasTransfers())
            QThread::msleep(1);
    }
}

quint16 ServiceConnection::apiPort() const
{
    return quint16(m_apiURL.port(m_apiURL.scheme() == QLatin1String("https") ? 443 : 80));
}

void ServiceConnection::connectAhead()
{
    if (isClosed() || m_apiURL.host().isEmpty() || (m_connecting && m_connecting->isRunning()))
        return;
    const auto before = m_network.findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly);
    if (m_apiURL.scheme() == QLatin1String("https"))
        m_network.connectToHostEncrypted(m_apiURL.host(), apiPort());
    else
        m_network.connectToHost(m_apiURL.host(), apiPort());
    // Qt hands nobody the reply of a set-up: it would stay until the program ends.
    for (QNetworkReply* reply : m_network.findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly)) {
        if (before.contains(reply))
            continue;
        m_connecting = reply;
        // A connection it opens gets the option once it stands, before the request it is for.
        m_noDelay.watch(reply);
        const auto settled = [this, reply] {
            m_noDelay.settle(apiPort());
            reply->deleteLater();
        };
        if (reply->isFinished())
            settled();
        else
            QObject::connect(reply, &QNetworkReply::finished, reply, settled);
    }
}

QUrl ServiceConnection::configuredApiURL()
{
    return configured("TALVORI_API_URL", BuildSettings::apiUrl);
}

QUrl ServiceConnection::configuredWebURL()
{
    return configured("TALVORI_WEB_URL", BuildSettings::webUrl);
}
