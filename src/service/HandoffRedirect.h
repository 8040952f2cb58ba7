#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QFuture>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>

class Clock;
class QIODevice;
class QTcpServer;
class QTcpSocket;
class Timer;

// A one-time address of ours on the loopback interface that sends the browser on to another
// address. The address handed to the browser holds no secret (the browser is started with it on
// its command line, which every local user can read); the secret travels only in the redirect.
// It answers one GET from a program of this user, with a 303 to the target, and then closes;
// another method (a HEAD) is told to use GET and spends nothing; a wrong path or another user's
// connection gets nothing, and it closes unused after a time-out.
// It deletes itself when it closes.
//
// Who owns a connecting peer is read from the kernel's socket tables on a worker thread, a few
// connections at a time: connections beyond those waiting for that check are dropped at once, so
// that a flood of connections from another user costs the GUI thread only the accepts.
class HandoffRedirect : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds lifetime{60};
    // Connections waiting for the owner check, at most; a browser opens a handful.
    static constexpr int maxAwaitingCheck = 64;
    // How long one owner check may read the socket tables; a peer not found by then is refused.
    static constexpr std::chrono::milliseconds checkTime{2000};

    // Listens on 127.0.0.1 at a free port under a random path; null when it cannot listen.
    static HandoffRedirect* start(const QUrl& target, Clock& clock, QObject* parent = nullptr);
    ~HandoffRedirect() override;

    // The address to give the browser.
    QUrl address() const;
    bool isListening() const;

    // Both ends of a TCP socket as that socket sees them.
    struct SocketEnds {
        QHostAddress localAddress;
        quint16 localPort = 0;
        QHostAddress remoteAddress;
        quint16 remotePort = 0;
    };
    using Owners = QList<std::optional<uint>>;

    // The uid owning each socket of `wanted`, read from a table in the form of /proc/net/tcp or
    // /proc/net/tcp6 (an IPv4 address and its v4-mapped IPv6 form are the same). Only established
    // sockets with an inode count: a closed socket's row carries uid 0. Reading stops once every
    // socket is found or `deadline` has passed; a socket not found is nullopt.
    static Owners socketOwners(QIODevice& table, const QList<SocketEnds>& wanted, QDeadlineTimer deadline);
    // The same from the files `tables`, each read only for the sockets still missing: a client
    // on an IPv6 socket that reached our IPv4 address over ::ffff:127.0.0.1 is in tcp6.
    static Owners socketOwners(const QList<SocketEnds>& wanted, QDeadlineTimer deadline,
                               const QStringList& tables = {QStringLiteral("/proc/net/tcp"),
                                                            QStringLiteral("/proc/net/tcp6")});

Q_SIGNALS:
    void closed();

private:
    HandoffRedirect(const QUrl& target, QObject* parent);
    void onNewConnection();
    QCoro::Task<void> checkPeers();
    static QFuture<Owners> lookUpOwners(QList<SocketEnds> wanted);
    void admit(QTcpSocket* socket);
    void onReadyRead(QTcpSocket* socket);
    void close();

    QUrl m_target;
    QByteArray m_path;
    std::unique_ptr<QTcpServer> m_server;
    std::unique_ptr<Timer> m_expiry;
    // Accepted connections whose owner is not checked yet, and how many of them a check reads.
    QList<QPointer<QTcpSocket>> m_unchecked;
    int m_inCheck = 0;
    bool m_checking = false;
    bool m_floodLogged = false;
    bool m_answered = false;
};
