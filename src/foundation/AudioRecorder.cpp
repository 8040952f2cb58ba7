#include "foundation/AudioRecorder.h"

#include "foundation/RecordingError.h"
#include "platform/AacFileWriter.h"
#include "platform/AfterFirstWindow.h"
#include "platform/AudioCapture.h"
#include "platform/Clock.h"
#include "platform/Logging.h"
#include "platform/MicrophoneAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Our private folders in the temporary directory: "talvori-clips-" and six characters of mkdtemp.
const QString kPrivateDirPrefix = QStringLiteral("talvori-clips-");
constexpr int kPrivateDirRandom = 6;
// Inside each: the lock its recorder holds while it lives, holding that process's id once set up.
constexpr char kLockName[] = "/.lock";

// A start that fails is logged with the step that failed, never with the reason's text: it can
// name the clip's file.
[[noreturn]] void refuseStart(const char* step, const RecordingError& error)
{
    qCWarning(lcAudio, "Recording not started: %s", step);
    throw error;
}

} // namespace

AudioRecorder::AudioRecorder(AudioCapture& capture, AacFileWriter& writer, MicrophoneAccess& microphone,
                             Clock& clock, QString directory, QObject* parent)
    : QObject(parent), m_capture(capture), m_writer(writer), m_microphone(microphone), m_clock(clock),
      m_directory(std::move(directory))
{
    if (m_directory.isEmpty())
        removeLeftRecordings(QDir::tempPath());
    // Asking for the inputs connects to the sound server: once the first window is on screen, not
    // before. A recording that starts before then asks for itself.
    AfterFirstWindow::run(this, [this] { checkPermission(); });
}

AudioRecorder::~AudioRecorder()
{
    if (m_isRecording)
        cancelRecording();
    removePrivateDirectory();
}

int AudioRecorder::removeLeftRecordings(const QString& tempDir)
{
    int removed = 0;
    const QStringList names = QDir(tempDir).entryList({kPrivateDirPrefix + QStringLiteral("*")},
                                                      QDir::Dirs | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (name.size() != kPrivateDirPrefix.size() + kPrivateDirRandom)
            continue;
        const QString folder = tempDir + QLatin1Char('/') + name;
        const QByteArray nativeFolder = QFile::encodeName(folder);
        struct stat info = {};
        if (::lstat(nativeFolder.constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != ::geteuid())
            continue; // not a folder of ours
        const int fd = ::open((nativeFolder + kLockName).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue; // no lock (yet): its recorder may be making it
        struct stat lock = {};
        // Free and written: its process has ended. Free and empty: its recorder is between making
        // the lock and taking it.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &lock) == 0 && lock.st_size > 0 &&
            QDir(folder).removeRecursively())
            ++removed;
        ::close(fd);
    }
    return removed;
}

void AudioRecorder::removePrivateDirectory()
{
    if (!m_privateDir.isEmpty())
        QDir(m_privateDir).removeRecursively();
    if (m_privateDirLock >= 0)
        ::close(m_privateDirLock);
    m_privateDir.clear();
    m_privateDirLock = -1;
}

void AudioRecorder::checkPermission()
{
    const bool granted = m_microphone.status() == MicrophoneAccess::Status::authorized;
    if (granted != m_hasPermission) {
        m_hasPermission = granted;
        Q_EMIT hasPermissionChanged();
    }
}

QString AudioRecorder::recordingsDirectory(QString* error)
{
    if (!m_directory.isEmpty())
        return m_directory;
    if (!m_privateDir.isEmpty() && QFileInfo(m_privateDir).isDir())
        return m_privateDir;
    removePrivateDirectory(); // gone meanwhile (a cleaner of the temporary directory)
    const auto fail = [error](const char* what) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QString::fromLatin1(what),
                                                  QString::fromLocal8Bit(strerror(errno)));
        return QString();
    };
    // mkdtemp makes the folder with mode 0700 under a fresh name; nobody else can list or swap the
    // clips in it.
    QByteArray folder = QFile::encodeName(QDir::tempPath() + QLatin1Char('/') + kPrivateDirPrefix) +
                        QByteArray(kPrivateDirRandom, 'X');
    if (!::mkdtemp(folder.data()))
        return fail("Cannot create the recordings folder");
    m_privateDir = QFile::decodeName(folder);
    // The lock tells a later run whether this folder's recorder still lives: the system lets it go
    // however the process ends. Our process id is written once it is held, so that a run that
    // cleans up meanwhile never takes a folder being set up for one that has ended.
    m_privateDirLock =
        ::open((folder + kLockName).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_privateDirLock < 0 || ::flock(m_privateDirLock, LOCK_EX) != 0) {
        const QString reason = fail("Cannot lock the recordings folder");
        removePrivateDirectory();
        return reason;
    }
    const QByteArray pid = QByteArray::number(qint64(::getpid()));
    [[maybe_unused]] const auto written = ::write(m_privateDirLock, pid.constData(), size_t(pid.size()));
    return m_privateDir;
}

