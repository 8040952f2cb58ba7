#pragma once

class QWidget;

// Qt leaves pop-up windows out of the program's accessible children: it takes them for menus,
// which screen readers follow through the focus. A pop-up that is a window of its own (the tray
// item's) would then be found by no one reading the program's windows. `popup` (a top-level
// Qt::Popup window) is listed beside the program's other windows while it is shown, from now on.
// Main thread only.
void listAccessibleAsWindow(QWidget* popup);
