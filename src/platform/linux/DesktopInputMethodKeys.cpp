#include "platform/linux/DesktopInputMethodKeys.h"

#include "platform/Logging.h"
#include "platform/linux/Fcitx5KeyConfig.h"
#include "platform/linux/IBusKeyConfig.h"
#include "platform/linux/RuntimeLibrary.h"

#include <QDir>
#include <algorithm>
#include <utility>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XKBstr.h>
#include <gio/gio.h>

namespace {

// GIO's settings calls, opened the first time IBus's settings are read.
#define TALVORI_GIO_FUNCTIONS(F)                                                                             \
    F(g_settings_schema_source_get_default)                                                                  \
    F(g_settings_schema_source_lookup)                                                                       \
    F(g_settings_schema_has_key)                                                                             \
    F(g_settings_schema_unref)                                                                               \
    F(g_settings_new_full)                                                                                   \
    F(g_settings_get_strv)                                                                                   \
    F(g_strfreev)                                                                                            \
    F(g_object_unref)

struct Gio {
#define TALVORI_GIO_POINTER(name) decltype(&::name) name = nullptr;
    TALVORI_GIO_FUNCTIONS(TALVORI_GIO_POINTER)
#undef TALVORI_GIO_POINTER

    // Null when the library or one of its calls is missing: then no setting is read.
    static const Gio* load()
    {
        static const Gio* loaded = []() -> const Gio* {
            static Gio api;
            RuntimeLibrary library(QStringLiteral("GIO"));
            library.open(QStringLiteral("libgio-2.0.so.0"));
#define TALVORI_GIO_RESOLVE(name) library.resolve(api.name, #name);
            TALVORI_GIO_FUNCTIONS(TALVORI_GIO_RESOLVE)
#undef TALVORI_GIO_RESOLVE
            if (!library.ok()) {
                qCWarning(lcKeys, "%s", qPrintable(library.error()));
                return nullptr;
            }
            return &api; // kept open for the rest of the run
        }();
        return loaded;
    }
};

// A string-list setting; none where its schema or key is not installed (GSettings ends the
// program when asked for a schema it does not know, so the schema is looked up first).
std::optional<QStringList> gsettingsList(const char* schemaId, const char* key)
{
    const Gio* gio = Gio::load();
    if (!gio)
        return std::nullopt;
    GSettingsSchemaSource* source = gio->g_settings_schema_source_get_default();
    if (!source)
        return std::nullopt;
    GSettingsSchema* schema = gio->g_settings_schema_source_lookup(source, schemaId, TRUE);
    if (!schema)
        return std::nullopt;
    std::optional<QStringList> result;
    if (gio->g_settings_schema_has_key(schema, key)) {
        GSettings* settings = gio->g_settings_new_full(schema, nullptr, nullptr);
        gchar** values = gio->g_settings_get_strv(settings, key);
        result = QStringList{};
        for (gchar** value = values; value && *value; ++value)
            result->append(QString::fromUtf8(*value));
        gio->g_strfreev(values);
        gio->g_object_unref(settings);
    }
    gio->g_settings_schema_unref(schema);
    return result;
}

DesktopInputMethodKeys::Framework named(const QString& name)
{
    const QString lower = name.trimmed().toLower();
    if (lower == QLatin1String("fcitx") || lower == QLatin1String("fcitx5"))
        return DesktopInputMethodKeys::Framework::fcitx5;
    if (lower == QLatin1String("ibus"))
        return DesktopInputMethodKeys::Framework::ibus;
    return DesktopInputMethodKeys::Framework::none;
}

// The shift level a key type gives for exactly `mask`; 0 when it maps none there.
int levelOf(const XkbKeyTypeRec& type, unsigned mask)
{
    for (int i = 0; i < type.map_count; ++i)
        if (type.map[i].active && type.map[i].mods.mask == mask)
            return type.map[i].level;
    return 0;
}

// Every key symbol the keys type in the active group, unshifted or with Shift, on the key that
// types it; a symbol typed unshifted somewhere is placed there before any shifted one.
std::optional<KeyChordText::KeyPlaces> readLayout(Display* display)
{
    X11::Keymap keymap;
    keymap.load(display);
    if (keymap.positions().isEmpty())
        return std::nullopt;
    XkbDescPtr desc = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    if (!desc)
        return std::nullopt;
    XkbStateRec state{};
    const int group = XkbGetState(display, XkbUseCoreKbd, &state) == Success ? state.group : 0;
    // Lower key-model codes first, so that one layout always gives the same answer.
    QList<quint32> codes = keymap.positions().keys();
    std::sort(codes.begin(), codes.end());
    KeyChordText::KeyPlaces places;
    for (const bool shifted : {false, true}) {
        for (const quint32 code : std::as_const(codes)) {
            const int xKeycode = keymap.xKeycode(code);
            const int groups = XkbKeyNumGroups(desc, xKeycode);
            if (groups <= 0)
                continue;
            // A group past the key's own wraps around, as XKB's default does.
            const int keyGroup = group % groups;
            const XkbKeyTypeRec* type = XkbKeyKeyType(desc, xKeycode, keyGroup);
            const int level = shifted ? (type ? levelOf(*type, ShiftMask) : 0) : 0;
            if (shifted && level == 0)
                continue; // Shift types nothing else on this key
            if (level >= XkbKeyGroupWidth(desc, xKeycode, keyGroup))
                continue;
            const KeySym symbol = XkbKeySymEntry(desc, xKeycode, level, keyGroup);
            if (symbol != NoSymbol && !places.contains(quint32(symbol)))
                places.insert(quint32(symbol), {code, shifted});
        }
    }
    XkbFreeKeyboard(desc, 0, True);
    return places;
}

} // namespace

