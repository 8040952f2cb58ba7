#pragma once

#include "platform/ScreenGeometry.h"

// The screens as Qt sees them (xcb: one per RandR output).
class QtScreenGeometry final : public ScreenGeometry {
public:
    QPoint cursorPosition() const override;
    QList<Screen> screens() const override;
    std::optional<int> primaryScreenIndex() const override;
};
