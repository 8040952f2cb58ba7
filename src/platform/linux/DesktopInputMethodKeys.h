#pragma once

#include "platform/InputMethodKeys.h"
#include "platform/linux/KeyChordText.h"
#include "platform/linux/X11Support.h"

#include <QProcessEnvironment>

// The input method of the desktop session as its environment names it for the programs started
// in it (XMODIFIERS, GTK_IM_MODULE, QT_IM_MODULE, as im-config and the desktops set them): fcitx5's
// keys from its configuration files, IBus's from its GSettings (GIO is opened when IBus is first
// asked about, not at the start). Their key symbols are placed on the keys that type them in the
// X server's active layout, read on every read() over a connection opened at the first one (on a
// US keyboard's keys without an X server).
class DesktopInputMethodKeys final : public InputMethodKeys {
public:
    enum class Framework { none, fcitx5, ibus };

    explicit DesktopInputMethodKeys(
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());
    ~DesktopInputMethodKeys() override;
    DesktopInputMethodKeys(const DesktopInputMethodKeys&) = delete;
    DesktopInputMethodKeys& operator=(const DesktopInputMethodKeys&) = delete;

    std::optional<Keys> read() override;

    // The input method an environment names; the first of the variables above that names one
    // decides ("fcitx" is fcitx5's name too).
    static Framework framework(const QProcessEnvironment& environment);

private:
    // Where each key symbol lies in the active layout group now; none without an X keymap.
    std::optional<KeyChordText::KeyPlaces> activeLayout();

    QProcessEnvironment m_environment;
    Display* m_display = nullptr;
    bool m_displayOpened = false;
};
