#pragma once

class QWidget;
class ScreenGeometry;

// Moves a window to the centre of the available area (without panels) of the screen under the
// mouse pointer, else the primary screen, else the first. Its size does not change, and a window
// larger than that area is not clamped. With no screen at all the window stays where it is.
void kovaCenterWindow(QWidget* window, const ScreenGeometry& screens);
