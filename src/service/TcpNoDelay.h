#pragma once

#include <QtGlobal>

// Turns off Nagle's algorithm on this process's connections to the service.
//
// Qt's HTTP/1 client writes a request as the headers with at most 16 KiB of body, then the rest of
// the body in further writes; on a kept-alive connection the last, short write waits for the
// acknowledgement of the first, which the server delays (about 40 ms) while it waits for the rest.
// A dictation's upload is larger than 16 KiB, so every dictation after the first paid that wait.
// Qt sets no TCP_NODELAY on these sockets and offers no request attribute or socket access for it,
// so the option is set on the process's own connected TCP sockets to the service's port.
class TcpNoDelay {
public:
    TcpNoDelay() = delete;
    // Sets TCP_NODELAY on every connected TCP socket of this process whose peer port is `port`;
    // returns how many it found.
    static int applyToConnectionsTo(quint16 port);
    // Whether a socket has TCP_NODELAY set (tests).
    static bool isSet(int socket);
    // The connected TCP sockets of this process with that peer port.
    static QList<int> connectionsTo(quint16 port);
};
