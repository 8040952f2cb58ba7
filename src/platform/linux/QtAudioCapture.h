#pragma once

#include "platform/AudioCapture.h"

#include <QList>
#include <QPointer>
#include <memory>

class QAudioSource;
class QIODevice;

// The default audio input through QAudioSource (PulseAudio or PipeWire), 16 kHz mono 16-bit.
class QtAudioCapture final : public AudioCapture {
    Q_OBJECT
public:
    explicit QtAudioCapture(QObject* parent = nullptr);
    ~QtAudioCapture() override;

    bool start(QString* error) override;
    void stop() override;
    bool isCapturing() const override { return m_source != nullptr; }

    void updateMeters() override;
    float averagePower() const override { return m_average; }
    float peakPower() const override { return m_peak; }

    // The meter of a block of samples, in dB relative to full scale.
    static void meter(const qint16* samples, qsizetype count, float* average, float* peak);

private:
    void readAvailable();

    std::unique_ptr<QAudioSource> m_source;
    QPointer<QIODevice> m_io;
    QList<qint16> m_window; // the last 50 ms of samples
    QByteArray m_oddByte;
    float m_average = silencePower;
    float m_peak = silencePower;
};
