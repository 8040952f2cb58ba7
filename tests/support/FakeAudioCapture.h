#pragma once

#include "platform/AudioCapture.h"
#include "platform/Clock.h"

#include <chrono>
#include <memory>

// A microphone the test plays: it sets the meter readings and feeds samples with `deliver`.
// `startError` makes start() fail with that reason. After streamFrom() it also hands over a buffer
// of silence every `period` of that clock while it captures, as a real input does.
class FakeAudioCapture : public AudioCapture {
    Q_OBJECT
public:
    using AudioCapture::AudioCapture;
    ~FakeAudioCapture() override;

    bool start(QString* error) override;
    void stop() override;
    bool isCapturing() const override { return capturing; }
    void updateMeters() override { ++meterUpdates; }
    float averagePower() const override { return average; }
    float peakPower() const override { return peak; }

    void deliver(const QByteArray& samples) { Q_EMIT samplesCaptured(samples); }
    void streamFrom(Clock& clock, std::chrono::milliseconds period = std::chrono::milliseconds(20))
    {
        m_streamClock = &clock;
        m_streamPeriod = period;
    }

    bool capturing = false;
    QString startError;
    float average = silencePower;
    float peak = silencePower;
    // Delivered by stop(), as a real input hands over what it still buffers.
    QByteArray pendingAtStop;
    int startCount = 0;
    int stopCount = 0;
    int meterUpdates = 0;
    // Told by the destructor whether the capture was still running when its owner freed it.
    bool* runningWhenFreed = nullptr;

private:
    Clock* m_streamClock = nullptr;
    std::chrono::milliseconds m_streamPeriod{20};
    std::unique_ptr<Timer> m_stream;
};