QString AudioRecorder::startRecording()
{
    checkPermission();
    if (!m_hasPermission) {
        // Linux has no microphone permission: what is missing is the microphone itself.
        if (!m_microphone.hasInputDevice())
            refuseStart("no microphone", RecordingError(RecordingError::Kind::noMicrophone));
        refuseStart("no microphone access", RecordingError(RecordingError::Kind::noPermission));
    }

    QString reason;
    const QString directory = recordingsDirectory(&reason);
    if (directory.isEmpty())
        refuseStart("no folder for the clip", RecordingError::setupFailed(reason));
    // Seconds since 1970 as the shortest decimal that reads back the same, so two clips in the
    // same second get different names.
    double seconds = double(m_clock.now().toMSecsSinceEpoch()) / 1000.0;
    QString path;
    for (int attempt = 0; attempt < 5; ++attempt, seconds += 0.001) {
        path = directory + QStringLiteral("/kova_recording_") +
               QLocale::c().toString(seconds, 'f', QLocale::FloatingPointShortest) + QStringLiteral(".m4a");
        if (!QFileInfo::exists(path))
            break;
    }
    m_pcmConnection = connect(&m_capture, &AudioCapture::samplesCaptured, this, &AudioRecorder::onSamples);
    if (!m_capture.start(&reason)) {
        // Without an input there will be no clip: say so now rather than with a too-short file.
        disconnect(m_pcmConnection);
        refuseStart("the input could not be opened", RecordingError::setupFailed(reason));
    }
    // The capture first, the file after it: the capture hands over its samples from the event
    // loop, which does not run before the file is open, and the recording is live the sooner.
    if (!m_writer.open(path, &reason)) {
        m_capture.stop();
        disconnect(m_pcmConnection);
        refuseStart("the clip's file could not be opened", RecordingError::setupFailed(reason));
    }

    m_recordingPath = path;
    setIsRecording(true);
    setRecordingDuration(0);
    m_startMonotonicMs = m_clock.monotonicMs();
    setRecordingStartTime(m_clock.now());
    setAudioLevel(0);
    setPeakLevel(0);
    setMaxLevel(0);
    m_maxDurationTriggered = false;
    startLevelMonitoring();
    return path;
}

void AudioRecorder::startLevelMonitoring()
{
    m_nextLevelMs = m_startMonotonicMs + levelInterval.count();
    m_durationTimer = m_clock.repeating(durationInterval, this, [this] { updateDuration(); });
}

void AudioRecorder::stopLevelMonitoring()
{
    m_nextLevelMs.reset();
    m_durationTimer.reset();
}

float AudioRecorder::levelForPower(float decibels)
{
    if (decibels >= 0)
        return 1.0f;
    return (std::max(decibels, -60.0f) + 60.0f) / 60.0f;
}

