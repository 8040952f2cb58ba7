#pragma once

#include <QtGlobal>

// The desktop's active window: read it, and give it back the focus later.
class ActiveWindow {
public:
    virtual ~ActiveWindow() = default;
    // 0 when no window is active.
    virtual quint64 current() = 0;
    // Asks the window manager to activate the window; false when it no longer exists.
    virtual bool activate(quint64 window) = 0;
};
