#include "platform/linux/X11AccessibilityTrust.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

bool X11AccessibilityTrust::isTrusted()
{
    if (m_trusted)
        return *m_trusted;
    // A connection of our own: the answer must not depend on which Qt platform runs the UI.
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false; // no display yet: asked again next time

    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    const bool hasXTest = XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor);

    int opcode = 0;
    bool hasXInput2 = false;
    if (XQueryExtension(display, "XInputExtension", &opcode, &eventBase, &errorBase)) {
        int xiMajor = 2, xiMinor = 0;
        hasXInput2 = XIQueryVersion(display, &xiMajor, &xiMinor) == Success && xiMajor >= 2;
    }
    XCloseDisplay(display);
    m_trusted = hasXTest && hasXInput2;
    return *m_trusted;
}
