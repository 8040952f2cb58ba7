#pragma once

#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// A serial work queue with one worker thread, for file writes off the main thread
// ("kova.chat.store.io", "kova.memory.store.io"). Work runs in the order it was queued.
class SerialQueue {
public:
    explicit SerialQueue(QString label);
    // Runs what is still queued, then stops the worker.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& label() const { return m_label; }

    void async(std::function<void()> work);
    // Runs work on the queue and waits for it. Calling it from the queue's own thread runs it
    // in place, so it cannot deadlock.
    void sync(const std::function<void()>& work);
    // Waits until everything queued so far has run.
    void waitUntilIdle();
    bool isCurrentThread() const { return std::this_thread::get_id() == m_worker.get_id(); }

private:
    void run();

    QString m_label;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_work;
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_worker;
};
