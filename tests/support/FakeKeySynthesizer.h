#pragma once

#include "platform/KeySynthesizer.h"

#include <QList>
#include <functional>

// Records the chords posted. `onPost` plays the focused application (it may read or change the
// clipboard); `failing` makes every chord impossible to create.
class FakeKeySynthesizer : public KeySynthesizer {
public:
    bool postChord(Chord chord) override;

    QList<Chord> posted;
    std::function<void(Chord)> onPost;
    bool failing = false;
};
