/*
 * Opens FFmpeg's libraries by file name and fills an FfmpegApi with their functions, at most once
 * per object: on a worker thread started by loadInBackground, or on the caller's thread in
 * waitForApi when nobody started. m_status moves from notLoaded to loading to loaded or failed
 * under m_mutex; whichever caller moves it out of notLoaded runs load(), and waitForApi blocks on
 * m_finished until load() publishes the result.
 */
#include "platform/linux/FfmpegLibrary.h"

#include "platform/Logging.h"
#include "platform/linux/FfmpegApi.h"
#include "platform/linux/RuntimeLibrary.h"

#include <QElapsedTimer>

namespace {

QString soname(const char* name, int major)
{
    // soname("avcodec", 60) gives "libavcodec.so.60".
    return QStringLiteral("lib%1.so.%2").arg(QLatin1String(name)).arg(major);
}

} // namespace

FfmpegLibrary::FfmpegLibrary()
    : FfmpegLibrary(QStringList{
          soname("avformat", LIBAVFORMAT_VERSION_MAJOR), soname("avcodec", LIBAVCODEC_VERSION_MAJOR),
          soname("swresample", LIBSWRESAMPLE_VERSION_MAJOR), soname("avutil", LIBAVUTIL_VERSION_MAJOR)})
{}

FfmpegLibrary::FfmpegLibrary(QStringList files) : m_files(std::move(files)) {}

FfmpegLibrary::~FfmpegLibrary()
{
    // The worker's lambda holds `this`, so it must end before the object goes.
    if (m_worker.joinable())
        m_worker.join();
}

void FfmpegLibrary::loadInBackground()
{
    std::lock_guard lock(m_mutex);
    if (m_status != Status::notLoaded)
        return;
    m_status = Status::loading;
    m_worker = std::thread([this] { load(); });
}

FfmpegLibrary::Status FfmpegLibrary::status() const
{
    std::lock_guard lock(m_mutex);
    return m_status;
}

const FfmpegApi* FfmpegLibrary::api() const
{
    std::lock_guard lock(m_mutex);
    return m_status == Status::loaded ? m_api.get() : nullptr;
}

QString FfmpegLibrary::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

const FfmpegApi* FfmpegLibrary::waitForApi(QString* error)
{
    std::unique_lock lock(m_mutex);
    if (m_status == Status::notLoaded) {
        // Marked loading before unlocking so that a concurrent loadInBackground does not start a
        // second load; the lock is released because load() takes it itself.
        m_status = Status::loading;
        lock.unlock();
        load();
        lock.lock();
    }
    m_finished.wait(lock, [this] { return m_status == Status::loaded || m_status == Status::failed; });
    if (m_status == Status::failed && error)
        *error = m_error;
    return m_status == Status::loaded ? m_api.get() : nullptr;
}

void FfmpegLibrary::load()
{
    QElapsedTimer timer;
    timer.start();
    auto api = std::make_unique<FfmpegApi>();
    RuntimeLibrary library(QStringLiteral("FFmpeg"));
    for (const QString& file : m_files)
        library.open(file);
#define TALVORI_FFMPEG_RESOLVE(name) library.resolve(api->name, #name);
    TALVORI_FFMPEG_FUNCTIONS(TALVORI_FFMPEG_RESOLVE)
#undef TALVORI_FFMPEG_RESOLVE
    const QString error = library.error();
    if (error.isEmpty()) {
        // The encoder reports its statistics on stderr at the end of every clip; the program keeps
        // the terminal quiet and reports failures through its own errors.
        api->av_log_set_level(AV_LOG_ERROR);
        qCInfo(lcAudio, "FFmpeg loaded in %lld ms", static_cast<long long>(timer.elapsed()));
    } else {
        qCWarning(lcAudio, "%s", qPrintable(error));
    }
    {
        // The api and status are published together under the lock, then waiters are woken to see
        // them.
        std::lock_guard lock(m_mutex);
        if (error.isEmpty()) {
            m_api = std::move(api);
            m_status = Status::loaded;
        } else {
            m_error = error;
            m_status = Status::failed;
        }
    }
    m_finished.notify_all();
}
