#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <optional>

class AlertPresenter;
class AuthStore;
class Clock;
class ServiceConnection;
class UrlOpener;

// Stops a client that the service no longer accepts: an alert offers the download and then the
// program quits. The alert is shown at most once in 600 s per run.
class ClientUpdatePresenter : public QObject {
    Q_OBJECT
public:
    // The account store holds the minimum version, the connection our version and the web host.
    ClientUpdatePresenter(AlertPresenter& alerts, UrlOpener& opener, Clock& clock, AuthStore& authStore,
                          ServiceConnection& connection, QObject* parent = nullptr);

    // True when version a is older than b: dot-separated integers, missing parts and parts that
    // are not integers count as 0.
    static bool isOlder(const QString& a, const QString& b);

    // When the cached account's minimum version is above ours, shows the alert (unless one was
    // shown within the last 600 s), opens the download when asked and quits.
    QCoro::Task<void> enforceMinVersionIfNeeded();

    // The address "Download" opens: the account's, else the web host's "/download". An empty
    // address counts as missing.
    static QUrl downloadAddress(const std::optional<QString>& fromAccount, const QUrl& webHost);

Q_SIGNALS:
    // The alert was answered: the application must end.
    void quitRequested();

private:
    AlertPresenter& m_alerts;
    UrlOpener& m_opener;
    Clock& m_clock;
    AuthStore& m_authStore;
    ServiceConnection& m_connection;
    std::optional<qint64> m_lastShownMs;
};
