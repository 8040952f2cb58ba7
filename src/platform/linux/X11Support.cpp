/*
 * Opens and shares Xlib connections, sends X errors either into per-display traps or into the log,
 * maps X key codes to a layout-independent key model by XKB key name, and reads modifier masks and
 * WINDOW properties. prepareDisplays() starts a thread that opens connections ahead of time and
 * queues them under a mutex. openDisplay() installs the error handler once, then takes a queued
 * connection, waiting while more are still being opened, and only then falls back to XOpenDisplay.
 * ErrorTrap registers its display in a shared map that onXError consults, so errors on a trapped
 * display are recorded instead of logged. Keymap::load fills both directions of its tables from
 * the server's key names through the static kKeyPositions table.
 */
#include "platform/linux/X11Support.h"

#include "platform/Logging.h"

#include <QDebug>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace X11 {

namespace {

// Shared between onXError, which runs on whichever thread made the failing Xlib call, and the
// ErrorTrap methods, so every access takes the mutex; a value of 0 means no error has been seen
// yet.
struct TrapState {
    std::mutex mutex;
    QHash<Display*, int> firstError; // displays with an active trap
};

TrapState& trapState()
{
    // A function-local static, built on first use, so it exists before any handler or trap reads
    // it, whatever the order of static initialization.
    static TrapState state;
    return state;
}

// Returns 0 in both branches; Xlib ignores an error handler's return value, so the program carries
// on after any error.
int onXError(Display* display, XErrorEvent* event)
{
    auto& state = trapState();
    {
        std::lock_guard lock(state.mutex);
        auto it = state.firstError.find(display);
        if (it != state.firstError.end()) {
            // Only the first error is kept: for example, errors 3 and then 8 inside one trap leave
            // 3 recorded.
            if (*it == 0)
                *it = event->error_code;
            return 0;
        }
    }
    // Zero-filled, and its size is passed along, so a long message is cut short instead of
    // overrunning the buffer.
    char text[256] = {};
    XGetErrorText(display, event->error_code, text, sizeof text);
    qCWarning(lcKeys, "X error: %s (request %d.%d)", text, int(event->request_code), int(event->minor_code));
    return 0;
}

// Connections opened ahead by prepareDisplays(), handed out by openDisplay().
struct PreparedDisplays {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Display*> ready;
    int opening = 0; // still to be opened by the thread
    // Joinable from the moment prepareDisplays() starts it until closePreparedDisplays() joins it;
    // prepareDisplays() tests this to start no second thread.
    std::thread thread;
};

PreparedDisplays& prepared()
{
    static PreparedDisplays displays;
    return displays;
}

// A prepared connection, or nullptr when none is left to wait for.
Display* takePreparedDisplay()
{
    auto& displays = prepared();
    std::unique_lock lock(displays.mutex);
    // Blocks only while connections are still due. Once opening is 0 and the queue is empty it
    // returns nullptr, so the caller opens its own connection. Without prepareDisplays(), opening
    // stays 0 and this never blocks.
    displays.changed.wait(lock, [&] { return !displays.ready.empty() || displays.opening == 0; });
    if (displays.ready.empty())
        return nullptr;
    Display* display = displays.ready.front();
    displays.ready.pop_front();
    return display;
}

} // namespace

Display* openDisplay()
{
    // Installed on the first use, after Qt has set up its own connection and handlers.
    static std::once_flag once;
    std::call_once(once, [] { XSetErrorHandler(onXError); });
    // A prepared connection comes first; XOpenDisplay covers both the case where none were
    // prepared and the case where the thread stopped early.
    if (Display* display = takePreparedDisplay())
        return display;
    return XOpenDisplay(nullptr);
}

