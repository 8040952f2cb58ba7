/*
 * Runs queued work on one worker thread in arrival order. run pops one item at a time and runs it
 * with the lock released, setting m_busy so waitUntilIdle can tell an empty queue from one still
 * running its last item; sync queues a closure that signals a local condition variable and blocks
 * until it does.
 */
#include "platform/SerialQueue.h"

#include <pthread.h>

SerialQueue::SerialQueue(QString label) : m_label(std::move(label))
{
    // m_worker is declared last, so the mutex, condition variables and deque that run() uses
    // already exist when it starts.
    m_worker = std::thread([this] { run(); });
    // Linux thread names are at most 15 bytes.
    pthread_setname_np(m_worker.native_handle(), m_label.right(15).toUtf8().constData());
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_worker.join();
}

void SerialQueue::async(std::function<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        m_work.push_back(std::move(work));
    }
    m_wake.notify_one();
}

void SerialQueue::sync(const std::function<void()>& work)
{
    if (isCurrentThread()) {
        work();
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneCv;
    bool done = false;
    async([&] {
        work();
        std::lock_guard lock(doneMutex);
        done = true;
        doneCv.notify_one();
    });
    std::unique_lock lock(doneMutex);
    doneCv.wait(lock, [&] { return done; });
}

void SerialQueue::waitUntilIdle()
{
    if (isCurrentThread())
        return;
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_work.empty() && !m_busy; });
}

void SerialQueue::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_work.empty(); });
        // Stopping returns only once the queue is empty, so work queued before destruction still
        // runs.
        if (m_work.empty()) {
            if (m_stopping)
                return;
            continue;
        }
        auto work = std::move(m_work.front());
        m_work.pop_front();
        m_busy = true;
        lock.unlock();
        work();
        lock.lock();
        m_busy = false;
        if (m_work.empty())
            m_idle.notify_all();
    }
}
