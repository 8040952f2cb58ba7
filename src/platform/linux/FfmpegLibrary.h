#pragma once

#include <QString>
#include <QStringList>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

struct FfmpegApi;

// FFmpeg's container, codec and resampling libraries, opened at run time. Linked into the program,
// they and their more than a hundred dependencies were mapped and relocated before main() on every
// start and held some 16 MiB of memory in a program that may never record. Opened here, on a worker
// thread while the first recording runs, they cost neither the start nor that recording's start.
// The libraries stay loaded until the process ends.
class FfmpegLibrary {
public:
    enum class Status { notLoaded, loading, loaded, failed };

    // The libraries of the major versions the program was built against.
    FfmpegLibrary();
    // Other library files, in the order they are opened (tests name a missing one).
    explicit FfmpegLibrary(QStringList files);
    ~FfmpegLibrary();
    FfmpegLibrary(const FfmpegLibrary&) = delete;
    FfmpegLibrary& operator=(const FfmpegLibrary&) = delete;

    // Starts opening the libraries on a worker thread and returns at once; does nothing once
    // started.
    void loadInBackground();
    Status status() const;
    // The functions once loaded, else null. Never waits.
    const FfmpegApi* api() const;
    // The functions, loading them on this thread when nobody has started, or waiting for the worker.
    // Null when a library or function is missing; then `error` says which.
    const FfmpegApi* waitForApi(QString* error);
    // Why loading failed (empty unless the status is failed).
    QString error() const;

private:
    void load();

    const QStringList m_files;
    mutable std::mutex m_mutex;
    std::condition_variable m_finished;
    Status m_status = Status::notLoaded;
    std::unique_ptr<FfmpegApi> m_api;
    QString m_error;
    std::thread m_worker;
};
