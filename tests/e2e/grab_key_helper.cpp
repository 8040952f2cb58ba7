// Another program's global shortcut: holds one key combination on the root window, with every
// Caps Lock and Num Lock variant as such programs do, until its standard input closes.
//   talvori_test_grabkey <key symbol> [control|shift|alt|super]...
// Prints "GRABBED" once the X server has granted the grab, or "REFUSED" and ends.
#include <X11/Xlib.h>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <unistd.h>

namespace {
int s_error = 0;

int recordError(Display*, XErrorEvent* event)
{
    s_error = event->error_code;
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <key symbol> [control|shift|alt|super]...\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    const KeySym symbol = XStringToKeysym(argv[1]);
    const KeyCode key = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
    if (key == 0)
        return 2;
    unsigned modifiers = 0;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "control") == 0)
            modifiers |= ControlMask;
        else if (std::strcmp(argv[i], "shift") == 0)
            modifiers |= ShiftMask;
        else if (std::strcmp(argv[i], "alt") == 0)
            modifiers |= Mod1Mask;
        else if (std::strcmp(argv[i], "super") == 0)
            modifiers |= Mod4Mask;
        else
            return 2;
    }
    XSetErrorHandler(recordError);
    const Window root = DefaultRootWindow(display);
    for (unsigned locks : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
        XGrabKey(display, key, modifiers | locks, root, False, GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    std::puts(s_error ? "REFUSED" : "GRABBED");
    std::fflush(stdout);
    if (s_error)
        return 1;
    // Held until the test lets go; key presses that come meanwhile are read and dropped.
    char buffer[64];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
        }
    }
    XCloseDisplay(display);
    return 0;
}
