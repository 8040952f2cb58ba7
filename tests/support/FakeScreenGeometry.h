#pragma once

#include "platform/ScreenGeometry.h"

// Screens and a pointer position as the test sets them.
class FakeScreenGeometry : public ScreenGeometry {
public:
    QPoint cursorPosition() const override { return cursor; }
    QList<Screen> screens() const override { return screenList; }
    std::optional<int> primaryScreenIndex() const override { return primary; }

    QPoint cursor;
    QList<Screen> screenList;
    std::optional<int> primary;
};
