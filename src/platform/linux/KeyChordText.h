#pragma once

#include "platform/InputMethodKeys.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

// Key chords as input methods write them, read into the key model with what the setting they come
// from does. Keys are named by their X key symbols ("space", "semicolon", "U"); each is placed
// where its symbol lies on a US keyboard, the layout the key model's codes follow. A chord with a
// modifier or a key the model has no place for (Hyper, Meta, Zenkaku_Hankaku, a raw key code) is
// none.
class KeyChordText {
public:
    KeyChordText() = delete;

    using Chord = InputMethodKeys::Chord;
    using Purpose = InputMethodKeys::Purpose;

    // fcitx5's form: modifiers and the key joined by '+' ("Control+space", "Shift+Super+space",
    // "Control+Shift_L" for a modifier pressed with another).
    static std::optional<Chord> fromFcitx(const QString& text, Purpose purpose);
    // GTK's accelerator form, which IBus stores ("<Control>space", "<Super><Shift>u"); IBus also
    // takes fcitx's form, and so does this.
    static std::optional<Chord> fromAccelerator(const QString& text, Purpose purpose);

    // Reads each text with `read` and appends the chords `chords` does not hold yet; a text that
    // is no chord is passed over.
    using Reader = std::optional<Chord> (*)(const QString& text, Purpose purpose);
    static void addChords(QList<Chord>& chords, const QStringList& texts, Purpose purpose, Reader read);
};
