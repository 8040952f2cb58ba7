#pragma once

#include "platform/AudioCapture.h"

// A microphone the test plays: it sets the meter readings and feeds samples with `deliver`.
// `startError` makes start() fail with that reason.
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

    void deliver(const QByteArray& samples) { Q_EMIT pcm(samples); }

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
};
