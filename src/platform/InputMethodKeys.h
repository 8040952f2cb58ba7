#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

// The key chords of the input method the desktop session types with (fcitx5, IBus), in the key
// model. An input method sees a key only when the focused window gets it: a chord this program
// registers system-wide never reaches the input method while the program runs.
class InputMethodKeys {
public:
    // What a chord does in the input method.
    enum class Purpose {
        switchInputMethod, // turns the input method on or off, or moves to another one
        clipboard,         // opens its clipboard list
        other,
    };
    struct Chord {
        quint32 keyCode = 0;   // key-model code
        quint32 modifiers = 0; // KeyModel flags: Shift, Control, Option (Alt), Command (Super)
        Purpose purpose = Purpose::other;
        bool operator==(const Chord&) const = default;
    };
    struct Keys {
        QString inputMethod; // as the user knows it: "fcitx5", "IBus"
        QList<Chord> chords;
    };

    virtual ~InputMethodKeys() = default;
    // The session's input method and its chords, read anew from its configuration (a few small
    // files or settings, nothing that waits); none when the session uses no input method known
    // here. An input method names its keys by what they type, so each chord is the key that types
    // it in the keyboard layout active at the time of reading: read again after a layout change.
    // Chords on keys the key model has no place for, or that the layout does not type, are left out.
    virtual std::optional<Keys> read() = 0;
};
