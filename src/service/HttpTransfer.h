#pragma once

#include "platform/CancellationToken.h"

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <coroutine>
#include <memory>

class Clock;
class Timer;

// One transfer of the service client. It owns the reply, bounds every wait for the next data by
// an idle time-out on our own clock (Qt reports its transfer time-out like an abort) and aborts on
// cancellation, so that a time-out, a cancellation and a dropped connection stay three different
// outcomes. A request is sent once: when the connection breaks before the answer's headers are
// read, Qt sends it again on a new connection. The body of a POST refuses to be sent twice (the
// service may have acted on the first copy), which ends the transfer as a lost connection; any
// other request ends there too once its second copy is out (a server that then never answered
// would leave the user waiting for the time-out).
// A coroutine waiting for the body or the end is resumed inside the reply's signal, so that an
// arrival costs one wake-up of the event loop; one woken by the headers, a time-out or a
// cancellation is resumed from the event loop, never inside that signal.
class HttpTransfer : public QObject {
    Q_OBJECT
public:
    enum class Interruption { none, timedOut, cancelled, connectionLost, tooLarge };

    // The most a reply may bring, also a streamed one: no answer of the service comes near it,
    // except the list of every conversation, whose call sets a cap of its own.
    static constexpr qint64 defaultMaxBodyBytes = 4 * 1024 * 1024;

    // A reply whose body (as announced, or as it arrives) grows beyond maxBodyBytes is cut off.
    HttpTransfer(QNetworkReply* reply, Clock& clock, std::chrono::milliseconds idleTimeout,
                 const CancellationToken& token, qint64 maxBodyBytes = defaultMaxBodyBytes);
    // Aborts a transfer that is still running.
    ~HttpTransfer() override;

    QNetworkReply* reply() const { return m_reply; }

    // Waits until the status and headers are in, or the transfer has ended.
    QCoro::Task<void> waitForHeaders();
    // Waits until the transfer has ended.
    QCoro::Task<void> waitForFinished();
    // The body bytes that are available now, after waiting for some; empty once the transfer has
    // ended and everything was read.
    QCoro::Task<QByteArray> readChunk();
    // Waits for body bytes like readChunk() and reads those available straight onto the end of
    // `body`: an empty `body` is first given room for the length the headers announce (within the
    // size limit), and grows by at least half its capacity when it must; false once the transfer
    // has ended and everything was read.
    QCoro::Task<bool> readInto(QByteArray& body);

    bool hasEnded() const { return m_ended; }
    // The most the reply's body may bring.
    qint64 maxBodyBytes() const { return m_maxBodyBytes; }
    Interruption interruption() const { return m_interruption; }
    // The HTTP status, or 0 when no HTTP answer has arrived.
    int status() const;
    // The error of a transfer that failed on its own, or whose connection broke before the
    // answer's headers were read or before the body had the length they announced
    // (RemoteHostClosedError); NoError when the answer arrived whole. Errors that Qt derives from
    // the HTTP status do not count.
    QNetworkReply::NetworkError transportError() const;

    // Throws CancellationError for a cancelled transfer and ResponseTooLargeError for one cut off
    // at its size limit; returns true for a timed-out one.
    bool throwIfInterrupted() const;

private:
    struct EventAwaiter {
        HttpTransfer* transfer;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { transfer->m_waiting = handle; }
        void await_resume() const noexcept {}
    };
    EventAwaiter nextEvent() { return EventAwaiter{this}; }

    // Resumes the waiting coroutine from the event loop.
    void onEvent();
    // Resumes the waiting coroutine here and now.
    void resumeNow();
    void restartIdleTimer();
    void checkSize(qint64 bytes);
    // The body's length as the headers announce it, when it is within the size limit; 0 otherwise.
    qsizetype announcedLength() const;
    // A connection that broke in the middle of the body may end the reply without an error; the
    // length the headers announced shows it.
    bool isCutShort() const;
    void interrupt(Interruption why);
    // Whether the reply may be aborted without Qt failing it twice.
    bool mayAbort() const;

    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<Timer> m_idleTimer;
    std::chrono::milliseconds m_idleTimeout;
    qint64 m_maxBodyBytes;
    QMetaObject::Connection m_cancelConnection;
    std::coroutine_handle<> m_waiting;
    bool m_resumeQueued = false;
    bool m_aborting = false;
    bool m_headersIn = false;
    bool m_ended = false;
    int m_timesSent = 0;
    qint64 m_bytesReceived = 0;
    qint64 m_bytesRead = 0;
    Interruption m_interruption = Interruption::none;
};
