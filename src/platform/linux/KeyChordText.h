#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// Key chords as input methods write them, read into the key model. Keys are named by their X key
// symbols ("space", "semicolon", "U"); each is placed where its symbol lies on a US keyboard, the
// layout the key model's codes follow. A chord with a modifier or a key the model has no place
// for (Hyper, Meta, Zenkaku_Hankaku, a raw key code) is none.
class KeyChordText {
public:
    KeyChordText() = delete;

    struct Chord {
        quint32 keyCode = 0;
        quint32 modifiers = 0; // KeyModel flags
        bool operator==(const Chord&) const = default;
    };

    // fcitx5's form: modifiers and the key joined by '+' ("Control+space", "Shift+Super+space",
    // "Control+Shift_L" for a modifier pressed with another).
    static std::optional<Chord> fromFcitx(const QString& text);
    // GTK's accelerator form, which IBus stores ("<Control>space", "<Super><Shift>u"); IBus also
    // takes fcitx's form, and so does this.
    static std::optional<Chord> fromAccelerator(const QString& text);
};
