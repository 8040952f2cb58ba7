#include "platform/linux/X11KeySynthesizer.h"

#include "platform/linux/X11SyntheticKeys.h"

#include <QList>
#include <QSet>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

X11KeySynthesizer::X11KeySynthesizer(X11SyntheticKeys* synthetic) : m_synthetic(synthetic)
{
    m_display = X11::openDisplay();
    int event = 0, error = 0, major = 0, minor = 0;
    if (m_display && !XTestQueryExtension(m_display, &event, &error, &major, &minor)) {
        X11::closeDisplay(m_display);
        m_display = nullptr;
    }
    if (!m_display)
        return;
    // The modifier keys are read once and kept until the server reports a new modifier map or
    // keyboard: with XKB only its own notices say so, without it the core MappingNotify does.
    int opcode = 0;
    major = XkbMajorVersion;
    minor = XkbMinorVersion;
    if (XkbQueryExtension(m_display, &opcode, &m_xkbEventBase, &error, &major, &minor)) {
        XkbSelectEventDetails(m_display, XkbUseCoreKbd, XkbMapNotify, XkbModifierMapMask, XkbModifierMapMask);
        XkbSelectEventDetails(m_display, XkbUseCoreKbd, XkbNewKeyboardNotify, XkbNKN_KeycodesMask,
                              XkbNKN_KeycodesMask);
    } else {
        m_xkbEventBase = -1;
    }
}

X11KeySynthesizer::~X11KeySynthesizer()
{
    X11::closeDisplay(m_display);
}

void X11KeySynthesizer::post(int keycode, bool press, unsigned long delayMs)
{
    if (m_synthetic)
        m_synthetic->expect(keycode, press);
    XTestFakeKeyEvent(m_display, unsigned(keycode), press ? True : False, delayMs);
}

KeySynthesizer::Target X11KeySynthesizer::focusedTarget()
{
    // A chord follows: the modifier keys are read now if they are not known yet.
    if (m_display)
        modifierKeys();
    const QStringList wmClass = focusedWindowClass();
    if (usesPrimarySelection(wmClass))
        return Target::primarySelection;
    return isTerminalClass(wmClass) ? Target::terminal : Target::plain;
}

bool X11KeySynthesizer::focusedWindowOwnsPrimarySelection()
{
    if (!m_display)
        return false;
    X11::ErrorTrap trap(m_display); // either window may vanish while we walk up
    const Window owner = XGetSelectionOwner(m_display, XA_PRIMARY);
    if (owner == None)
        return false;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(m_display, &focus, &revert);
    if (focus == None || focus == PointerRoot)
        return false;
    const Window client = clientWindowOf(focus);
    return client != 0 && client == clientWindowOf(owner);
}

unsigned long X11KeySynthesizer::clientWindowOf(unsigned long window)
{
    if (!m_wmStateAtom)
        m_wmStateAtom = XInternAtom(m_display, "WM_STATE", False);
    const Window root = DefaultRootWindow(m_display);
    for (int depth = 0; window && window != root && depth < 32; ++depth) {
        // The window manager marks the top-level windows it manages with WM_STATE.
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(m_display, window, m_wmStateAtom, 0, 0, False, AnyPropertyType, &type, &format,
                               &count, &after, &data) != Success)
            return 0;
        if (data)
            XFree(data);
        if (type != None)
            return window;
        Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned childCount = 0;
        if (!XQueryTree(m_display, window, &rootReturn, &parent, &children, &childCount))
            return 0;
        if (children)
            XFree(children);
        if (parent == rootReturn)
            return window; // unmanaged: a window of no window manager's, or one without any
        window = parent;
    }
    return 0;
}

bool X11KeySynthesizer::postChord(Chord chord, Target target)
{
    if (!m_display)
        return false;
    const bool primary = target == Target::primarySelection;
    if (primary && chord == Chord::copy)
        return false; // no copy chord there; the ones others use are an interrupt or a control character
    const int control = XKeysymToKeycode(m_display, XK_Control_L);
    const int shift = XKeysymToKeycode(m_display, XK_Shift_L);
    int key = 0;
    if (primary) {
        key = XKeysymToKeycode(m_display, XK_Insert);
    } else {
        key = XKeysymToKeycode(m_display, chord == Chord::paste ? XK_v : XK_c);
        if (!key) {
            // A layout without Latin letters: take the key where V or C sits.
            X11::Keymap keymap;
            keymap.load(m_display);
            key = keymap.xKeycode(chord == Chord::paste ? 9 : 8);
        }
    }
    if (!control || !shift || !key)
        return false;
    // Shift-Insert in a window that pastes the primary selection, else Control(-Shift)-V / -C.
    QList<int> modifiers;
    if (!primary)
        modifiers << control;
    if (primary || target == Target::terminal)
        modifiers << shift;

    // Release every modifier key the user still holds (Caps Lock is a lock, not a held key).
    const QList<int>& modifierKeys = this->modifierKeys();
    char keys[32] = {};
    XQueryKeymap(m_display, keys);
    for (const int code : modifierKeys)
        if (keys[code / 8] & (1 << (code % 8)))
            post(code, false);

    for (const int modifier : std::as_const(modifiers))
        post(modifier, true);
    post(key, true);
    // The server holds the key down for 50 ms before the release, without blocking us.
    post(key, false, 50);
    for (auto it = modifiers.crbegin(); it != modifiers.crend(); ++it)
        post(*it, false);
    XFlush(m_display);
    return true;
}

