#pragma once

#include <QString>

// Short system sounds, by the program's own sound names ("Funk", "Tink", "Blow"). play() returns
// once the sound has started and never reports a failure: a sound that cannot play is skipped.
// Safe from any thread.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    virtual void play(const QString& soundName) = 0;
};
