#pragma once

#include "platform/ActiveWindow.h"
#include "platform/linux/X11Support.h"

// The active window of the X display (_NET_ACTIVE_WINDOW, else the input focus), activated again
// through the window manager, or directly when there is none.
class X11ActiveWindow final : public ActiveWindow {
public:
    X11ActiveWindow();
    ~X11ActiveWindow() override;

    quint64 current() override;
    bool activate(quint64 window) override;
    void keepOutOfTaskbar(quint64 window) override;

private:
    Display* m_display = nullptr;
};
