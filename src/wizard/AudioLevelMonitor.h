#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <memory>

class AudioCapture;

// Listens to the microphone through a capture of its own (not the recorder's) and tells how loud
// it is: a smoothed level for the meter and a latch that says sound was heard. The samples are
// taken in blocks of 1024 frames; for each block, in order, the level min(rms × 10, 1) of its
// samples moves the smoothed level 35 % of the way towards it, and a block at or above the
// threshold sets the latch. Stopping zeroes the level and keeps the latch; samples the capture
// hands over while it stops count for nothing. Main thread only.
class AudioLevelMonitor : public QObject {
    Q_OBJECT
public:
    static constexpr float detectionThreshold = 0.015f;
    static constexpr int framesPerBlock = 1024;

    // A null capture never runs.
    explicit AudioLevelMonitor(std::unique_ptr<AudioCapture> capture, QObject* parent = nullptr);
    // Releases the microphone.
    ~AudioLevelMonitor() override;

    float currentLevel() const { return m_currentLevel; }
    bool hasDetectedSound() const { return m_hasDetectedSound; }
    bool isRunning() const { return m_running; }

    // Nothing while running; a start that fails leaves it stopped and a later start tries again.
    void start();
    // Nothing while stopped.
    void stop();
    // Forgets what was heard: level 0, latch cleared; keeps listening.
    void clearDetection();

    // The level of 16-bit mono samples: min(rms × 10, 1), 0 for none.
    static float level(const qint16* samples, qsizetype count);

Q_SIGNALS:
    void currentLevelChanged(float level);
    void hasDetectedSoundChanged(bool detected);

private:
    void onSamples(const QByteArray& samples);
    void takeBlock(float blockLevel);
    void setCurrentLevel(float level);
    void setHasDetectedSound(bool detected);
    void disconnectCapture();

    std::unique_ptr<AudioCapture> m_capture;
    QList<QMetaObject::Connection> m_connections;
    QByteArray m_pending; // samples of the block being filled
    float m_currentLevel = 0;
    bool m_hasDetectedSound = false;
    bool m_running = false;
};
