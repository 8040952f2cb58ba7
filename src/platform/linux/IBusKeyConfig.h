#pragma once

#include "platform/InputMethodKeys.h"
#include "platform/linux/KeyChordText.h"

#include <QStringList>
#include <functional>
#include <optional>

// IBus's key chords from its settings (GSettings, which dconf keeps): the keys that switch the
// input method on, off or to another ("org.freedesktop.ibus.general.hotkey") and those of its
// emoji and Unicode pickers ("org.freedesktop.ibus.panel.emoji"). Each setting is a list of
// accelerators ("<Control>space").
class IBusKeyConfig {
public:
    IBusKeyConfig() = delete;

    // A setting's value; none where the setting does not exist (IBus not installed, an older
    // IBus without that key).
    using Lookup = std::function<std::optional<QStringList>(const char* schema, const char* key)>;

    // `layout`: where the keys' symbols lie (KeyChordText).
    static QList<InputMethodKeys::Chord> read(const Lookup& lookup,
                                              const KeyChordText::KeyPlaces* layout = nullptr);
};
