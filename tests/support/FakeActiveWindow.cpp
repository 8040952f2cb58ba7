/*
 * Records every activation request, even refused ones; an obeyed one also drops any pop-up focus.
 */
#include "FakeActiveWindow.h"

bool FakeActiveWindow::activate(quint64 window)
{
    activated << window;
    if (!existing.isEmpty() && !existing.contains(window))
        return false;
    if (obeys) {
        active = window;
        focus.reset();
    }
    return true;
}
