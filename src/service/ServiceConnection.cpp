#include "service/ServiceConnection.h"

#include "BuildSettings.h"
#include "platform/Installed.h"
#include "platform/Logging.h"
#include "service/KovaAPI.h"

#include <QHostAddress>
#include <QNetworkInformation>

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
    // Once per process; without a backend for this system the reachability stays unknown.
    if (!QNetworkInformation::instance() &&
        !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        qCInfo(lcService, "The system's network reachability is not known");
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

ServiceConnection& ServiceConnection::shared()
{
    return Installed<ServiceConnection>::get();
}

QUrl ServiceConnection::configuredApiURL()
{
    return configured("TALVORI_API_URL", BuildSettings::apiUrl);
}

QUrl ServiceConnection::configuredWebURL()
{
    return configured("TALVORI_WEB_URL", BuildSettings::webUrl);
}
