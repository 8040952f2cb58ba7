#pragma once

#include "platform/ActiveWindow.h"

#include <QList>
#include <QSet>
#include <optional>

// An active-window id the test sets; activate() records its argument and, when the window is in
// `existing` (or `existing` is empty) and the window manager `obeys`, makes it current and gives
// it the focus. The focus is the active window unless the test sets `focus` (a pop-up's). The windows kept
// out of the taskbar are recorded, once per showing.
class FakeActiveWindow : public ActiveWindow {
public:
    quint64 current() override { return active; }
    quint64 focused() override { return focus.value_or(active); }
    bool isOwn(quint64 window) override { return own.contains(window); }
    bool activate(quint64 window) override;
    void keepOutOfTaskbar(quint64 window) override { keptOutOfTaskbar << window; }

    quint64 active = 0;
    std::optional<quint64> focus;
    QSet<quint64> own;
    QSet<quint64> existing;
    bool obeys = true;
    QList<quint64> activated;
    QList<quint64> keptOutOfTaskbar;
};
