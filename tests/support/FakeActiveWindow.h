#pragma once

#include "platform/ActiveWindow.h"

#include <QList>
#include <QSet>

// An active-window id the test sets; activate() records its argument and makes it current when
// the window is in `existing` (or `existing` is empty).
class FakeActiveWindow : public ActiveWindow {
public:
    quint64 current() override { return active; }
    bool activate(quint64 window) override;

    quint64 active = 0;
    QSet<quint64> existing;
    QList<quint64> activated;
};
