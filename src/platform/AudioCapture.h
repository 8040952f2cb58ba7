#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// Captures the default audio input as 16 kHz mono signed 16-bit PCM and meters it.
class AudioCapture : public QObject {
    Q_OBJECT
public:
    static constexpr int sampleRate = 16000;
    static constexpr int channelCount = 1;
    // Level of a signal with no samples or all zeros.
    static constexpr float silencePower = -160.0f;

    using QObject::QObject;

    // Starts capturing; false (with the reason in error) when the input cannot be opened.
    virtual bool start(QString* error) = 0;
    // Stops capturing; samples still buffered are delivered through samplesCaptured() before it returns.
    virtual void stop() = 0;
    virtual bool isCapturing() const = 0;

    // Recomputes the meters from the last 50 ms of samples.
    virtual void updateMeters() = 0;
    // Average (RMS) and peak level of the metered window in dB relative to full scale.
    virtual float averagePower() const = 0;
    virtual float peakPower() const = 0;

Q_SIGNALS:
    // Captured samples, in order.
    void samplesCaptured(const QByteArray& samples);
    // Capturing stopped on its own (the device went away).
    void failed(const QString& reason);
};
