/*
 * Reads IBus's input-method switching and emoji hotkeys through the supplied lookup and turns each
 * setting's accelerator strings into chords with KeyChordText. Settings are read in table order,
 * and a chord is kept once.
 */
#include "platform/linux/IBusKeyConfig.h"

#include "platform/linux/KeyChordText.h"

QList<InputMethodKeys::Chord> IBusKeyConfig::read(const Lookup& lookup, const KeyChordText::KeyPlaces* layout)
{
    using Purpose = InputMethodKeys::Purpose;
    struct Setting {
        const char* schema;
        const char* key;
        Purpose purpose;
    };
    // Settings under the general hotkey schema switch the input method, and the panel emoji ones
    // are other. A setting that the installed IBus lacks gives no value and is skipped.
    static const Setting settings[] = {
        {"org.freedesktop.ibus.general.hotkey", "triggers", Purpose::switchInputMethod},
        {"org.freedesktop.ibus.general.hotkey", "enable-unconditional", Purpose::switchInputMethod},
        {"org.freedesktop.ibus.general.hotkey", "disable-unconditional", Purpose::switchInputMethod},
        {"org.freedesktop.ibus.general.hotkey", "next-engine", Purpose::switchInputMethod},
        {"org.freedesktop.ibus.general.hotkey", "next-engine-in-menu", Purpose::switchInputMethod},
        {"org.freedesktop.ibus.general.hotkey", "prev-engine", Purpose::switchInputMethod},
        {"org.freedesktop.ibus.general.hotkey", "previous-engine", Purpose::switchInputMethod},
        {"org.freedesktop.ibus.panel.emoji", "hotkey", Purpose::other},
        {"org.freedesktop.ibus.panel.emoji", "unicode-hotkey", Purpose::other},
    };
    QList<InputMethodKeys::Chord> chords;
    // With no lookup there is nothing to read, so the result is an empty list.
    if (!lookup)
        return chords;
    for (const Setting& setting : settings) {
        const auto values = lookup(setting.schema, setting.key);
        if (!values)
            continue;
        // Texts that are no chord are passed over. A chord already collected, from this setting or
        // an earlier one, is not added again.
        KeyChordText::addChords(chords, *values, setting.purpose, KeyChordText::fromAccelerator, layout);
    }
    return chords;
}
