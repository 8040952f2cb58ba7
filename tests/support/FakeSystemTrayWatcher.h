/*
 * A tray presence and panel text colour the test sets, each change announced by its signal.
 */
#pragma once

#include "platform/SystemTrayWatcher.h"

// A tray the test makes appear and go.
class FakeSystemTrayWatcher : public SystemTrayWatcher {
    Q_OBJECT
public:
    bool isTrayPresent() const override { return present; }
    std::optional<QColor> panelTextColor() const override { return textColor; }
    void appear()
    {
        present = true;
        Q_EMIT trayAppeared();
    }
    // Emits panelTextColorChanged even when the colour is unchanged or cleared to none.
    void setTextColor(std::optional<QColor> color)
    {
        textColor = color;
        Q_EMIT panelTextColorChanged();
    }
    void disappear()
    {
        present = false;
        Q_EMIT trayDisappeared();
    }

    bool present = false;
    std::optional<QColor> textColor;
};
