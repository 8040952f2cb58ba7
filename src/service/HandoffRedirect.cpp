#include "service/HandoffRedirect.h"

#include "platform/Clock.h"
#include "platform/GuardedTask.h"
#include "platform/Logging.h"

#include <QCoroFuture>
#include <QFile>
#include <QHash>
#include <QPromise>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThreadPool>
#include <algorithm>
#include <array>
#include <cstring>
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

void refuse(QTcpSocket* socket)
{
    socket->abort();
    socket->deleteLater();
}

// A socket's two ends as one text: both addresses in their 16-byte IPv6 form (an IPv4 address
// v4-mapped), each followed by its port.
using SocketKey = QByteArray;

void appendEnd(SocketKey& key, const Q_IPV6ADDR& address, quint16 port)
{
    key.append(reinterpret_cast<const char*>(address.c), sizeof address.c);
    key.append(static_cast<char>(port >> 8));
    key.append(static_cast<char>(port & 0xFF));
}

SocketKey keyOf(const HandoffRedirect::SocketEnds& ends)
{
    SocketKey key;
    appendEnd(key, ends.localAddress.toIPv6Address(), ends.localPort);
    appendEnd(key, ends.remoteAddress.toIPv6Address(), ends.remotePort);
    return key;
}

// One address column of the table: the address in network order as 32-bit words, each printed in
// hexadecimal as this machine reads it from memory (8 digits for IPv4, 32 for IPv6), then ":" and
// the port.
bool parseEnd(const QByteArray& field, Q_IPV6ADDR* address, quint16* port)
{
    const qsizetype colon = field.indexOf(':');
    if (colon != 8 && colon != 32)
        return false;
    quint8 bytes[16] = {};
    for (qsizetype at = 0; at < colon; at += 8) {
        bool ok = false;
        const quint32 word = field.mid(at, 8).toUInt(&ok, 16);
        if (!ok)
            return false;
        std::memcpy(bytes + at / 2, &word, sizeof word);
    }
    *address = {};
    if (colon == 8) {
        address->c[10] = 0xFF;
        address->c[11] = 0xFF;
        std::memcpy(address->c + 12, bytes, 4);
    } else {
        std::memcpy(address->c, bytes, 16);
    }
    bool ok = false;
    const uint value = field.mid(colon + 1).toUInt(&ok, 16);
    if (!ok || value > 0xFFFF)
        return false;
    *port = static_cast<quint16>(value);
    return true;
}

// Looks in one table for the sockets of `wanted` that `owners` does not hold yet.
void findOwners(QIODevice& table, const QList<HandoffRedirect::SocketEnds>& wanted,
                HandoffRedirect::Owners& owners, QDeadlineTimer deadline)
{
    QHash<SocketKey, QList<qsizetype>> missing;
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        if (!owners[i])
            missing[keyOf(wanted[i])].append(i);
    }
    // Columns: sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid
    // timeout inode ...
    constexpr qsizetype kState = 3;
    constexpr qsizetype kUid = 7;
    constexpr qsizetype kInode = 9;
    table.readLine(); // header
    // Read until a line comes back empty: on a /proc file atEnd() turns true whenever the read
    // buffer runs dry (first after 8,191 rows), long before the table ends.
    while (!missing.isEmpty() && !deadline.hasExpired()) {
        const QByteArray line = table.readLine();
        if (line.isEmpty())
            break;
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Only a live connection's row names its owner; a closed one (TIME_WAIT and the like)
        // carries uid 0 and no inode.
        if (fields.size() <= kInode || fields[kState] != "01")
            continue;
        bool ok = false;
        if (fields[kInode].toULongLong(&ok) == 0 || !ok)
            continue;
        Q_IPV6ADDR localAddress;
        Q_IPV6ADDR remoteAddress;
        quint16 localPort = 0;
        quint16 remotePort = 0;
        if (!parseEnd(fields[1], &localAddress, &localPort) ||
            !parseEnd(fields[2], &remoteAddress, &remotePort))
            continue;
        SocketKey key;
        appendEnd(key, localAddress, localPort);
        appendEnd(key, remoteAddress, remotePort);
        const auto found = missing.constFind(key);
        if (found == missing.constEnd())
            continue;
        const uint uid = fields[kUid].toUInt(&ok);
        if (!ok)
            continue;
        for (const qsizetype i : *found)
            owners[i] = uid;
        missing.erase(found);
    }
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
        if (m_unchecked.size() + m_inCheck >= maxAwaitingCheck) {
            // More at once than any browser opens: a flood. Dropped before any work is spent on
            // it; the browser's own connection comes again.
            if (!m_floodLogged) {
                qCWarning(lcService, "Dropping connections to the web sign-in address: more than %d at once",
                          maxAwaitingCheck);
                m_floodLogged = true;
            }
            refuse(socket);
            continue;
        }
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        m_unchecked.append(socket);
    }
    if (!m_checking && !m_unchecked.isEmpty()) {
        m_checking = true;
        detach(checkPeers(), lcService, "Checking who connects to the web sign-in address");
    }
}

