#include "service/TcpNoDelay.h"

#include <QList>
#include <QNetworkReply>

#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdlib>
#include <memory>

namespace {

// The peer port of a connected TCP socket; 0 for anything else (another kind of file, another
// kind of socket, a listening one). Another thread may close the descriptor meanwhile: every step
// then fails harmlessly.
quint16 peerPort(int fd)
{
    // One call tells a TCP socket from everything else (a file or a pipe fails with ENOTSOCK): a
    // pass goes over every descriptor of the program.
    int value = 0;
    socklen_t length = sizeof value;
    if (::getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &value, &length) != 0 || value != IPPROTO_TCP)
        return 0;
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0)
        return 0;
    if (peer.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(peer).sin_port);
    if (peer.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(peer).sin6_port);
    return 0;
}

} // namespace

void TcpNoDelay::beforeRequest(quint16 port, qsizetype bodySize)
{
    if (bodySize > oneWriteBodyLimit)
        settle(port);
}

void TcpNoDelay::watch(QNetworkReply* reply)
{
    const auto opened = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::socketStartedConnecting, reply, [this, opened] {
        *opened = true;
        connectionOpened();
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, opened] {
        if (*opened)
            connectionOpened();
    });
}

int TcpNoDelay::settle(quint16 port)
{
    if (!m_unsetConnections)
        return 0;
    // Cleared before the pass: a connection opened from here on is reported again.
    m_unsetConnections = false;
    ++m_passes;
    return applyToConnectionsTo(port);
}

QList<int> TcpNoDelay::connectionsTo(quint16 port)
{
    QList<int> found;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return found;
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == own)
            continue;
        if (peerPort(int(fd)) == port)
            found.append(int(fd));
    }
    ::closedir(dir);
    return found;
}

int TcpNoDelay::applyToConnectionsTo(quint16 port)
{
    const QList<int> sockets = connectionsTo(port);
    for (int fd : sockets) {
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    return int(sockets.size());
}

bool TcpNoDelay::isSet(int socket)
{
    int value = 0;
    socklen_t length = sizeof value;
    return ::getsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &value, &length) == 0 && value != 0;
}
