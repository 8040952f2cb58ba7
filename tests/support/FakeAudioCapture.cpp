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
    return true;
}

void FakeAudioCapture::stop()
{
    ++stopCount;
    if (capturing && !pendingAtStop.isEmpty())
        Q_EMIT pcm(std::exchange(pendingAtStop, {}));
    capturing = false;
}
