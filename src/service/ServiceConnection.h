#pragma once

#include "platform/CancellationToken.h"
#include "service/TcpNoDelay.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>

class Clock;

// Where and how the program reaches the service: the API and web hosts, the client version sent
// with every request, the clock of the idle time-outs and the one network access manager of the
// process. The application installs one built from the build's settings and the environment;
// tests install one that points at the fake service. Main thread only.
class ServiceConnection {
public:
    // An address that is not allowed (plain http to another computer, no host) is refused: it is
    // kept empty, and every call through it throws KovaAPIError::invalidResponse. An empty version
    // is sent as "0.0.0".
    ServiceConnection(Clock& clock, const QUrl& apiURL, const QUrl& webURL, const QString& clientVersion);
    ServiceConnection(const ServiceConnection&) = delete;
    ServiceConnection& operator=(const ServiceConnection&) = delete;
    // Closes the connection (without waiting) if nobody has.
    ~ServiceConnection();

    // The build's API host, or TALVORI_API_URL when set; the same for the web host.
    static QUrl configuredApiURL();
    static QUrl configuredWebURL();

    QUrl apiURL() const { return m_apiURL; }
    QUrl webURL() const { return m_webURL; }
    QString clientVersion() const { return m_clientVersion; }
    Clock& clock() const { return m_clock; }
    QNetworkAccessManager& network() { return m_network; }
    // Nagle's algorithm off on the connections of network().
    TcpNoDelay& noDelay() { return m_noDelay; }
    // The service's port.
    quint16 apiPort() const;

    // True when the system reports that it has no network connection, where it can tell
    // (QNetworkInformation's reachability); never for a service on this computer. A failed
    // transfer is then reported as no connection rather than as the service not answering.
    bool isOffline() const;
    // Replaces the system's report (tests).
    void setOfflineCheck(std::function<bool()> check) { m_offlineCheck = std::move(check); }
    // The caller's token for one transfer: also cancelled when the connection closes.
    CancellationToken transferToken(const CancellationToken& caller) const
    {
        return caller.linkedWith(m_closed);
    }
    // The quit path's step, taken while everything the callers refer to is alive: every transfer
    // in flight is cancelled (its caller gets CancellationError), later ones are refused the same
    // way, and the event loop runs until the cancelled ones have unwound (at most `wait`), so no
    // task stays suspended on a reply that never comes.
    void close(std::chrono::milliseconds wait = std::chrono::milliseconds(2000));
    bool isClosed() const { return m_closed.isCancelled(); }
    // Opens a connection to the service ahead of a request that is about to come, so that the
    // request does not wait for the connection's set-up (TCP, and TLS for https). Returns at once;
    // a connection still open is used as it is. Nothing once closed.
    void connectAhead();

private:
    bool hasTransfers() const;

    Clock& m_clock;
    QUrl m_apiURL;
    QUrl m_webURL;
    QString m_clientVersion;
    // Outlives the network's replies, which report connections to it.
    TcpNoDelay m_noDelay;
    QNetworkAccessManager m_network;
    std::function<bool()> m_offlineCheck;
    CancellationToken m_closed;
    QPointer<QNetworkReply> m_connecting; // the set-up connectAhead() started
};
