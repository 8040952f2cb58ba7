/*
 * A mutex-guarded queue feeds one writer thread. append() pushes a request and wakes the thread,
 * and run() writes each request in order. The destructor sets m_stopping and joins the thread,
 * which ends only once the queue is empty.
 */
#include "RequestLogWriter.h"

#include <QJsonDocument>

RequestLogWriter::~RequestLogWriter()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

bool RequestLogWriter::open(const QString& path)
{
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    m_thread = std::thread([this] { run(); });
    return true;
}

void RequestLogWriter::append(const FakeKovaService::Request& request)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(request);
    }
    m_wake.notify_one();
}

void RequestLogWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        // The queue is empty here only when stopping, so every request queued before destruction
        // is written first.
        if (m_queue.empty())
            return; // stopping, and everything is written
        const FakeKovaService::Request request = std::move(m_queue.front());
        m_queue.pop_front();
        // The lock is released while writing, so append() never waits on file I/O.
        lock.unlock();
        m_file.write(QJsonDocument(request.toJson()).toJson(QJsonDocument::Compact) + '\n');
        m_file.flush();
        lock.lock();
    }
}
