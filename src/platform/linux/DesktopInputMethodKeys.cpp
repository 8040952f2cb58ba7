#include "platform/linux/DesktopInputMethodKeys.h"

#include "platform/Logging.h"
#include "platform/linux/Fcitx5KeyConfig.h"
#include "platform/linux/IBusKeyConfig.h"
#include "platform/linux/RuntimeLibrary.h"

#include <QDir>
#include <utility>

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

} // namespace

DesktopInputMethodKeys::DesktopInputMethodKeys(QProcessEnvironment environment)
    : m_environment(std::move(environment))
{}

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
    switch (framework(m_environment)) {
    case Framework::fcitx5: {
        QString config = m_environment.value(QStringLiteral("XDG_CONFIG_HOME"));
        if (config.isEmpty())
            config =
                m_environment.value(QStringLiteral("HOME"), QDir::homePath()) + QStringLiteral("/.config");
        return Keys{QStringLiteral("fcitx5"), Fcitx5KeyConfig::read(config + QStringLiteral("/fcitx5"),
                                                                    Fcitx5KeyConfig::installedAddons())};
    }
    case Framework::ibus:
        return Keys{QStringLiteral("IBus"), IBusKeyConfig::read(gsettingsList)};
    case Framework::none:
        break;
    }
    return std::nullopt;
}
