#include "service/HttpTransfer.h"

#include "platform/Clock.h"
#include "platform/Logging.h"
#include "service/ResponseTooLargeError.h"

HttpTransfer::HttpTransfer(QNetworkReply* reply, Clock& clock, std::chrono::milliseconds idleTimeout,
                           const CancellationToken& token, qint64 maxBodyBytes)
    : m_reply(reply), m_idleTimer(clock.createTimer()), m_idleTimeout(idleTimeout),
      m_maxBodyBytes(maxBodyBytes)
{
    // No read buffer limit on the reply: with one, Qt's network thread waits for word from this
    // thread after every read, two more wake-ups per arrival. The size is checked as the bytes
    // arrive instead, before they are read.
    m_idleTimer->setSingleShot(true);
    connect(m_idleTimer.get(), &Timer::timeout, this, [this] { interrupt(Interruption::timedOut); });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        m_headersIn = true;
        if (const QVariant announced = m_reply->header(QNetworkRequest::ContentLengthHeader);
            announced.isValid())
            checkSize(announced.toLongLong());
        restartIdleTimer();
        onEvent();
    });
    connect(reply, &QNetworkReply::readyRead, this, [this] {
        restartIdleTimer();
        checkSize(m_bytesRead + m_reply->bytesAvailable());
        if (m_interruption == Interruption::none)
            resumeNow();
    });
    connect(reply, &QNetworkReply::uploadProgress, this, [this] { restartIdleTimer(); });
    connect(reply, &QNetworkReply::requestSent, this, [this] {
        if (++m_timesSent > 1)
            interrupt(Interruption::connectionLost);
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
        m_bytesReceived = received;
        restartIdleTimer();
        checkSize(received);
    });
    connect(reply, &QNetworkReply::finished, this, [this] {
        m_ended = true;
        m_idleTimer->stop();
        // Inside our own abort the caller still has work to do here: the coroutine waits its turn.
        if (m_aborting)
            onEvent();
        else
            resumeNow();
    });
    restartIdleTimer();
    m_cancelConnection = token.onCancel(this, [this] { interrupt(Interruption::cancelled); });
    if (reply->isFinished()) {
        m_ended = true;
        m_idleTimer->stop();
    }
}

HttpTransfer::~HttpTransfer()
{
    QObject::disconnect(m_cancelConnection);
    if (m_reply) {
        m_reply->disconnect(this);
        if (!m_reply->isFinished() && mayAbort())
            m_reply->abort();
        m_reply->deleteLater();
    }
    // We may be destroyed while the timer is delivering; let it go once that has returned.
    m_idleTimer->stop();
    m_idleTimer.release()->deleteLater();
}

void HttpTransfer::restartIdleTimer()
{
    if (!m_ended)
        m_idleTimer->start(m_idleTimeout);
}

void HttpTransfer::checkSize(qint64 bytes)
{
    if (bytes > m_maxBodyBytes && m_interruption == Interruption::none) {
        qCWarning(lcService, "%s: the reply is larger than %lld bytes; cut off",
                  qPrintable(m_reply->url().path()), m_maxBodyBytes);
        interrupt(Interruption::tooLarge);
    }
}

void HttpTransfer::interrupt(Interruption why)
{
    if (m_ended || m_interruption != Interruption::none || !m_reply)
        return;
    m_interruption = why;
    if (mayAbort()) {
        m_aborting = true;
        m_reply->abort(); // emits finished
        m_aborting = false;
    }
    if (!m_ended) {
        m_ended = true;
        onEvent();
    }
}

bool HttpTransfer::mayAbort() const
{
    // A reply that has failed already finishes on its own, and so does one whose status is an
    // error: Qt's network thread reports that status as the reply's error once the body is in,
    // and an abort before that report lands makes the reply fail twice (Qt warns). Let go (the
    // reply is deleted later), such a reply ends its transfer all the same.
    return m_reply->error() == QNetworkReply::NoError && status() < 400;
}

void HttpTransfer::onEvent()
{
    if (!m_waiting || m_resumeQueued)
        return;
    m_resumeQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_resumeQueued = false;
            auto handle = std::exchange(m_waiting, {});
            if (handle)
                handle.resume();
        },
        Qt::QueuedConnection);
}

