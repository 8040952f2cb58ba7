#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AacFileWriter;
class AudioCapture;
class Clock;
class MicrophoneAccess;
class Timer;

// Records one dictation clip at a time from the default input into a temporary .m4a file, meters
// it as its samples arrive (at most twenty times a second) and counts its duration once a second. A clip that
// reaches the length limit signals maxDurationReached once.
class AudioRecorder : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(bool hasPermission READ hasPermission NOTIFY hasPermissionChanged)
    Q_PROPERTY(float audioLevel READ audioLevel NOTIFY audioLevelChanged)
    Q_PROPERTY(float peakLevel READ peakLevel NOTIFY peakLevelChanged)
    Q_PROPERTY(
        float maxLevelDuringRecording READ maxLevelDuringRecording NOTIFY maxLevelDuringRecordingChanged)
    Q_PROPERTY(double recordingDuration READ recordingDuration NOTIFY recordingDurationChanged)
    Q_PROPERTY(QDateTime recordingStartTime READ recordingStartTime NOTIFY recordingStartTimeChanged)
    Q_PROPERTY(bool recordingWasSilent READ recordingWasSilent NOTIFY maxLevelDuringRecordingChanged)
    Q_PROPERTY(QString formattedDuration READ formattedDuration NOTIFY recordingDurationChanged)
public:
    static constexpr double maxRecordingSec = 290;
    // The meters are read with the first samples that arrive at least this long after the last
    // reading: never more often, and no wake-up of our own while the input is quiet.
    static constexpr std::chrono::milliseconds levelInterval{50};
    static constexpr std::chrono::milliseconds durationInterval{1000};
    // A clip whose highest average level stays below this is silent.
    static constexpr float silenceThreshold = 0.05f;

    // directory: where clips are written; empty for a private folder of our own in the temporary
    // directory (mode 0700, made on first use, removed with the recorder). With no directory given,
    // the folders that runs of this user left behind (a crash, kill -9) are removed first, clips
    // and all; a folder whose recorder still lives is left alone.
    AudioRecorder(AudioCapture& capture, AacFileWriter& writer, MicrophoneAccess& microphone, Clock& clock,
                  QString directory = {}, QObject* parent = nullptr);
    ~AudioRecorder() override;

    bool isRecording() const { return m_isRecording; }
    // Read once the event loop runs after construction, then at each start and checkPermission().
    bool hasPermission() const { return m_hasPermission; }
    float audioLevel() const { return m_audioLevel; }
    float peakLevel() const { return m_peakLevel; }
    float maxLevelDuringRecording() const { return m_maxLevel; }
    double recordingDuration() const { return m_recordingDuration; }
    // Invalid while no clip has started.
    QDateTime recordingStartTime() const { return m_recordingStartTime; }

    // Reads the microphone permission; never asks the user.
    void checkPermission();
    // Starts a clip and returns its file path. Throws RecordingError: noPermission without
    // microphone access, setupFailed when the file or the input cannot be opened.
    QString startRecording();
    // Stops the clip and returns its complete file; nullopt when no clip was running (or its file
    // could not be completed, in which case it is deleted). Levels and duration of the finished
    // clip stay readable.
    std::optional<QString> stopRecording();
    // Stops the clip and deletes its file.
    void cancelRecording();
    // Deletes a finished clip; a missing file is fine.
    static void cleanupRecording(const QString& path);
    // Removes the private folders in `tempDir` that recorders of this user left when their process
    // ended without removing them; returns how many.
    static int removeLeftRecordings(const QString& tempDir);

    bool recordingWasSilent() const { return m_maxLevel < silenceThreshold; }
    // "mm:ss" of the whole seconds recorded.
    QString formattedDuration() const { return formattedDuration(m_recordingDuration); }
    static QString formattedDuration(double seconds);

    // A meter reading in dB mapped linearly onto 0..1: -60 dB and below give 0, 0 dB and above 1.
    static float levelForPower(float decibels);

Q_SIGNALS:
    // The clip reached maxRecordingSec; it goes on until it is stopped.
    void maxDurationReached();
    void isRecordingChanged();
    void hasPermissionChanged();
    void audioLevelChanged();
    void peakLevelChanged();
    void maxLevelDuringRecordingChanged();
    void recordingDurationChanged();
    void recordingStartTimeChanged();

private:
    QString recordingsDirectory(QString* error);
    void removePrivateDirectory();
    void startLevelMonitoring();
    void stopLevelMonitoring();
    void onSamples(const QByteArray& pcm);
    void updateLevels();
    void updateDuration();
    void stopPlatformRecorder();
    void setIsRecording(bool value);
    void setAudioLevel(float value);
    void setPeakLevel(float value);
    void setMaxLevel(float value);
    void setRecordingDuration(double value);
    void setRecordingStartTime(const QDateTime& value);

    AudioCapture& m_capture;
    AacFileWriter& m_writer;
    MicrophoneAccess& m_microphone;
    Clock& m_clock;
    QString m_directory;
    // Our private folder and the lock on it held while we live (-1: none yet).
    QString m_privateDir;
    int m_privateDirLock = -1;

    bool m_isRecording = false;
    bool m_hasPermission = false;
    float m_audioLevel = 0;
    float m_peakLevel = 0;
    float m_maxLevel = 0;
    double m_recordingDuration = 0;
    QDateTime m_recordingStartTime;
    qint64 m_startMonotonicMs = 0;
    std::optional<QString> m_recordingPath;
    // Monotonic time from which the next samples are metered; unset while not metering.
    std::optional<qint64> m_nextLevelMs;
    std::unique_ptr<Timer> m_durationTimer;
    bool m_maxDurationTriggered = false;
    QMetaObject::Connection m_pcmConnection;
};