void prepareDisplays(int count)
{
    auto& displays = prepared();
    // A non-positive count, or a thread that has not been joined yet, makes the call a no-op.
    if (count <= 0 || displays.thread.joinable())
        return;
    // Must come before any other Xlib call, because from here on the main thread and the opener
    // thread use Xlib at the same time.
    XInitThreads();
    // Set before the thread starts, so an openDisplay() right after this call waits for the thread
    // instead of finding nothing and opening its own connection.
    displays.opening = count;
    displays.thread = std::thread([&displays] {
        for (;;) {
            {
                // Checked under the lock on every round, because closePreparedDisplays() may set
                // opening to 0 from another thread.
                std::lock_guard lock(displays.mutex);
                if (displays.opening == 0)
                    return;
            }
            // Opened outside the lock, so openDisplay() callers can take connections that are
            // already queued meanwhile.
            Display* display = XOpenDisplay(nullptr);
            std::lock_guard lock(displays.mutex);
            // Example with count 3: three successes take opening from 3 to 2 to 1 to 0. A failure
            // on the first attempt sets it to 0 at once, and the waiters get nullptr.
            if (display)
                displays.ready.push_back(display);
            // Without a display the others fail as well: openDisplay() then says so itself.
            displays.opening = display && displays.opening > 0 ? displays.opening - 1 : 0;
            // Wakes all waiters, because one change can release several of them: one through a new
            // connection, and the rest through opening reaching 0.
            displays.changed.notify_all();
        }
    });
}

void closePreparedDisplays()
{
    auto& displays = prepared();
    {
        std::lock_guard lock(displays.mutex);
        displays.opening = 0; // the one being opened is the last
    }
    // Joined before the queue is closed, so the connection being opened when opening was cleared
    // is pushed first and then closed below, not leaked.
    if (displays.thread.joinable())
        displays.thread.join();
    std::lock_guard lock(displays.mutex);
    for (Display* display : displays.ready)
        XCloseDisplay(display);
    displays.ready.clear();
    // Wakes any openDisplay() still waiting; with opening at 0 and an empty queue, it returns
    // nullptr and opens its own connection.
    displays.changed.notify_all();
}

void closeDisplay(Display* display)
{
    if (display)
        XCloseDisplay(display);
}

ErrorTrap::ErrorTrap(Display* display) : m_display(display)
{
    // Syncs first, so errors of requests sent before the trap existed reach the handler now and go
    // to the log, not into this trap.
    XSync(m_display, False);
    std::lock_guard lock(trapState().mutex);
    trapState().firstError.insert(m_display, 0);
}

ErrorTrap::~ErrorTrap()
{
    // Syncs before deregistering, so errors of requests made inside the trap still land in it and
    // not in the log.
    XSync(m_display, False);
    std::lock_guard lock(trapState().mutex);
    trapState().firstError.remove(m_display);
}

int ErrorTrap::check()
{
    // After XSync, the error of every request sent so far has passed through onXError. The
    // recorded code is not reset, so a later check() returns it again.
    XSync(m_display, False);
    std::lock_guard lock(trapState().mutex);
    return trapState().firstError.value(m_display, 0);
}

