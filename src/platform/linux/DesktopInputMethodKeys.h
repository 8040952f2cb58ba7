#pragma once

#include "platform/InputMethodKeys.h"

#include <QProcessEnvironment>

// The input method of the desktop session as its environment names it for the programs started
// in it (XMODIFIERS, GTK_IM_MODULE, QT_IM_MODULE, as im-config and the desktops set them): fcitx5's
// keys from its configuration files, IBus's from its GSettings (GIO is opened when IBus is first
// asked about, not at the start).
class DesktopInputMethodKeys final : public InputMethodKeys {
public:
    enum class Framework { none, fcitx5, ibus };

    explicit DesktopInputMethodKeys(
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());

    std::optional<Keys> read() override;

    // The input method an environment names; the first of the variables above that names one
    // decides ("fcitx" is fcitx5's name too).
    static Framework framework(const QProcessEnvironment& environment);

private:
    QProcessEnvironment m_environment;
};
