/*
 * Picks the interface language from the system's first UI language and turns English strings into
 * that language by looking them up in a per-language table; a string not in the table comes back
 * as the English text itself.
 */
#include "L10n.h"

#include <QLocale>

namespace L10n {

// Only the first preferred language counts, matched by prefix: "zh-Hans-CN" gives "zh", "ja-JP"
// gives "ja", and "fr-FR" or an empty list gives "en".
QString lang()
{
    const auto languages = QLocale::system().uiLanguages();
    const QString first = languages.isEmpty() ? QStringLiteral("en") : languages.first();
    if (first.startsWith(QLatin1String("zh")))
        return QStringLiteral("zh");
    if (first.startsWith(QLatin1String("ja")))
        return QStringLiteral("ja");
    return QStringLiteral("en");
}

const QHash<QString, QString>& zh()
{
    static const QHash<QString, QString> table;
    return table;
}

const QHash<QString, QString>& ja()
{
    static const QHash<QString, QString> table;
    return table;
}

} // namespace L10n

// The language is asked for again at each call, so a change to the system language shows in the
// strings looked up afterwards.
QString loc(const QString& key)
{
    const auto lang = L10n::lang();
    if (lang == QLatin1String("zh"))
        return L10n::zh().value(key, key);
    if (lang == QLatin1String("ja"))
        return L10n::ja().value(key, key);
    return key;
}