namespace {

// A key's place on the keyboard: its XKB position name, the X key symbol a US layout puts there
// (none where the key model takes no key by its symbol) and its key-model code.
struct KeyPosition {
    const char* xkbName;
    const char* usKeysym;
    quint32 code;
};

// PGUP and PGDN appear twice with the same code so that both keysym names resolve. Code 42 sits
// under both AC12 and BKSL, so those two positions are one model key.
constexpr KeyPosition kKeyPositions[] = {
    // The main block's four rows, then the keys around them.
    {"AE01", "1", 18},
    {"AE02", "2", 19},
    {"AE03", "3", 20},
    {"AE04", "4", 21},
    {"AE05", "5", 23},
    {"AE06", "6", 22},
    {"AE07", "7", 26},
    {"AE08", "8", 28},
    {"AE09", "9", 25},
    {"AE10", "0", 29},
    {"AE11", "minus", 27},
    {"AE12", "equal", 24},
    {"AD01", "q", 12},
    {"AD02", "w", 13},
    {"AD03", "e", 14},
    {"AD04", "r", 15},
    {"AD05", "t", 17},
    {"AD06", "y", 16},
    {"AD07", "u", 32},
    {"AD08", "i", 34},
    {"AD09", "o", 31},
    {"AD10", "p", 35},
    {"AD11", "bracketleft", 33},
    {"AD12", "bracketright", 30},
    {"AC01", "a", 0},
    {"AC02", "s", 1},
    {"AC03", "d", 2},
    {"AC04", "f", 3},
    {"AC05", "g", 5},
    {"AC06", "h", 4},
    {"AC07", "j", 38},
    {"AC08", "k", 40},
    {"AC09", "l", 37},
    {"AC10", "semicolon", 41},
    {"AC11", "apostrophe", 39},
    {"AC12", nullptr, 42}, // the ISO keyboard's key beside Return, where a US one has backslash
    {"AB01", "z", 6},
    {"AB02", "x", 7},
    {"AB03", "c", 8},
    {"AB04", "v", 9},
    {"AB05", "b", 11},
    {"AB06", "n", 45},
    {"AB07", "m", 46},
    {"AB08", "comma", 43},
    {"AB09", "period", 47},
    {"AB10", "slash", 44},
    {"TLDE", "grave", 50},
    {"BKSL", "backslash", 42},
    {"LSGT", nullptr, 10},
    {"SPCE", "space", 49},
    {"RTRN", "Return", 36},
    {"TAB", "Tab", 48},
    {"BKSP", "BackSpace", 51},
    {"ESC", "Escape", 53},
    {"CAPS", "Caps_Lock", 57},
    // Modifiers.
    {"LFSH", "Shift_L", 56},
    {"RTSH", "Shift_R", 60},
    {"LCTL", "Control_L", 59},
    {"RCTL", "Control_R", 62},
    {"LALT", "Alt_L", 58},
    {"RALT", "Alt_R", 61},
    {"LWIN", "Super_L", 55},
    {"RWIN", "Super_R", 54},
    // Function keys.
    {"FK01", "F1", 122},
    {"FK02", "F2", 120},
    {"FK03", "F3", 99},
    {"FK04", "F4", 118},
    {"FK05", "F5", 96},
    {"FK06", "F6", 97},
    {"FK07", "F7", 98},
    {"FK08", "F8", 100},
    {"FK09", "F9", 101},
    {"FK10", "F10", 109},
    {"FK11", "F11", 103},
    {"FK12", "F12", 111},
    {"FK13", nullptr, 105},
    {"FK14", nullptr, 107},
    {"FK15", nullptr, 113},
    {"FK16", nullptr, 106},
    {"FK17", nullptr, 64},
    {"FK18", nullptr, 79},
    {"FK19", nullptr, 80},
    {"FK20", nullptr, 90},
    // The editing and arrow keys; Prior and Next have a second name each.
    {"INS", "Insert", 114},
    {"HOME", "Home", 115},
    {"PGUP", "Prior", 116},
    {"PGUP", "Page_Up", 116},
    {"DELE", "Delete", 117},
    {"END", "End", 119},
    {"PGDN", "Next", 121},
    {"PGDN", "Page_Down", 121},
    {"LEFT", "Left", 123},
    {"RGHT", "Right", 124},
    {"DOWN", "Down", 125},
    {"UP", "Up", 126},
    // The keypad and the volume keys.
    {"KPDL", nullptr, 65},
    {"KPMU", nullptr, 67},
    {"KPAD", nullptr, 69},
    {"NMLK", nullptr, 71},
    {"KPDV", nullptr, 75},
    {"KPEN", nullptr, 76},
    {"KPSU", nullptr, 78},
    {"KPEQ", nullptr, 81},
    {"KP0", nullptr, 82},
    {"KP1", nullptr, 83},
    {"KP2", nullptr, 84},
    {"KP3", nullptr, 85},
    {"KP4", nullptr, 86},
    {"KP5", nullptr, 87},
    {"KP6", nullptr, 88},
    {"KP7", nullptr, 89},
    {"KP8", nullptr, 91},
    {"KP9", nullptr, 92},
    {"MUTE", nullptr, 74},
    {"VOL-", nullptr, 73},
    {"VOL+", nullptr, 72},
};

} // namespace

quint32 Keymap::modelKeyCodeForName(const QString& xkbName)
{
    // Built once, on the first call; initializing a function-local static is thread-safe.
    static const QHash<QString, quint32> table = [] {
        QHash<QString, quint32> t;
        for (const KeyPosition& key : kKeyPositions)
            t.insert(QString::fromLatin1(key.xkbName), key.code);
        return t;
    }();
    return table.value(xkbName, noKey);
}

quint32 Keymap::modelKeyCodeForKeysym(const QString& keysymName)
{
    static const QHash<QString, quint32> table = [] {
        QHash<QString, quint32> t;
        for (const KeyPosition& key : kKeyPositions) {
            // Positions without a US keysym are left out here, so they can only be found by their
            // XKB name.
            if (!key.usKeysym)
                continue;
            const QString name = QString::fromLatin1(key.usKeysym);
            t.insert(name, key.code);
            // A letter in either case: "Control+Alt+P" and "Control+p" are one key.
            if (name.size() == 1 && name.at(0).isLetter())
                t.insert(name.toUpper(), key.code);
        }
        return t;
    }();
    return table.value(keysymName, noKey);
}

