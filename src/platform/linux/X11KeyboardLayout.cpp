#include "platform/linux/X11KeyboardLayout.h"

#include "platform/Logging.h"

#include <QSocketNotifier>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

X11KeyboardLayout::X11KeyboardLayout(QObject* parent) : KeyboardLayout(parent)
{
    m_display = X11::openDisplay();
    if (!m_display)
        return;
    int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (XkbQueryExtension(m_display, &opcode, &m_xkbEventBase, &error, &major, &minor)) {
        // A layout switch changes the group; setxkbmap sends a new keyboard or a new map.
        XkbSelectEventDetails(m_display, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask, XkbGroupStateMask);
        XkbSelectEvents(m_display, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                        XkbNewKeyboardNotifyMask | XkbMapNotifyMask);
    } else {
        m_xkbEventBase = -1;
    }
    m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(m_display), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &X11KeyboardLayout::readEvents);
    reload();
}

X11KeyboardLayout::~X11KeyboardLayout()
{
    m_notifier.reset();
    X11::closeDisplay(m_display);
}

QString X11KeyboardLayout::labelOfKeysym(unsigned long keysym)
{
    char32_t character = 0;
    if ((keysym >= 0x21 && keysym <= 0x7e) || (keysym >= 0xa1 && keysym <= 0xff))
        character = char32_t(keysym); // Latin-1 symbols are their own code points
    else if ((keysym & 0xff000000) == 0x01000000)
        character = char32_t(keysym & 0x00ffffff);
    else {
        // A dead key is named by the accent it puts on the next letter.
        switch (keysym) {
        case XK_dead_grave:
            character = U'`';
            break;
        case XK_dead_acute:
            character = U'\u00b4';
            break;
        case XK_dead_circumflex:
            character = U'^';
            break;
        case XK_dead_tilde:
            character = U'~';
            break;
        case XK_dead_diaeresis:
            character = U'\u00a8';
            break;
        default:
            return {};
        }
    }
    const QString text = QString::fromUcs4(&character, 1);
    if (text.isEmpty() || !text.at(0).isPrint() || text.at(0).isSpace())
        return {};
    // Per character, so that "ß" stays one key cap rather than becoming "SS".
    if (text.size() == 1)
        return QString(text.at(0).toUpper());
    return text;
}

void X11KeyboardLayout::readEvents()
{
    bool changed = false;
    while (m_display && XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            changed = true;
        } else if (m_xkbEventBase >= 0 && event.type == m_xkbEventBase) {
            changed = true;
        }
    }
    if (changed)
        reload();
}

void X11KeyboardLayout::reload()
{
    X11::Keymap keymap;
    keymap.load(m_display);
    XkbStateRec state{};
    const int group = XkbGetState(m_display, XkbUseCoreKbd, &state) == Success ? state.group : 0;
    QHash<quint32, QString> labels;
    for (const auto& [modelKeyCode, xKeycode] : keymap.positions().asKeyValueRange()) {
        KeySym keysym = XkbKeycodeToKeysym(m_display, KeyCode(xKeycode), group, 0);
        if (keysym == NoSymbol && group != 0)
            keysym = XkbKeycodeToKeysym(m_display, KeyCode(xKeycode), 0, 0);
        const QString label = labelOfKeysym(keysym);
        if (!label.isEmpty())
            labels.insert(modelKeyCode, label);
    }
    if (labels == m_labels)
        return;
    m_labels = labels;
    qCInfo(lcKeys, "Keyboard layout group %d read: %lld keys named", group, qlonglong(m_labels.size()));
    Q_EMIT layoutChanged();
}
