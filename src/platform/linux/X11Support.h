#pragma once

#include <QHash>
#include <QString>
#include <QtGlobal>

// Xlib's display type, declared as Xlib does so this header needs no X11 headers (their macros
// clash with Qt's).
typedef struct _XDisplay Display;

namespace X11 {

// Opens a connection of our own to the display of $DISPLAY; nullptr without one. The first call
// installs the process's X error handler, which logs and carries on: an X error never ends the
// program.
Display* openDisplay();
void closeDisplay(Display* display);

// The start opens several connections of its own (one per X11 class) while the first window is
// being built; each costs a few round trips to the server. prepareDisplays() opens `count` of them
// on a thread of its own from the first line of main(), and openDisplay() hands those out first
// (waiting for one still being opened). Called before any other Xlib call: it makes Xlib
// thread-safe first. closePreparedDisplays() waits for that thread and closes what nobody took.
void prepareDisplays(int count);
void closePreparedDisplays();

// The window a window property of type WINDOW names (such as the root's "_NET_ACTIVE_WINDOW");
// 0 when it is not set or is no window.
unsigned long windowProperty(Display* display, unsigned long window, const char* property);

// Collects the X errors of one display from construction until check().
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;
    // Waits for the server to answer everything sent so far; the first error code, 0 for none.
    int check();

private:
    Display* m_display;
};

// Translates between X key codes and the key model by physical key position (XKB key names such
// as "AC10" or "SPCE"), so a shortcut does not depend on the keyboard layout.
class Keymap {
public:
    static constexpr quint32 noKey = 0xffffffff;

    void load(Display* display);
    // The key-model code of an X key code; noKey for a key the model does not know.
    quint32 modelKeyCode(int xKeycode) const { return m_toModel.value(xKeycode, noKey); }
    // The X key code of a key-model code; 0 for a key this keyboard does not have.
    int xKeycode(quint32 modelKeyCode) const { return m_toX.value(modelKeyCode, 0); }
    // Every key-model code this keyboard has, with its X key code.
    const QHash<quint32, int>& positions() const { return m_toX; }

    // The key-model code of an XKB key name; noKey when unknown.
    static quint32 modelKeyCodeForName(const QString& xkbName);
    // The key-model code of the key an X key symbol's name ("space", "semicolon", "U") lies on in
    // a US layout; noKey for a symbol the model takes no key for.
    static quint32 modelKeyCodeForKeysym(const QString& keysymName);

private:
    QHash<int, quint32> m_toModel;
    QHash<quint32, int> m_toX;
};

// The X modifier masks that carry Alt (Option), Super (Command), Num Lock and Scroll Lock on this
// keyboard.
struct ModifierMasks {
    unsigned alt = 0;
    unsigned super = 0;
    unsigned numLock = 0;
    unsigned scrollLock = 0;
};
ModifierMasks modifierMasks(Display* display);

} // namespace X11