QCoro::Task<void> HandoffRedirect::checkPeers()
{
    while (m_server && !m_unchecked.isEmpty()) {
        QList<QPointer<QTcpSocket>> batch;
        QList<SocketEnds> peers;
        for (const QPointer<QTcpSocket>& socket : std::exchange(m_unchecked, {})) {
            if (!socket) // gone while it waited
                continue;
            batch.append(socket);
            // The peer's own socket: its local end is our remote end, and the other way round.
            peers.append(
                {socket->peerAddress(), socket->peerPort(), socket->localAddress(), socket->localPort()});
        }
        m_inCheck = batch.size();
        const Owners owners = co_await whileAlive(this, lookUpOwners(peers));
        m_inCheck = 0;
        for (qsizetype i = 0; i < batch.size(); ++i) {
            QTcpSocket* socket = batch[i];
            if (!socket)
                continue;
            // Only a program of this user (the browser it started) is answered.
            if (m_server && owners.value(i) == static_cast<uint>(::getuid()))
                admit(socket);
            else
                refuse(socket);
        }
    }
    m_checking = false;
}

QFuture<HandoffRedirect::Owners> HandoffRedirect::lookUpOwners(QList<SocketEnds> wanted)
{
    auto promise = std::make_shared<QPromise<Owners>>();
    promise->start();
    QFuture<Owners> future = promise->future();
    // Counted from now: waiting for a free worker is part of the check's time.
    const QDeadlineTimer deadline(checkTime);
    QThreadPool::globalInstance()->start([promise, wanted = std::move(wanted), deadline] {
        promise->addResult(socketOwners(wanted, deadline));
        promise->finish();
    });
    return future;
}

void HandoffRedirect::admit(QTcpSocket* socket)
{
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    if (socket->bytesAvailable() > 0)
        onReadyRead(socket);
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
    if (request.size() != 3 || request[1] != m_path || !request[2].startsWith("HTTP/1.")) {
        answer(socket, "404 Not Found");
        return;
    }
    if (request[0] != "GET") {
        // Only the browser's GET spends the address: a HEAD (a link checker, an opener looking
        // at the type first) learns nothing of the target and leaves the address working.
        answer(socket, "405 Method Not Allowed", "Allow: GET\r\n");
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

HandoffRedirect::Owners HandoffRedirect::socketOwners(QIODevice& table, const QList<SocketEnds>& wanted,
                                                      QDeadlineTimer deadline)
{
    Owners owners(wanted.size());
    findOwners(table, wanted, owners, deadline);
    return owners;
}

HandoffRedirect::Owners HandoffRedirect::socketOwners(const QList<SocketEnds>& wanted,
                                                      QDeadlineTimer deadline, const QStringList& tables)
{
    Owners owners(wanted.size());
    for (const QString& path : tables) {
        if (std::all_of(owners.cbegin(), owners.cend(), [](const auto& owner) { return owner.has_value(); }))
            break;
        QFile table(path);
        if (table.open(QIODevice::ReadOnly))
            findOwners(table, wanted, owners, deadline);
    }
    return owners;
}
