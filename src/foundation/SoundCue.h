#pragma once

#include <QString>

class SoundPlayer;

// The short sounds that mark the moments of a flow.
class SoundCue {
public:
    enum class Cue { recordingStart, recordingStop, chatOpened };

    // The cue's system sound name: "Funk", "Tink", "Blow".
    static QString soundName(Cue cue);
    // Starts the cue and returns at once; never fails visibly.
    static void play(Cue cue, SoundPlayer& player);

    SoundCue() = delete;
};