const QList<int>& X11KeySynthesizer::modifierKeys()
{
    // Nothing else is selected on this connection: what is queued are the notices of a remapping.
    XEvent event;
    while (XCheckTypedEvent(m_display, MappingNotify, &event)) {
        XRefreshKeyboardMapping(&event.xmapping);
        m_modifierKeys.reset();
    }
    while (m_xkbEventBase >= 0 && XCheckTypedEvent(m_display, m_xkbEventBase, &event))
        m_modifierKeys.reset();
    if (m_modifierKeys)
        return *m_modifierKeys;
    QList<int> codes;
    if (XModifierKeymap* map = XGetModifierMapping(m_display)) {
        for (int mod = 0; mod < 8; ++mod) {
            if (mod == LockMapIndex)
                continue;
            for (int i = 0; i < map->max_keypermod; ++i) {
                const int code = map->modifiermap[mod * map->max_keypermod + i];
                if (code && !codes.contains(code))
                    codes << code;
            }
        }
        XFreeModifiermap(map);
    }
    return m_modifierKeys.emplace(std::move(codes));
}

QStringList X11KeySynthesizer::focusedWindowClass()
{
    if (!m_display)
        return {};
    X11::ErrorTrap trap(m_display); // the window may vanish while we walk up
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(m_display, &focus, &revert);
    const Window root = DefaultRootWindow(m_display);
    for (int depth = 0; focus && focus != PointerRoot && focus != root && depth < 32; ++depth) {
        XClassHint hint{};
        if (XGetClassHint(m_display, focus, &hint)) {
            QStringList result{QString::fromLocal8Bit(hint.res_name).toLower(),
                               QString::fromLocal8Bit(hint.res_class).toLower()};
            XFree(hint.res_name);
            XFree(hint.res_class);
            return result;
        }
        Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(m_display, focus, &rootReturn, &parent, &children, &count))
            break;
        if (children)
            XFree(children);
        focus = parent;
    }
    return {};
}

bool X11KeySynthesizer::isTerminalClass(const QStringList& wmClass)
{
    static const QSet<QString> terminals{"xterm",
                                         "uxterm",
                                         "rxvt",
                                         "urxvt",
                                         "rxvt-unicode",
                                         "gnome-terminal",
                                         "gnome-terminal-server",
                                         "konsole",
                                         "xfce4-terminal",
                                         "mate-terminal",
                                         "lxterminal",
                                         "qterminal",
                                         "terminator",
                                         "tilix",
                                         "alacritty",
                                         "kitty",
                                         "st",
                                         "st-256color",
                                         "sakura",
                                         "terminology",
                                         "wezterm",
                                         "org.wezfurlong.wezterm",
                                         "foot",
                                         "guake",
                                         "tilda",
                                         "yakuake",
                                         "cool-retro-term",
                                         "deepin-terminal",
                                         "eterm",
                                         "aterm",
                                         "termite",
                                         "hyper",
                                         "tabby",
                                         "kgx",
                                         "org.gnome.console",
                                         "x-terminal-emulator",
                                         "ghostty",
                                         "com.mitchellh.ghostty",
                                         "contour",
                                         "warp"};
    for (const QString& name : wmClass)
        if (terminals.contains(name))
            return true;
    return false;
}

bool X11KeySynthesizer::usesPrimarySelection(const QStringList& wmClass)
{
    // Their default bindings: Shift-Insert pastes the primary selection, selecting owns it;
    // Control-Shift-C reaches the shell as an interrupt (xterm) or types a character (rxvt's
    // code-point input).
    static const QSet<QString> terminals{"xterm",        "uxterm", "rxvt", "urxvt",
                                         "rxvt-unicode", "aterm",  "eterm"};
    for (const QString& name : wmClass)
        if (terminals.contains(name))
            return true;
    return false;
}
