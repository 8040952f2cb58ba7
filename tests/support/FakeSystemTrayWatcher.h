#pragma once

#include "platform/SystemTrayWatcher.h"

// A tray the test makes appear.
class FakeSystemTrayWatcher : public SystemTrayWatcher {
    Q_OBJECT
public:
    bool isTrayPresent() const override { return present; }
    void appear()
    {
        present = true;
        Q_EMIT trayAppeared();
    }

    bool present = false;
};
