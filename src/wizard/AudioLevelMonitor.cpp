/*
 * Turns the raw 16-bit bytes of a capture into a smoothed loudness level and a latch that says
 * sound was heard. start() connects the capture's samples and failure signals and then starts it.
 * onSamples() cuts the incoming bytes into whole blocks and keeps any remainder in m_pending for
 * the next delivery. Each block's level goes to takeBlock(). stop() disconnects before stopping
 * the capture, so samples the capture hands over while stopping are ignored, and both setters emit
 * only on a real change.
 */
#include "wizard/AudioLevelMonitor.h"

#include "platform/AudioCapture.h"

#include <cmath>

namespace {
// 1024 frames of one 16-bit sample each, so 2048 bytes per block.
constexpr qsizetype kBlockBytes = AudioLevelMonitor::framesPerBlock * qsizetype(sizeof(qint16));
}

AudioLevelMonitor::AudioLevelMonitor(std::unique_ptr<AudioCapture> capture, QObject* parent)
    : QObject(parent), m_capture(std::move(capture))
{}

AudioLevelMonitor::~AudioLevelMonitor()
{
    disconnectCapture();
    if (m_capture && m_capture->isCapturing())
        m_capture->stop();
}

float AudioLevelMonitor::level(const qint16* samples, qsizetype count)
{
    if (count <= 0)
        return 0;
    double sum = 0;
    for (qsizetype i = 0; i < count; ++i) {
        // Dividing by 32768 maps -32768..32767 into [-1, 1); a block holding 100 throughout gives
        // rms ≈ 0.00305, shown as 0.0305, which is above the 0.015 threshold.
        const double sample = samples[i] / 32768.0;
        sum += sample * sample;
    }
    const double rms = std::sqrt(sum / double(count));
    // Any rms from 0.1 upwards shows as a full 1.
    return float(std::min(rms * 10.0, 1.0));
}

void AudioLevelMonitor::start()
{
    if (m_running || !m_capture)
        return;
    // Bytes left from an earlier run are dropped, so no block mixes old and new audio.
    m_pending.clear();
    m_connections << connect(m_capture.get(), &AudioCapture::samplesCaptured, this,
                             &AudioLevelMonitor::onSamples);
    // An input that goes away ends the listening; the page's next start tries again.
    m_connections << connect(m_capture.get(), &AudioCapture::failed, this, [this] { stop(); });
    QString error;
    // The signals are connected first, so nothing the capture emits once started is missed.
    if (!m_capture->start(&error)) {
        // Nothing of the failed attempt stays behind to block the next one.
        disconnectCapture();
        return;
    }
    m_running = true;
}

void AudioLevelMonitor::stop()
{
    if (!m_running)
        return;
    m_running = false;
    // The capture hands over what it still buffers inside stop(): that must not move the level
    // or the latch after the stop, so the samples stop counting first.
    disconnectCapture();
    m_pending.clear();
    if (m_capture->isCapturing())
        m_capture->stop();
    setCurrentLevel(0);
}

void AudioLevelMonitor::clearDetection()
{
    setHasDetectedSound(false);
    setCurrentLevel(0);
}

void AudioLevelMonitor::disconnectCapture()
{
    for (const auto& connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
}

void AudioLevelMonitor::onSamples(const QByteArray& samples)
{
    if (!m_running)
        return;
    m_pending.append(samples);
    qsizetype offset = 0;
    // With 5000 bytes pending, two blocks (4096 bytes) are taken and 904 bytes wait for the next
    // delivery.
    while (m_pending.size() - offset >= kBlockBytes) {
        // The bytes are read as qint16 in the host's byte order.
        const auto* block = reinterpret_cast<const qint16*>(m_pending.constData() + offset);
        takeBlock(level(block, framesPerBlock));
        offset += kBlockBytes;
    }
    m_pending.remove(0, offset);
}

void AudioLevelMonitor::takeBlock(float blockLevel)
{
    // Starting from 0, blocks at 1.0 give 0.35, then 0.5775, and so on towards 1.
    setCurrentLevel(m_currentLevel * 0.65f + blockLevel * 0.35f);
    // The raw block level is tested, not the smoothed one, so a single loud block sets the latch.
    if (blockLevel >= detectionThreshold)
        setHasDetectedSound(true);
}

void AudioLevelMonitor::setCurrentLevel(float level)
{
    // An exact compare, so setting 0 again emits nothing.
    if (m_currentLevel == level)
        return;
    m_currentLevel = level;
    Q_EMIT currentLevelChanged(level);
}

void AudioLevelMonitor::setHasDetectedSound(bool detected)
{
    if (m_hasDetectedSound == detected)
        return;
    m_hasDetectedSound = detected;
    Q_EMIT hasDetectedSoundChanged(detected);
}
