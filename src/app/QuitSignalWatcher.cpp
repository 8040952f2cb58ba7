/*
 * Turns SIGTERM and SIGINT into a Qt signal. A socket pair is made, and the signal handler writes
 * one byte into one end. A QSocketNotifier on the other end wakes the event loop, which drains the
 * bytes and emits quitRequested(). The pair lives in a file-scope array shared by the handler and
 * the watcher.
 */
#include "app/QuitSignalWatcher.h"

#include "platform/Logging.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The signal handler writes the signal's number here; the event loop reads it at the other end.
int s_signalPipe[2] = {-1, -1};

// The handler makes only a write() call, which may run inside a signal handler. errno is restored
// so the interrupted code sees its own value.
void onQuitSignal(int signal)
{
    const int savedErrno = errno;
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const auto written = ::write(s_signalPipe[0], &byte, 1);
    errno = savedErrno;
}

} // namespace

QuitSignalWatcher::QuitSignalWatcher(QObject* parent) : QObject(parent)
{
    // When the pair cannot be made, no handler is installed and the notifier stays null. Both
    // signals then keep their default action, and the destructor does nothing.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s_signalPipe) != 0) {
        qCWarning(lcApp, "Cannot watch for SIGTERM and SIGINT: %s", strerror(errno));
        return;
    }
    // A full pipe must never block the signal handler; one pending byte is enough anyway.
    ::fcntl(s_signalPipe[0], F_SETFL, ::fcntl(s_signalPipe[0], F_GETFL) | O_NONBLOCK);
    m_signalNotifier = new QSocketNotifier(s_signalPipe[1], QSocketNotifier::Read);
    connect(m_signalNotifier, &QSocketNotifier::activated, this, &QuitSignalWatcher::onSignalNotifier);

    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    // With SA_RESTART, system calls the signal interrupts are restarted rather than failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

QuitSignalWatcher::~QuitSignalWatcher()
{
    // Nothing was installed, so there is nothing to undo.
    if (!m_signalNotifier)
        return;
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    // The notifier is deleted before its descriptor is closed.
    delete m_signalNotifier;
    ::close(s_signalPipe[0]);
    ::close(s_signalPipe[1]);
    // The ends are marked closed, so a later watcher starts from the same state.
    s_signalPipe[0] = s_signalPipe[1] = -1;
}

void QuitSignalWatcher::onSignalNotifier()
{
    // Up to 16 pending bytes are drained in one read, so several signals that arrive together give
    // one emission per read. The signal number is not looked at.
    char bytes[16];
    [[maybe_unused]] const auto read = ::read(s_signalPipe[1], bytes, sizeof bytes);
    Q_EMIT quitRequested();
}