DesktopInputMethodKeys::DesktopInputMethodKeys(QProcessEnvironment environment)
    : m_environment(std::move(environment))
{}

DesktopInputMethodKeys::~DesktopInputMethodKeys()
{
    X11::closeDisplay(m_display);
}

std::optional<KeyChordText::KeyPlaces> DesktopInputMethodKeys::activeLayout()
{
    if (!m_displayOpened) {
        m_displayOpened = true;
        m_display = X11::openDisplay();
    }
    if (!m_display)
        return std::nullopt;
    // Nothing is selected here, but the server sends every client its mapping notices: drop them.
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
    }
    return readLayout(m_display);
}

DesktopInputMethodKeys::Framework DesktopInputMethodKeys::framework(const QProcessEnvironment& environment)
{
    // "@im=fcitx": the X input method server the X programs talk to.
    const QString modifiers = environment.value(QStringLiteral("XMODIFIERS"));
    const qsizetype at = modifiers.indexOf(QLatin1String("@im="));
    if (at >= 0) {
        const QString server = modifiers.mid(at + 4).section(QLatin1Char('@'), 0, 0);
        if (const Framework found = named(server); found != Framework::none)
            return found;
    }
    for (const char* variable : {"GTK_IM_MODULE", "QT_IM_MODULE"}) {
        if (const Framework found = named(environment.value(QString::fromLatin1(variable)));
            found != Framework::none)
            return found;
    }
    return Framework::none;
}

std::optional<InputMethodKeys::Keys> DesktopInputMethodKeys::read()
{
    const Framework found = framework(m_environment);
    if (found == Framework::none)
        return std::nullopt;
    const auto layout = activeLayout();
    const KeyChordText::KeyPlaces* places = layout ? &*layout : nullptr;
    switch (found) {
    case Framework::fcitx5: {
        QString config = m_environment.value(QStringLiteral("XDG_CONFIG_HOME"));
        if (config.isEmpty())
            config =
                m_environment.value(QStringLiteral("HOME"), QDir::homePath()) + QStringLiteral("/.config");
        return Keys{QStringLiteral("fcitx5"),
                    Fcitx5KeyConfig::read(config + QStringLiteral("/fcitx5"),
                                          Fcitx5KeyConfig::installedAddons(), places)};
    }
    case Framework::ibus:
        return Keys{QStringLiteral("IBus"), IBusKeyConfig::read(gsettingsList, places)};
    case Framework::none:
        break;
    }
    return std::nullopt;
}