void HttpTransfer::resumeNow()
{
    // Nothing of this object is used after the resumed coroutine returns here: it may have
    // destroyed the transfer.
    if (auto handle = std::exchange(m_waiting, {}))
        handle.resume();
}

QCoro::Task<void> HttpTransfer::waitForHeaders()
{
    while (!m_headersIn && !m_ended)
        co_await nextEvent();
}

QCoro::Task<void> HttpTransfer::waitForFinished()
{
    while (!m_ended)
        co_await nextEvent();
}

QCoro::Task<QByteArray> HttpTransfer::readChunk()
{
    for (;;) {
        if (m_interruption == Interruption::none && m_reply && m_reply->bytesAvailable() > 0) {
            QByteArray bytes = m_reply->readAll();
            m_bytesRead += bytes.size();
            co_return bytes;
        }
        if (m_ended)
            co_return QByteArray();
        co_await nextEvent();
    }
}

QCoro::Task<bool> HttpTransfer::readInto(QByteArray& body)
{
    for (;;) {
        if (m_interruption == Interruption::none && m_reply && m_reply->bytesAvailable() > 0) {
            const qint64 available = m_reply->bytesAvailable();
            const qsizetype had = body.size();
            if (body.capacity() - had < available) {
                // The first piece makes room for the whole body its headers announce, so that a
                // body arriving in many pieces is never moved to a larger buffer; one longer than
                // announced (inflated on the way) grows by half.
                const qsizetype wanted = had == 0 ? announcedLength() : body.capacity() + body.capacity() / 2;
                body.reserve(std::max(had + qsizetype(available), wanted));
            }
            body.resize(had + qsizetype(available));
            const qint64 read = m_reply->read(body.data() + had, available);
            body.resize(had + qsizetype(std::max<qint64>(read, 0)));
            m_bytesRead += std::max<qint64>(read, 0);
            co_return true;
        }
        if (m_ended)
            co_return false;
        co_await nextEvent();
    }
}

qsizetype HttpTransfer::announcedLength() const
{
    // A length beyond the cap has cut the transfer off already; no buffer is made for it.
    const qint64 announced = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    return announced > 0 && announced <= m_maxBodyBytes ? qsizetype(announced) : 0;
}

int HttpTransfer::status() const
{
    if (!m_reply)
        return 0;
    const auto v = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return v.isValid() ? v.toInt() : 0;
}

QNetworkReply::NetworkError HttpTransfer::transportError() const
{
    if (m_interruption == Interruption::connectionLost)
        return QNetworkReply::RemoteHostClosedError;
    if (!m_reply)
        return QNetworkReply::UnknownNetworkError;
    const auto error = m_reply->error();
    // Qt would have sent the request again on a new connection, and the body of a POST refuses
    // to be sent twice: the connection was lost after the request went out.
    if (error == QNetworkReply::ContentReSendError)
        return QNetworkReply::RemoteHostClosedError;
    // Codes from 200 on are Qt's reading of an HTTP status (content, protocol and server errors),
    // except the few protocol errors that mean the answer could not be read at all.
    if (error == QNetworkReply::NoError)
        return isCutShort() ? QNetworkReply::RemoteHostClosedError : error;
    if (error < 200 || error == QNetworkReply::ProtocolFailure ||
        error == QNetworkReply::ProtocolUnknownError)
        return error;
    return status() > 0 ? QNetworkReply::NoError : error;
}

bool HttpTransfer::isCutShort() const
{
    // A compressed body arrives inflated, and its announced length is of the compressed bytes.
    if (!m_ended || m_reply->attribute(QNetworkRequest::OriginalContentLengthAttribute).isValid())
        return false;
    const QVariant announced = m_reply->header(QNetworkRequest::ContentLengthHeader);
    return announced.isValid() && m_bytesReceived < announced.toLongLong();
}

bool HttpTransfer::throwIfInterrupted() const
{
    if (m_interruption == Interruption::cancelled)
        throw CancellationError();
    if (m_interruption == Interruption::tooLarge)
        throw ResponseTooLargeError(m_maxBodyBytes);
    return m_interruption == Interruption::timedOut;
}
