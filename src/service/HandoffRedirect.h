#pragma once

#include <QByteArray>
#include <QObject>
#include <QUrl>
#include <chrono>
#include <memory>

class Clock;
class QTcpServer;
class QTcpSocket;
class Timer;

// A one-time address of ours on the loopback interface that sends the browser on to another
// address. The address handed to the browser holds no secret (the browser is started with it on
// its command line, which every local user can read); the secret travels only in the redirect.
// It answers one request from a program of this user, with a 303 to the target, and then closes;
// a wrong path or another user's connection gets nothing, and it closes unused after a time-out.
// It deletes itself when it closes.
class HandoffRedirect : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds lifetime{60};

    // Listens on 127.0.0.1 at a free port under a random path; null when it cannot listen.
    static HandoffRedirect* start(const QUrl& target, Clock& clock, QObject* parent = nullptr);
    ~HandoffRedirect() override;

    // The address to give the browser.
    QUrl address() const;
    bool isListening() const;

    // The uid that owns the peer's end of a loopback TCP connection, read from /proc/net/tcp;
    // -1 when it is not found.
    static long long peerUid(quint16 peerPort, quint16 localPort);

Q_SIGNALS:
    void closed();

private:
    HandoffRedirect(const QUrl& target, QObject* parent);
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void close();

    QUrl m_target;
    QByteArray m_path;
    std::unique_ptr<QTcpServer> m_server;
    std::unique_ptr<Timer> m_expiry;
    bool m_answered = false;
};
