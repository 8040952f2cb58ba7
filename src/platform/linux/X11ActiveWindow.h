#pragma once

#include "platform/ActiveWindow.h"
#include "platform/linux/X11Support.h"

#include <optional>

// The active window of the X display (_NET_ACTIVE_WINDOW, else the input focus), activated again
// through the window manager, or directly when there is none. The program's own windows are the
// ones made on Qt's connection to the display, known by the client bits of their ids.
class X11ActiveWindow final : public ActiveWindow {
public:
    X11ActiveWindow();
    ~X11ActiveWindow() override;

    quint64 current() override;
    quint64 focused() override;
    bool isOwn(quint64 window) override;
    bool activate(quint64 window) override;
    void keepOutOfTaskbar(quint64 window) override;

private:
    Display* m_display = nullptr;
    // The id bits that name Qt's connection, and their value there; none without one.
    std::optional<std::pair<quint32, quint32>> m_ownClient;
};
