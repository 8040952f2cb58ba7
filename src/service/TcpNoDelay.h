#pragma once

#include <QList>
#include <QtGlobal>

class QNetworkReply;

// Turns off Nagle's algorithm on this process's connections to the service.
//
// Qt's HTTP/1 client writes a request as the headers with at most 16 KiB of body, then the rest of
// the body in further writes; on a kept-alive connection the last, short write waits for the
// acknowledgement of the first, which the server delays (about 40 ms) while it waits for the rest.
// A dictation's upload is larger than 16 KiB, so every dictation after the first paid that wait.
// Qt sets no TCP_NODELAY on these sockets and offers no request attribute or socket access for it,
// so the option is set on the process's own connected TCP sockets to the service's port.
//
// Finding them means a pass over every descriptor of the program, so a pass is made only where it
// can matter: before a request whose body goes out in more than one write, and only when a
// connection may have been opened since the last pass. A request written in one go cannot be held
// back: nothing of the connection waits for an acknowledgement when it goes out.
class TcpNoDelay {
public:
    // A body up to this size goes out in the same write as its headers.
    static constexpr qsizetype oneWriteBodyLimit = 8 * 1024;

    // Before a request with a body of `bodySize` bytes goes out to `port`: sets the option on the
    // connections it may go out on, unless it is written in one go or no connection was opened
    // since the last pass.
    void beforeRequest(quint16 port, qsizetype bodySize);
    // A connection may have been opened: the next request that can be held back makes a pass.
    void connectionOpened() { m_unsetConnections = true; }
    // Reports the connection a reply opens: as it starts, and again once the reply is done (a
    // pass made while the connection was still being set up cannot have found it).
    void watch(QNetworkReply* reply);
    // Makes a pass now when a connection may have been opened since the last one (for a set-up
    // connection, while nothing waits for it). Returns how many connections it found.
    int settle(quint16 port);
    // How many passes were made (tests).
    int passes() const { return m_passes; }

    // Sets TCP_NODELAY on every connected TCP socket of this process whose peer port is `port`;
    // returns how many it found.
    static int applyToConnectionsTo(quint16 port);
    // Whether a socket has TCP_NODELAY set (tests).
    static bool isSet(int socket);
    // The connected TCP sockets of this process with that peer port.
    static QList<int> connectionsTo(quint16 port);

private:
    // At first nothing is known about the connections that exist.
    bool m_unsetConnections = true;
    int m_passes = 0;
};
