#pragma once

#include "platform/ActiveWindow.h"

#include <QList>
#include <QSet>

// An active-window id the test sets; activate() records its argument and makes it current when
// the window is in `existing` (or `existing` is empty). The windows kept out of the taskbar are
// recorded, once per showing.
class FakeActiveWindow : public ActiveWindow {
public:
    quint64 current() override { return active; }
    bool activate(quint64 window) override;
    void keepOutOfTaskbar(quint64 window) override { keptOutOfTaskbar << window; }

    quint64 active = 0;
    QSet<quint64> existing;
    QList<quint64> activated;
    QList<quint64> keptOutOfTaskbar;
};
