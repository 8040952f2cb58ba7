#pragma once

#include "platform/InputMethodKeys.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

// Key chords as input methods write them, read into the key model with what the setting they come
// from does. Keys are named by their X key symbols ("space", "semicolon", "U"), and an input method
// matches the symbol a key types, not the key: each symbol is placed on the key that types it in
// the layout typed with now (a French keyboard types ";" on the key of the US "."), with Shift
// added where that key types it shifted. A letter is its key in either case, without Shift. Without
// a layout, symbols lie where a US keyboard has them. A chord with a modifier or a key the model has
// no place for (Hyper, Meta, Zenkaku_Hankaku, a raw key code, a symbol the layout does not type) is
// none.
class KeyChordText {
public:
    KeyChordText() = delete;

    using Chord = InputMethodKeys::Chord;
    using Purpose = InputMethodKeys::Purpose;

    // The key that types a symbol: its key-model code, and whether it types it with Shift.
    struct KeyPlace {
        quint32 keyCode = 0;
        bool shifted = false;
        bool operator==(const KeyPlace&) const = default;
    };
    // A layout: X key symbol -> the key that types it.
    using KeyPlaces = QHash<quint32, KeyPlace>;

    // fcitx5's form: modifiers and the key joined by '+' ("Control+space", "Shift+Super+space",
    // "Control+Shift_L" for a modifier pressed with another).
    static std::optional<Chord> fromFcitx(const QString& text, Purpose purpose, const KeyPlaces* layout);
    // GTK's accelerator form, which IBus stores ("<Control>space", "<Super><Shift>u"); IBus also
    // takes fcitx's form, and so does this.
    static std::optional<Chord> fromAccelerator(const QString& text, Purpose purpose,
                                                const KeyPlaces* layout);

    // Reads each text with `read` and appends the chords `chords` does not hold yet; a text that
    // is no chord is passed over.
    using Reader = std::optional<Chord> (*)(const QString& text, Purpose purpose, const KeyPlaces* layout);
    static void addChords(QList<Chord>& chords, const QStringList& texts, Purpose purpose, Reader read,
                          const KeyPlaces* layout);
};
