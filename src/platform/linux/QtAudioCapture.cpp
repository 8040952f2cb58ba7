/*
 * Records the default input through QAudioSource as 16-bit mono at sampleRate. start opens the
 * source and connects its readyRead to readAvailable, which forwards whole samples through
 * samplesCaptured and keeps the newest 50 ms in m_window for updateMeters. stop reads what is left
 * before dropping the source; a source that stops on its own with an error emits failed.
 */
#include "platform/linux/QtAudioCapture.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QMediaDevices>
#include <cmath>

namespace {
// At 16 kHz this is 800 samples.
constexpr qsizetype windowSamples = AudioCapture::sampleRate / 20; // 50 ms
}

QtAudioCapture::QtAudioCapture(QObject* parent) : AudioCapture(parent) {}

QtAudioCapture::~QtAudioCapture()
{
    if (m_source)
        m_source->stop();
}

bool QtAudioCapture::start(QString* error)
{
    // Starting while capturing succeeds and changes nothing.
    if (m_source)
        return true;
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) {
        if (error)
            *error = QStringLiteral("No audio input device is available.");
        return false;
    }
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(channelCount);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format)) {
        if (error)
            *error = QStringLiteral("The audio input does not support 16 kHz mono recording.");
        return false;
    }
    // Kept local until it has started, so a failed start leaves m_source null and isCapturing
    // false.
    auto source = std::make_unique<QAudioSource>(device, format);
    QIODevice* io = source->start();
    if (!io || source->error() != QAudio::NoError) {
        if (error)
            *error = QStringLiteral("The audio input \"%1\" could not be opened.").arg(device.description());
        source->stop();
        return false;
    }
    m_window.clear();
    m_oddByte.clear();
    m_average = m_peak = silencePower;
    m_source = std::move(source);
    m_io = io;
    connect(io, &QIODevice::readyRead, this, &QtAudioCapture::readAvailable);
    connect(m_source.get(), &QAudioSource::stateChanged, this, [this](QAudio::State state) {
        if (state == QAudio::StoppedState && m_source && m_source->error() != QAudio::NoError)
            Q_EMIT failed(QStringLiteral("The audio input stopped."));
    });
    return true;
}

void QtAudioCapture::stop()
{
    if (!m_source)
        return;
    // Drained first so the last samples still go out through samplesCaptured.
    readAvailable();
    auto source = std::move(m_source);
    m_io = nullptr;
    // Disconnected before stopping so this stop is not reported as a failure.
    source->disconnect(this);
    source->stop();
}

void QtAudioCapture::readAvailable()
{
    if (!m_io)
        return;
    // readAll can end in the middle of a sample; the odd byte is carried to the next read.
    // Example: 801 bytes emit 400 samples and keep 1 byte.
    QByteArray bytes = m_oddByte + m_io->readAll();
    m_oddByte.clear();
    if (bytes.size() % 2) {
        m_oddByte = bytes.right(1);
        bytes.chop(1);
    }
    if (bytes.isEmpty())
        return;
    const auto* samples = reinterpret_cast<const qint16*>(bytes.constData());
    const qsizetype count = bytes.size() / 2;
    // Only the newest windowSamples of a block can stay in the window; a 1000-sample block appends
    // its last 800.
    const qsizetype take = std::min(count, windowSamples);
    for (qsizetype i = count - take; i < count; ++i)
        m_window.append(samples[i]);
    if (m_window.size() > windowSamples)
        m_window.remove(0, m_window.size() - windowSamples);
    Q_EMIT samplesCaptured(bytes);
}

void QtAudioCapture::updateMeters()
{
    meter(m_window.constData(), m_window.size(), &m_average, &m_peak);
}

void QtAudioCapture::meter(const qint16* samples, qsizetype count, float* average, float* peak)
{
    double sumSquares = 0;
    int maxAbs = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const int s = samples[i];
        sumSquares += double(s) * s;
        maxAbs = std::max(maxAbs, std::abs(s));
    }
    auto toDb = [](double amplitude) {
        if (amplitude <= 0)
            return silencePower;
        // Relative to 32768: a peak of -32768 gives 0 dB, an amplitude of 3277 about -20 dB;
        // anything quieter than silencePower is floored to it.
        return std::max(silencePower, float(20.0 * std::log10(amplitude / 32768.0)));
    };
    *average = count ? toDb(std::sqrt(sumSquares / double(count))) : silencePower;
    *peak = count ? toDb(maxAbs) : silencePower;
}
