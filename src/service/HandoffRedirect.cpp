#include "service/HandoffRedirect.h"

#include "platform/Clock.h"
#include "platform/Logging.h"

#include <QFile>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>
#include <array>
#include <unistd.h>

namespace {

// A request line and its headers; anything longer is not a browser asking for our address.
constexpr qint64 kMaxRequestBytes = 8192;

QByteArray randomPath()
{
    std::array<quint32, 8> words; // 256 bits
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char*>(words.data()), sizeof words);
    return '/' + bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

void answer(QTcpSocket* socket, const QByteArray& status, const QByteArray& headers = {})
{
    socket->write("HTTP/1.1 " + status + "\r\n" + headers +
                  "Cache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nContent-Length: 0\r\n"
                  "Connection: close\r\n\r\n");
    // The socket outlives the server: it ends once the answer is sent.
    socket->setParent(nullptr);
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->disconnectFromHost();
}

} // namespace

HandoffRedirect::HandoffRedirect(const QUrl& target, QObject* parent)
    : QObject(parent), m_target(target), m_path(randomPath()), m_server(std::make_unique<QTcpServer>())
{}

HandoffRedirect::~HandoffRedirect() = default;

HandoffRedirect* HandoffRedirect::start(const QUrl& target, Clock& clock, QObject* parent)
{
    auto* redirect = new HandoffRedirect(target, parent);
    if (!redirect->m_server->listen(QHostAddress::LocalHost, 0)) {
        qCWarning(lcService, "Cannot listen on the loopback interface for the web sign-in: %s",
                  qPrintable(redirect->m_server->errorString()));
        delete redirect;
        return nullptr;
    }
    connect(redirect->m_server.get(), &QTcpServer::newConnection, redirect,
            &HandoffRedirect::onNewConnection);
    redirect->m_expiry = clock.singleShot(lifetime, redirect, [redirect] { redirect->close(); });
    return redirect;
}

QUrl HandoffRedirect::address() const
{
    if (!isListening())
        return {};
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server->serverPort()) +
                QString::fromLatin1(m_path));
}

bool HandoffRedirect::isListening() const
{
    return m_server && m_server->isListening();
}

void HandoffRedirect::onNewConnection()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        // Only a program of this user (the browser it started) is answered.
        if (peerUid(socket->peerPort(), socket->localPort()) != static_cast<long long>(::getuid())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

void HandoffRedirect::onReadyRead(QTcpSocket* socket)
{
    if (m_answered)
        return;
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxRequestBytes)
            socket->abort();
        return;
    }
    const QList<QByteArray> request = socket->readLine(kMaxRequestBytes).trimmed().split(' ');
    const bool ours = request.size() == 3 && (request[0] == "GET" || request[0] == "HEAD") &&
                      request[1] == m_path && request[2].startsWith("HTTP/1.");
    if (!ours) {
        answer(socket, "404 Not Found");
        return;
    }
    m_answered = true;
    answer(socket, "303 See Other", "Location: " + m_target.toEncoded() + "\r\n");
    close();
}

void HandoffRedirect::close()
{
    if (!m_server)
        return;
    m_server->close();
    m_server.reset();
    // Stopped, not destroyed: this may run inside its own time-out.
    m_expiry->stop();
    Q_EMIT closed();
    deleteLater();
}

long long HandoffRedirect::peerUid(quint16 peerPort, quint16 localPort)
{
    // Columns: sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
    // Addresses are the raw network-order word in hexadecimal, then ":" and the port.
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    const quint32 loopback = qToBigEndian<quint32>(0x7F000001);
    const auto parse = [](const QByteArray& field, quint32* address, quint16* port) {
        const auto parts = field.split(':');
        bool okAddress = false;
        bool okPort = false;
        if (parts.size() == 2) {
            *address = parts[0].toUInt(&okAddress, 16);
            *port = static_cast<quint16>(parts[1].toUInt(&okPort, 16));
        }
        return okAddress && okPort;
    };
    table.readLine(); // header
    while (!table.atEnd()) {
        const QList<QByteArray> fields = table.readLine().simplified().split(' ');
        if (fields.size() < 8)
            continue;
        quint32 localAddress = 0;
        quint32 remoteAddress = 0;
        quint16 local = 0;
        quint16 remote = 0;
        if (!parse(fields[1], &localAddress, &local) || !parse(fields[2], &remoteAddress, &remote))
            continue;
        // The peer's own socket: its local end is the peer's port, its remote end is our port.
        if (localAddress == loopback && remoteAddress == loopback && local == peerPort &&
            remote == localPort) {
            bool ok = false;
            const long long uid = fields[7].toLongLong(&ok);
            return ok ? uid : -1;
        }
    }
    return -1;
}
