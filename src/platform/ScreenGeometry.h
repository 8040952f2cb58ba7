#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <optional>

// The screens and the mouse pointer, in the desktop's global coordinates.
class ScreenGeometry {
public:
    struct Screen {
        QRect frame;     // the whole screen
        QRect available; // without panels and docks
    };

    virtual ~ScreenGeometry() = default;
    virtual QPoint cursorPosition() const = 0;
    // In the desktop's order; empty when there is no screen.
    virtual QList<Screen> screens() const = 0;
    // Index into screens() of the primary screen, when there is one.
    virtual std::optional<int> primaryScreenIndex() const = 0;
};
