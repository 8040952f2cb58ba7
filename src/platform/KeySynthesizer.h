#pragma once

// Posts the paste and copy chords to the focused window as if typed.
class KeySynthesizer {
public:
    enum class Chord { paste, copy };
    virtual ~KeySynthesizer() = default;

    // True when the focused window pastes the primary selection (Shift-Insert) and its own
    // selection is the primary selection, with no copy chord: xterm, rxvt and their kin, whose
    // Control-Shift-C is an interrupt to the program running in them.
    virtual bool focusedWindowUsesPrimarySelection() = 0;

    // Paste: Control-V, Control-Shift-V in a terminal, Shift-Insert in a window that uses the
    // primary selection. Copy: Control-C, Control-Shift-C in a terminal; in a window that uses the
    // primary selection nothing is posted and the answer is false.
    // False when the chord could not be made; nothing was posted then. Modifiers the user still
    // holds are released first so they do not change the chord.
    virtual bool postChord(Chord chord) = 0;
};
