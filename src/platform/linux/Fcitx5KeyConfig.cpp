/*
 * Reads fcitx5's hotkeys from its configuration files and turns them into chords placed on the
 * active layout. parse loads an INI-style file into group → key → value, unquoting each value;
 * listOption finds a list option in either of fcitx5's two forms; readOptions falls back to
 * fcitx5's defaults when the file lacks an option and hands each list to KeyChordText::addChords.
 * read takes the global file's Hotkey group, then every add-on in its table that installedAddons
 * lists and Behavior/DisabledAddons does not.
 */
#include "platform/linux/Fcitx5KeyConfig.h"

#include "platform/LimitedRead.h"
#include "platform/linux/KeyChordText.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QStandardPaths>
#include <QStringList>
#include <algorithm>
#include <optional>

namespace {

using Purpose = InputMethodKeys::Purpose;

// A configuration file is a few kilobytes; anything far larger is no file of fcitx5's.
constexpr qint64 kMaxConfigBytes = 1 << 20;

// One of fcitx5's files: group -> (key -> value); the keys before the first group are in "".
using ConfigFile = QHash<QString, QHash<QString, QString>>;

// fcitx5 quotes a value that holds spaces or special characters, with backslash escapes.
QString unquoted(const QString& raw)
{
    const QString value = raw.trimmed();
    // A value shorter than two characters or not quoted at both ends is returned trimmed as it
    // stands, e.g. Control+space.
    if (value.size() < 2 || !value.startsWith(QLatin1Char('"')) || !value.endsWith(QLatin1Char('"')))
        return value;
    QString result;
    for (qsizetype i = 1; i + 1 < value.size(); ++i) {
        QChar c = value[i];
        // The escape needs a character before the closing quote: in "x\" the backslash is kept as
        // itself; \n becomes a newline, any other escaped character stands for itself, so \" gives
        // ".
        if (c == QLatin1Char('\\') && i + 2 < value.size()) {
            c = value[++i];
            if (c == QLatin1Char('n'))
                c = QLatin1Char('\n');
        }
        result += c;
    }
    return result;
}

ConfigFile parse(const QString& path)
{
    ConfigFile file;
    QFile in(path);
    // An unreadable or oversized file gives an empty ConfigFile, so every option then takes its
    // defaults.
    if (!in.open(QIODevice::ReadOnly))
        return file;
    const auto bytes = LimitedRead::readAll(in, kMaxConfigBytes);
    if (!bytes)
        return file;
    QString group;
    for (const QString& rawLine : QString::fromUtf8(*bytes).split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            group = line.mid(1, line.size() - 2);
            // Creates the group even when it holds no keys, so a header like [Hotkey/TriggerKeys]
            // alone still reads as an empty list rather than falling back to the defaults.
            file[group];
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Skips lines with no '=' and lines whose key would be empty ('=' first); the split is at
        // the first '=', so a value may hold more of them.
        if (equals <= 0)
            continue;
        // A repeated key replaces the earlier one.
        file[group].insert(line.left(equals).trimmed(), unquoted(line.mid(equals + 1)));
    }
    return file;
}

// A list option: written as a group "<group>/<name>" of numbered entries, or as an empty value
// "<name>=" in its group for an empty list. None when the file does not hold it.
std::optional<QStringList> listOption(const ConfigFile& file, const QString& group, const QString& name)
{
    // Add-on files keep their options at the top level, so an empty group looks up the subgroup by
    // the option's name alone.
    const QString subgroup = group.isEmpty() ? name : group + QLatin1Char('/') + name;
    if (const auto it = file.constFind(subgroup); it != file.constEnd()) {
        QList<std::pair<int, QString>> entries;
        for (auto entry = it->constBegin(); entry != it->constEnd(); ++entry) {
            bool number = false;
            // Keys that are not numbers are ignored; the rest are sorted numerically, so entries
            // 0, 1, 10, 2 come out as 0, 1, 2, 10.
            const int index = entry.key().toInt(&number);
            if (number)
                entries.append({index, entry.value()});
        }
        std::sort(entries.begin(), entries.end());
        QStringList values;
        for (const auto& entry : std::as_const(entries))
            values << entry.second;
        return values;
    }
    if (const auto it = file.constFind(group); it != file.constEnd()) {
        if (const auto value = it->constFind(name); value != it->constEnd())
            return value->isEmpty() ? QStringList{} : QStringList{*value};
    }
    // Absence, not emptiness, is what lets the caller use the defaults.
    return std::nullopt;
}

// One option to read: its key name, what its chords are for, and the keys fcitx5 uses when the
// file does not set it.
struct Option {
    const char* name;
    Purpose purpose;
    QStringList defaults;
};

void readOptions(QList<InputMethodKeys::Chord>& chords, const ConfigFile& file, const QString& group,
                 const QList<Option>& options, const KeyChordText::KeyPlaces* layout)
{
    for (const Option& option : options) {
        const QString name = QString::fromLatin1(option.name);
        // A list the user emptied stays empty; only a missing option takes the defaults.
        KeyChordText::addChords(chords, listOption(file, group, name).value_or(option.defaults),
                                option.purpose, KeyChordText::fromFcitx, layout);
    }
}

QStringList keys(std::initializer_list<const char*> names)
{
    QStringList list;
    for (const char* name : names)
        list << QString::fromLatin1(name);
    return list;
}

} // namespace

