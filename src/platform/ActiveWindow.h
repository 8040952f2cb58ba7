#pragma once

#include <QtGlobal>

// The desktop's active window: read it, and give it back the focus later; and the program's own
// windows that are no place to switch to, kept out of the taskbar.
class ActiveWindow {
public:
    virtual ~ActiveWindow() = default;
    // 0 when no window is active.
    virtual quint64 current() = 0;
    // The window the keyboard goes to now (a pop-up that holds the focus without being the active
    // window, a window inside another); 0 when none.
    virtual quint64 focused() = 0;
    // Whether the window is one of this program's own (its windows, pop-ups and menus).
    virtual bool isOwn(quint64 window) = 0;
    // Asks the window manager to activate the window; false when it no longer exists. The
    // program's own pop-ups close first: open, they would keep the keyboard.
    virtual bool activate(quint64 window) = 0;
    // Keeps one of the program's windows out of the desktop's taskbar and pager. Called before each
    // showing: a window manager forgets it when the window is hidden.
    virtual void keepOutOfTaskbar(quint64 window) = 0;
};
