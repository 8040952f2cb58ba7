#pragma once

#include "platform/AudioCapture.h"

#include <QList>
#include <atomic>
#include <mutex>

class PulseConnection;
struct pa_stream;

// The default audio input as a record stream on the sound server, 16 kHz mono 16-bit. The stream
// exists only while capturing. The server hands over the samples in fragments of 40 ms on the
// connection's thread; they reach pcm() on the thread that made the capture.
class PulseAudioCapture final : public AudioCapture {
    Q_OBJECT
public:
    // Bytes per fragment the server is asked for: 40 ms, so a recording wakes 25 times a second.
    static constexpr int fragmentBytes = sampleRate * channelCount * 2 / 25;

    explicit PulseAudioCapture(PulseConnection& connection, QObject* parent = nullptr);
    ~PulseAudioCapture() override;

    bool start(QString* error) override;
    void stop() override;
    bool isCapturing() const override { return m_stream != nullptr; }

    void updateMeters() override;
    float averagePower() const override { return m_average; }
    float peakPower() const override { return m_peak; }

    // The meter of a block of samples, in dB relative to full scale.
    static void meter(const qint16* samples, qsizetype count, float* average, float* peak);

private:
    // Closes the stream; with `deliver`, what it still holds goes out through pcm().
    void close(bool deliver);
    // On the connection's thread, under its lock: takes what the stream holds.
    void readStream();
    // Hands the samples taken so far to pcm().
    void deliver();

    static void streamStateChanged(pa_stream* stream, void* self);
    static void streamReadable(pa_stream* stream, size_t bytes, void* self);

    PulseConnection& m_connection;
    pa_stream* m_stream = nullptr;
    // Set while the stream records; a failure then means the input went away.
    std::atomic<bool> m_live = false;

    std::mutex m_takenMutex;
    QByteArray m_taken;
    std::atomic<bool> m_deliveryQueued = false;

    QList<qint16> m_window; // the last 50 ms of samples
    float m_average = silencePower;
    float m_peak = silencePower;
};