QList<InputMethodKeys::Chord> Fcitx5KeyConfig::read(const QString& configFolder,
                                                    const QSet<QString>& installedAddons,
                                                    const KeyChordText::KeyPlaces* layout)
{
    QList<InputMethodKeys::Chord> chords;
    const QDir folder(configFolder);
    const ConfigFile global = parse(folder.filePath(QStringLiteral("config")));
    // The keys of the global configuration that act outside a composition (the page and candidate
    // keys act only inside one), with fcitx5's defaults.
    readOptions(
        chords, global, QStringLiteral("Hotkey"),
        {
            {"TriggerKeys", Purpose::switchInputMethod, keys({"Control+space", "Zenkaku_Hankaku", "Hangul"})},
            {"ActivateKeys", Purpose::switchInputMethod, keys({"Hangul_Hanja"})},
            {"DeactivateKeys", Purpose::switchInputMethod, keys({"Hangul_Romaja"})},
            {"AltTriggerKeys", Purpose::switchInputMethod, keys({"Shift_L"})},
            {"EnumerateForwardKeys", Purpose::switchInputMethod, keys({"Control+Shift_L"})},
            {"EnumerateBackwardKeys", Purpose::switchInputMethod, keys({"Control+Shift_R"})},
            {"EnumerateGroupForwardKeys", Purpose::switchInputMethod, keys({"Super+space"})},
            {"EnumerateGroupBackwardKeys", Purpose::switchInputMethod, keys({"Shift+Super+space"})},
            {"TogglePreedit", Purpose::other, keys({"Control+Alt+P"})},
        },
        layout);

    // Without that option no add-on counts as disabled.
    const QStringList disabled =
        listOption(global, QStringLiteral("Behavior"), QStringLiteral("DisabledAddons"))
            .value_or(QStringList{});
    struct Addon {
        const char* name;
        QList<Option> options;
    };
    // An empty default, as for imselector, means that option adds chords only when its file sets
    // some.
    const Addon addons[] = {
        {"clipboard",
         {{"TriggerKey", Purpose::clipboard, keys({"Control+semicolon"})},
          {"PastePrimaryKey", Purpose::clipboard, {}}}},
        {"quickphrase", {{"TriggerKey", Purpose::other, keys({"Super+grave", "Super+semicolon"})}}},
        {"unicode",
         {{"TriggerKey", Purpose::other, keys({"Control+Alt+Shift+U"})},
          {"DirectUnicodeMode", Purpose::other, keys({"Control+Shift+U"})}}},
        {"punctuation", {{"Hotkey", Purpose::other, keys({"Control+period"})}}},
        {"fullwidth", {{"Hotkey", Purpose::other, keys({"Shift+space"})}}},
        {"chttrans", {{"Hotkey", Purpose::other, keys({"Control+Shift+F"})}}},
        {"imselector",
         {{"TriggerKey", Purpose::switchInputMethod, {}},
          {"TriggerKeyLocal", Purpose::switchInputMethod, {}},
          {"SwitchKey", Purpose::switchInputMethod, {}},
          {"SwitchKeyLocal", Purpose::switchInputMethod, {}}}},
    };
    for (const Addon& addon : addons) {
        const QString name = QString::fromLatin1(addon.name);
        // An add-on counts only when installed and not disabled.
        if (!installedAddons.contains(name) || disabled.contains(name))
            continue;
        const ConfigFile file = parse(folder.filePath(QStringLiteral("conf/%1.conf").arg(name)));
        readOptions(chords, file, QString(), addon.options, layout);
    }
    return chords;
}

QSet<QString> Fcitx5KeyConfig::installedAddons()
{
    QSet<QString> names;
    const QStringList folders = QStandardPaths::locateAll(
        QStandardPaths::GenericDataLocation, QStringLiteral("fcitx5/addon"), QStandardPaths::LocateDirectory);
    for (const QString& folder : folders) {
        // The file's name, less its five-character ".conf", is the add-on's name; the set merges
        // names found in several data folders.
        const QStringList files = QDir(folder).entryList({QStringLiteral("*.conf")}, QDir::Files);
        for (const QString& file : files)
            names.insert(file.chopped(5));
    }
    return names;
}
