#pragma once

#include "FakeActiveWindow.h"
#include "FakeClipboard.h"
#include "FakeKeySynthesizer.h"
#include "FakeScreenGeometry.h"
#include "ManualClock.h"

// The platform parts under the panel for unit tests: a clock the test moves, a clipboard and keys
// that record, one 1280 x 800 screen with a 30 px top bar and the pointer in its middle, and an
// active window the test sets.
struct FakePanelPlatform {
    FakePanelPlatform()
    {
        screens.screenList = {{QRect(0, 0, 1280, 800), QRect(0, 30, 1280, 770)}};
        screens.primary = 0;
        screens.cursor = QPoint(640, 400);
    }

    ManualClock clock;
    FakeClipboard clipboard;
    FakeKeySynthesizer keys;
    FakeScreenGeometry screens;
    FakeActiveWindow activeWindow;
};
