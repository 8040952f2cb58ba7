#include "ui/WindowPlacement.h"

#include "platform/ScreenGeometry.h"

#include <QWidget>
#include <cmath>

void kovaCenterWindow(QWidget* window, const ScreenGeometry& geometry)
{
    if (!window)
        return;
    const QList<ScreenGeometry::Screen> screens = geometry.screens();
    if (screens.isEmpty())
        return;

    const QPoint pointer = geometry.cursorPosition();
    const ScreenGeometry::Screen* chosen = nullptr;
    for (const auto& screen : screens) {
        if (screen.frame.contains(pointer)) {
            chosen = &screen;
            break;
        }
    }
    if (!chosen) {
        const auto primary = geometry.primaryScreenIndex();
        chosen =
            primary && *primary >= 0 && *primary < screens.size() ? &screens.at(*primary) : &screens.first();
    }

    const QRect visible = chosen->available;
    // Before the window is first shown its frame is not known yet; its geometry stands in.
    const QSize size = window->isVisible() ? window->frameGeometry().size() : window->size();
    // Whole pixels: halves are rounded down, also for windows larger than the area.
    const int x = visible.x() + static_cast<int>(std::floor((visible.width() - size.width()) * 0.5));
    const int y = visible.y() + static_cast<int>(std::floor((visible.height() - size.height()) * 0.5));
    window->move(x, y);
}
