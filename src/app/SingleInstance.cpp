#include "app/SingleInstance.h"

#include "BuildSettings.h"
#include "platform/Logging.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Long enough for a busy first instance to answer; a hung one is not waited for longer.
constexpr int kHandOverTimeoutMs = 2000;
// How often a start waiting for another's start lock looks again.
constexpr unsigned long kStartLockPollMs = 5;
// A hand-over message is one short line; anything longer is not one of ours.
constexpr qint64 kMaxMessageBytes = 256;

// Takes the kernel's lock on the file at `path` (made when missing and left in place: a removed
// lock file would let a start waiting on it and a later one both hold a lock). Waits for it at most
// kHandOverTimeoutMs; returns the descriptor to close to let go, or -1 when it was not taken.
int lockStart(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    QElapsedTimer waited;
    waited.start();
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || waited.hasExpired(kHandOverTimeoutMs)) {
            ::close(fd);
            return -1;
        }
        QThread::msleep(kStartLockPollMs);
    }
    return fd;
}

} // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance()
{
    delete m_server; // removes the socket file
}

QString SingleInstance::socketPath()
{
    // Qt creates the folder with mode 0700 when $XDG_RUNTIME_DIR is unset.
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return dir + QLatin1Char('/') + QLatin1String(BuildSettings::applicationId) + QLatin1String(".socket");
}

bool SingleInstance::claim()
{
    const QString path = socketPath();
    // Two starts at the same moment must not both decide to be the first: the lock is held until
    // this one listens or has handed over. A lock of the kernel's rather than a lock file's
    // contents: nothing is written or synced to disk, and the lock goes with the process however
    // it ends.
    const int startLock = lockStart(path + QLatin1String(".lock"));
    const auto unlock = qScopeGuard([startLock] {
        if (startLock >= 0)
            ::close(startLock);
    });

    QLocalSocket socket;
    socket.connectToServer(path);
    if (socket.waitForConnected(kHandOverTimeoutMs)) {
        socket.write(showMainWindowMessage);
        socket.waitForBytesWritten(kHandOverTimeoutMs);
        // The answer only tells that the request was read.
        socket.waitForReadyRead(kHandOverTimeoutMs);
        socket.disconnectFromServer();
        return false;
    }

    // Nobody answers: a socket file left behind by an ended run is removed.
    QLocalServer::removeServer(path);
    m_server = new QLocalServer;
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        qCWarning(lcApp, "Cannot listen on %s: %s", qPrintable(path), qPrintable(m_server->errorString()));
        return true;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    return true;
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kMaxMessageBytes)
                    socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(kMaxMessageBytes);
            if (line == showMainWindowMessage) {
                socket->write(QByteArrayLiteral("ok\n"));
                socket->flush();
                Q_EMIT mainWindowRequested();
            }
            socket->disconnectFromServer();
        });
    }
}
