/*
 * Counts start and stop calls, streams silence on a test clock while capturing once streamFrom()
 * was called, and reports from its destructor whether it was still capturing.
 */
#include "FakeAudioCapture.h"

FakeAudioCapture::~FakeAudioCapture()
{
    if (runningWhenFreed)
        *runningWhenFreed = capturing;
}

bool FakeAudioCapture::start(QString* error)
{
    ++startCount;
    if (!startError.isEmpty()) {
        if (error)
            *error = startError;
        return false;
    }
    capturing = true;
    if (m_streamClock) {
        // 16-bit mono samples: two bytes each.
        const QByteArray buffer(int(sampleRate * m_streamPeriod.count() / 1000 * 2), '\0');
        m_stream = m_streamClock->repeating(m_streamPeriod, this, [this, buffer] { deliver(buffer); });
    }
    return true;
}

void FakeAudioCapture::stop()
{
    ++stopCount;
    m_stream.reset();
    // Leftover samples go out only when stop ends a running capture, and only once, since they are
    // taken.
    if (capturing && !pendingAtStop.isEmpty())
        Q_EMIT samplesCaptured(std::exchange(pendingAtStop, {}));
    capturing = false;
}
