/*
 * Maps each cue to a system sound name and hands that name to the given player.
 */
#include "foundation/SoundCue.h"

#include "platform/SoundPlayer.h"

QString SoundCue::soundName(Cue cue)
{
    switch (cue) {
    case Cue::recordingStart:
        return QStringLiteral("Funk");
    case Cue::recordingStop:
        return QStringLiteral("Tink");
    case Cue::chatOpened:
        return QStringLiteral("Blow");
    }
    // Reached only for a value outside the enum.
    return {};
}

void SoundCue::play(Cue cue, SoundPlayer& player)
{
    player.play(soundName(cue));
}