void AudioRecorder::onSamples(const QByteArray& pcm)
{
    if (m_writer.isOpen())
        m_writer.write(pcm);
    if (!m_nextLevelMs)
        return;
    const qint64 now = m_clock.monotonicMs();
    if (now < *m_nextLevelMs)
        return;
    // Keep to the grid of readings while samples come often; after a gap start it afresh.
    *m_nextLevelMs += levelInterval.count();
    if (*m_nextLevelMs <= now)
        m_nextLevelMs = now + levelInterval.count();
    updateLevels();
}

void AudioRecorder::updateLevels()
{
    if (!m_isRecording || !m_capture.isCapturing())
        return;
    m_capture.updateMeters();
    const float average = levelForPower(m_capture.averagePower());
    setAudioLevel(average);
    setPeakLevel(levelForPower(m_capture.peakPower()));
    setMaxLevel(std::max(m_maxLevel, average));
}

void AudioRecorder::updateDuration()
{
    if (m_recordingStartTime.isValid())
        // Monotonic, so a change of the system time does not stretch or shrink the clip.
        setRecordingDuration(double(m_clock.monotonicMs() - m_startMonotonicMs) / 1000.0);
    if (!m_maxDurationTriggered && m_isRecording && m_recordingDuration >= maxRecordingSec) {
        m_maxDurationTriggered = true;
        Q_EMIT maxDurationReached();
    }
}

void AudioRecorder::stopPlatformRecorder()
{
    // The capture hands over what it still buffers while it stops; the writer takes it.
    m_capture.stop();
    disconnect(m_pcmConnection);
}

std::optional<QString> AudioRecorder::stopRecording()
{
    stopLevelMonitoring();
    stopPlatformRecorder();
    std::optional<QString> path = std::exchange(m_recordingPath, std::nullopt);
    if (m_writer.isOpen()) {
        QString reason;
        if (!m_writer.finish(&reason) && path) {
            // A file without its trailer is no clip; do not hand it on as one.
            QFile::remove(*path);
            path.reset();
        }
    }
    setIsRecording(false);
    setAudioLevel(0);
    setPeakLevel(0);
    return path;
}

void AudioRecorder::cancelRecording()
{
    stopLevelMonitoring();
    stopPlatformRecorder();
    if (m_writer.isOpen())
        m_writer.abort();
    if (m_recordingPath)
        QFile::remove(*m_recordingPath);
    m_recordingPath.reset();
    setIsRecording(false);
    setAudioLevel(0);
    setPeakLevel(0);
    setRecordingDuration(0);
}

void AudioRecorder::cleanupRecording(const QString& path)
{
    QFile::remove(path);
}

QString AudioRecorder::formattedDuration(double seconds)
{
    const int whole = int(seconds);
    return QString::asprintf("%02d:%02d", whole / 60, whole % 60);
}

void AudioRecorder::setIsRecording(bool value)
{
    if (m_isRecording != value) {
        m_isRecording = value;
        Q_EMIT isRecordingChanged();
    }
}

void AudioRecorder::setAudioLevel(float value)
{
    if (m_audioLevel != value) {
        m_audioLevel = value;
        Q_EMIT audioLevelChanged();
    }
}

void AudioRecorder::setPeakLevel(float value)
{
    if (m_peakLevel != value) {
        m_peakLevel = value;
        Q_EMIT peakLevelChanged();
    }
}

void AudioRecorder::setMaxLevel(float value)
{
    if (m_maxLevel != value) {
        m_maxLevel = value;
        Q_EMIT maxLevelDuringRecordingChanged();
    }
}

void AudioRecorder::setRecordingDuration(double value)
{
    if (m_recordingDuration != value) {
        m_recordingDuration = value;
        Q_EMIT recordingDurationChanged();
    }
}

void AudioRecorder::setRecordingStartTime(const QDateTime& value)
{
    if (m_recordingStartTime != value) {
        m_recordingStartTime = value;
        Q_EMIT recordingStartTimeChanged();
    }
}
