#pragma once

#include "platform/InputMethodKeys.h"
#include "platform/linux/KeyChordText.h"

#include <QSet>
#include <QString>

// fcitx5's key chords from its configuration: the hot keys of its global configuration
// ("<config folder>/config": switching and enumerating input methods) and those of the addons
// that have keys of their own outside a composition ("conf/<addon>.conf": clipboard, quick phrase,
// unicode, punctuation, full width, traditional Chinese, the input method selector). A value the
// files do not hold is fcitx5's built-in default; an addon counts only where it is installed and
// not disabled in the global configuration. Missing or unreadable files give the defaults.
class Fcitx5KeyConfig {
public:
    Fcitx5KeyConfig() = delete;

    // `configFolder`: "$XDG_CONFIG_HOME/fcitx5"; `installedAddons`: the addons' names; `layout`:
    // where the keys' symbols lie (KeyChordText).
    static QList<InputMethodKeys::Chord> read(const QString& configFolder,
                                              const QSet<QString>& installedAddons,
                                              const KeyChordText::KeyPlaces* layout = nullptr);
    // The addons fcitx5 finds in the data folders ("fcitx5/addon/<name>.conf").
    static QSet<QString> installedAddons();
};
