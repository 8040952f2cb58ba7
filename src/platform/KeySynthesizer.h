#pragma once

// Posts the paste and copy chords to the focused window as if typed, and tells what they depend
// on there.
class KeySynthesizer {
public:
    enum class Chord { paste, copy };
    // What the chords depend on in a window: Control-V / -C in most; Control-Shift-V / -C in a
    // terminal; Shift-Insert and no copy chord in a window that uses the primary selection
    // (xterm, rxvt and their kin, whose Control-Shift-C is an interrupt to the program in them).
    enum class Target { plain, terminal, primarySelection };
    virtual ~KeySynthesizer() = default;

    // The kind of the window focused now. Read once, it lets a chord be posted later without
    // asking again (the paste waits a moment after the text is put on the clipboard).
    virtual Target focusedTarget() = 0;

    // True when the focused window pastes the primary selection (Shift-Insert) and its own
    // selection is the primary selection, with no copy chord.
    bool focusedWindowUsesPrimarySelection() { return focusedTarget() == Target::primarySelection; }
    // True when the primary selection is held by the focused window (its top-level window or one
    // inside it, where xterm keeps its selection). Held by any other window, it is a selection made
    // elsewhere, not the focused window's. False when nobody holds it or nothing has the focus.
    virtual bool focusedWindowOwnsPrimarySelection() = 0;

    // Paste: Control-V, Control-Shift-V in a terminal, Shift-Insert in a window that uses the
    // primary selection. Copy: Control-C, Control-Shift-C in a terminal; in a window that uses the
    // primary selection nothing is posted and the answer is false.
    // False when the chord could not be made; nothing was posted then. Modifiers the user still
    // holds are released first so they do not change the chord.
    virtual bool postChord(Chord chord, Target target) = 0;
    // The same for the window focused now.
    bool postChord(Chord chord) { return postChord(chord, focusedTarget()); }
};
