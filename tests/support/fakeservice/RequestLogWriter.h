#pragma once

#include "FakeKovaService.h"

#include <QFile>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// Appends each request to a file as one JSON line, on a thread of its own: turning an upload
// into JSON takes the service's thread long enough to delay the next request's read, which the
// program on the other end would be charged with.
class RequestLogWriter {
public:
    RequestLogWriter() = default;
    ~RequestLogWriter();
    RequestLogWriter(const RequestLogWriter&) = delete;
    RequestLogWriter& operator=(const RequestLogWriter&) = delete;

    // Opens `path` for appending and starts the thread; false when it cannot be opened.
    bool open(const QString& path);
    void append(const FakeKovaService::Request& request);

private:
    void run();

    QFile m_file;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<FakeKovaService::Request> m_queue;
    bool m_stopping = false;
    std::thread m_thread;
};
