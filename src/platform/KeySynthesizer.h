#pragma once

// Posts the paste and copy chords to the focused window as if typed.
class KeySynthesizer {
public:
    enum class Chord { paste, copy };
    virtual ~KeySynthesizer() = default;

    // False when the chord could not be made; nothing was posted then. Modifiers the user still
    // holds are released first so they do not change the chord.
    virtual bool postChord(Chord chord) = 0;
};
