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

struct TrapState {
    std::mutex mutex;
    QHash<Display*, int> firstError; // displays with an active trap
};

TrapState& trapState()
{
    static TrapState state;
    return state;
}

int onXError(Display* display, XErrorEvent* event)
{
    auto& state = trapState();
    {
        std::lock_guard lock(state.mutex);
        auto it = state.firstError.find(display);
        if (it != state.firstError.end()) {
            if (*it == 0)
                *it = event->error_code;
            return 0;
        }
    }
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
    if (Display* display = takePreparedDisplay())
        return display;
    return XOpenDisplay(nullptr);
}

void prepareDisplays(int count)
{
    auto& displays = prepared();
    if (count <= 0 || displays.thread.joinable())
        return;
    XInitThreads();
    displays.opening = count;
    displays.thread = std::thread([&displays] {
        for (;;) {
            {
                std::lock_guard lock(displays.mutex);
                if (displays.opening == 0)
                    return;
            }
            Display* display = XOpenDisplay(nullptr);
            std::lock_guard lock(displays.mutex);
            if (display)
                displays.ready.push_back(display);
            // Without a display the others fail as well: openDisplay() then says so itself.
            displays.opening = display && displays.opening > 0 ? displays.opening - 1 : 0;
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
    if (displays.thread.joinable())
        displays.thread.join();
    std::lock_guard lock(displays.mutex);
    for (Display* display : displays.ready)
        XCloseDisplay(display);
    displays.ready.clear();
    displays.changed.notify_all();
}

void closeDisplay(Display* display)
{
    if (display)
        XCloseDisplay(display);
}

ErrorTrap::ErrorTrap(Display* display) : m_display(display)
{
    XSync(m_display, False);
    std::lock_guard lock(trapState().mutex);
    trapState().firstError.insert(m_display, 0);
}

ErrorTrap::~ErrorTrap()
{
    XSync(m_display, False);
    std::lock_guard lock(trapState().mutex);
    trapState().firstError.remove(m_display);
}

int ErrorTrap::check()
{
    XSync(m_display, False);
    std::lock_guard lock(trapState().mutex);
    return trapState().firstError.value(m_display, 0);
}

quint32 Keymap::modelKeyCodeForName(const QString& name)
{
    static const QHash<QString, quint32> table = [] {
        QHash<QString, quint32> t;
        // Letter rows of a US keyboard, by position.
        const char* ad[] = {"AD01", "AD02", "AD03", "AD04", "AD05", "AD06",
                            "AD07", "AD08", "AD09", "AD10", "AD11", "AD12"};
        const quint32 adCodes[] = {12, 13, 14, 15, 17, 16, 32, 34, 31, 35, 33, 30}; // q w e r t y u i o p [ ]
        for (int i = 0; i < 12; ++i)
            t.insert(QString::fromLatin1(ad[i]), adCodes[i]);
        const char* ac[] = {"AC01", "AC02", "AC03", "AC04", "AC05", "AC06",
                            "AC07", "AC08", "AC09", "AC10", "AC11"};
        const quint32 acCodes[] = {0, 1, 2, 3, 5, 4, 38, 40, 37, 41, 39}; // a s d f g h j k l ; '
        for (int i = 0; i < 11; ++i)
            t.insert(QString::fromLatin1(ac[i]), acCodes[i]);
        const char* ab[] = {"AB01", "AB02", "AB03", "AB04", "AB05", "AB06", "AB07", "AB08", "AB09", "AB10"};
        const quint32 abCodes[] = {6, 7, 8, 9, 11, 45, 46, 43, 47, 44}; // z x c v b n m , . /
        for (int i = 0; i < 10; ++i)
            t.insert(QString::fromLatin1(ab[i]), abCodes[i]);
        const char* ae[] = {"AE01", "AE02", "AE03", "AE04", "AE05", "AE06",
                            "AE07", "AE08", "AE09", "AE10", "AE11", "AE12"};
        const quint32 aeCodes[] = {18, 19, 20, 21, 23, 22, 26, 28, 25, 29, 27, 24}; // 1..0 - =
        for (int i = 0; i < 12; ++i)
            t.insert(QString::fromLatin1(ae[i]), aeCodes[i]);
        const std::pair<const char*, quint32> named[] = {
            {"TLDE", 50},  {"BKSL", 42},  {"AC12", 42},  {"LSGT", 10},  {"SPCE", 49},  {"RTRN", 36},
            {"TAB", 48},   {"BKSP", 51},  {"ESC", 53},   {"CAPS", 57},  {"LFSH", 56},  {"RTSH", 60},
            {"LCTL", 59},  {"RCTL", 62},  {"LALT", 58},  {"RALT", 61},  {"LWIN", 55},  {"RWIN", 54},
            {"FK01", 122}, {"FK02", 120}, {"FK03", 99},  {"FK04", 118}, {"FK05", 96},  {"FK06", 97},
            {"FK07", 98},  {"FK08", 100}, {"FK09", 101}, {"FK10", 109}, {"FK11", 103}, {"FK12", 111},
            {"FK13", 105}, {"FK14", 107}, {"FK15", 113}, {"FK16", 106}, {"FK17", 64},  {"FK18", 79},
            {"FK19", 80},  {"FK20", 90},  {"INS", 114},  {"HOME", 115}, {"PGUP", 116}, {"DELE", 117},
            {"END", 119},  {"PGDN", 121}, {"LEFT", 123}, {"RGHT", 124}, {"DOWN", 125}, {"UP", 126},
            {"KPDL", 65},  {"KPMU", 67},  {"KPAD", 69},  {"NMLK", 71},  {"KPDV", 75},  {"KPEN", 76},
            {"KPSU", 78},  {"KPEQ", 81},  {"KP0", 82},   {"KP1", 83},   {"KP2", 84},   {"KP3", 85},
            {"KP4", 86},   {"KP5", 87},   {"KP6", 88},   {"KP7", 89},   {"KP8", 91},   {"KP9", 92},
            {"MUTE", 74},  {"VOL-", 73},  {"VOL+", 72}};
        for (const auto& [n, code] : named)
            t.insert(QString::fromLatin1(n), code);
        return t;
    }();
    return table.value(name, noKey);
}

void Keymap::load(Display* display)
{
    m_toModel.clear();
    m_toX.clear();
    XkbDescPtr desc = XkbGetMap(display, 0, XkbUseCoreKbd);
    if (!desc)
        return;
    if (XkbGetNames(display, XkbKeyNamesMask | XkbKeyAliasesMask, desc) == Success && desc->names &&
        desc->names->keys) {
        for (int code = desc->min_key_code; code <= desc->max_key_code; ++code) {
            // Key names are fixed-size fields, not always terminated.
            char raw[XkbKeyNameLength + 1] = {};
            memcpy(raw, desc->names->keys[code].name, XkbKeyNameLength);
            const QString name = QString::fromLatin1(raw);
            const quint32 model = modelKeyCodeForName(name);
            if (model == noKey)
                continue;
            m_toModel.insert(code, model);
            // Several X keys may share a position name (aliases); the first one is the key.
            if (!m_toX.contains(model))
                m_toX.insert(model, code);
        }
    }
    XkbFreeKeyboard(desc, 0, True);
}

ModifierMasks modifierMasks(Display* display)
{
    ModifierMasks masks;
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map)
        return {Mod1Mask, Mod4Mask, Mod2Mask, 0};
    const KeyCode alt = XKeysymToKeycode(display, XK_Alt_L);
    const KeyCode super = XKeysymToKeycode(display, XK_Super_L);
    const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
    const KeyCode scrollLock = XKeysymToKeycode(display, XK_Scroll_Lock);
    for (int mod = Mod1MapIndex; mod <= Mod5MapIndex; ++mod) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            const KeyCode code = map->modifiermap[mod * map->max_keypermod + i];
            if (!code)
                continue;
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
    if (XGetWindowProperty(display, window, atom, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                           &data) == Success &&
        type == XA_WINDOW && format == 32 && count == 1 && data)
        result = *reinterpret_cast<Window*>(data);
    if (data)
        XFree(data);
    return result;
}

} // namespace X11