// Both tables are cleared first, so if the server gives no map or no names, the keymap ends up
// empty, not stale.
void Keymap::load(Display* display)
{
    m_toModel.clear();
    m_toX.clear();
    XkbDescPtr desc = XkbGetMap(display, 0, XkbUseCoreKbd);
    if (!desc)
        return;
    if (XkbGetNames(display, XkbKeyNamesMask | XkbKeyAliasesMask, desc) == Success && desc->names &&
        desc->names->keys) {
        // The server's key code range is inclusive at both ends; codes whose name the model lacks
        // are skipped.
        for (int code = desc->min_key_code; code <= desc->max_key_code; ++code) {
            // Key names are fixed-size fields, not always terminated.
            char raw[XkbKeyNameLength + 1] = {};
            // Example: "AC10" fills all four bytes and the extra zero byte ends the string; "TAB"
            // ends at its own zero byte.
            memcpy(raw, desc->names->keys[code].name, XkbKeyNameLength);
            const QString name = QString::fromLatin1(raw);
            const quint32 model = modelKeyCodeForName(name);
            if (model == noKey)
                continue;
            // Every named code goes into m_toModel, so all aliases translate. Codes rise through
            // the loop, so m_toX keeps the lowest code for each model key.
            m_toModel.insert(code, model);
            // Several X keys may share a position name (aliases); the first one is the key.
            if (!m_toX.contains(model))
                m_toX.insert(model, code);
        }
    }
    // Passing True frees the whole description, the names fetched into it included.
    XkbFreeKeyboard(desc, 0, True);
}

ModifierMasks modifierMasks(Display* display)
{
    ModifierMasks masks;
    XModifierKeymap* map = XGetModifierMapping(display);
    // Without a mapping, the usual defaults are used: Mod1 for Alt, Mod4 for Super, Mod2 for Num
    // Lock, and no Scroll Lock.
    if (!map)
        return {Mod1Mask, Mod4Mask, Mod2Mask, 0};
    // A keysym that no key produces gives code 0, and zero entries are skipped below, so it never
    // matches.
    const KeyCode alt = XKeysymToKeycode(display, XK_Alt_L);
    const KeyCode super = XKeysymToKeycode(display, XK_Super_L);
    const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
    const KeyCode scrollLock = XKeysymToKeycode(display, XK_Scroll_Lock);
    // Only Mod1 to Mod5 are searched; the Shift, Lock and Control rows are skipped. A key on
    // several rows keeps the last one.
    for (int mod = Mod1MapIndex; mod <= Mod5MapIndex; ++mod) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            const KeyCode code = map->modifiermap[mod * map->max_keypermod + i];
            if (!code)
                continue;
            // The row index is the mask's bit: for example, Mod1MapIndex 3 gives 1 << 3 = 8, which
            // is Mod1Mask.
            const unsigned mask = 1u << mod;
            if (code == alt)
                masks.alt = mask;
            if (code == super)
                masks.super = mask;
            if (code == numLock)
                masks.numLock = mask;
            if (code == scrollLock)
                masks.scrollLock = mask;
        }
    }
    XFreeModifiermap(map);
    // Only Alt and Super fall back to the defaults; a missing Num Lock or Scroll Lock stays 0, so
    // masking with it changes nothing.
    if (!masks.alt)
        masks.alt = Mod1Mask;
    if (!masks.super)
        masks.super = Mod4Mask;
    return masks;
}

unsigned long windowProperty(Display* display, unsigned long window, const char* property)
{
    const Atom atom = XInternAtom(display, property, False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window result = 0;
    // Asks for one 32-bit item. Anything other than exactly one WINDOW value in format 32 gives 0.
    if (XGetWindowProperty(display, window, atom, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                           &data) == Success &&
        type == XA_WINDOW && format == 32 && count == 1 && data)
        result = *reinterpret_cast<Window*>(data);
    // Freed whenever Xlib returned data, even when the type or format did not match.
    if (data)
        XFree(data);
    return result;
}

} // namespace X11
