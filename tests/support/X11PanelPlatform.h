#pragma once

#include "platform/SystemClock.h"
#include "platform/linux/QtClipboard.h"
#include "platform/linux/QtScreenGeometry.h"
#include "platform/linux/X11ActiveWindow.h"
#include "platform/linux/X11KeySynthesizer.h"
#include "platform/linux/X11SyntheticKeys.h"

// The platform parts under the panel on a real X server: the system clock, the real clipboard,
// keys synthesised through XTest, the screens as Qt sees them and the window manager's active
// window.
struct X11PanelPlatform {
    SystemClock clock;
    X11SyntheticKeys synthetic{clock};
    QtClipboard clipboard;
    X11KeySynthesizer keys{&synthetic};
    QtScreenGeometry screens;
    X11ActiveWindow activeWindow;
};
