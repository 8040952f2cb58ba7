#include "platform/linux/KeyChordText.h"

#include "platform/KeyEvent.h"

#include <QHash>
#include <QStringList>

namespace {

// A modifier's name in either form; none for one the key model has no flag for.
std::optional<quint32> modifierFlag(const QString& name)
{
    static const QHash<QString, quint32> flags{
        {QStringLiteral("control"), KeyModel::controlFlag},
        {QStringLiteral("ctrl"), KeyModel::controlFlag},
        {QStringLiteral("ctl"), KeyModel::controlFlag},
        {QStringLiteral("primary"), KeyModel::controlFlag},
        {QStringLiteral("shift"), KeyModel::shiftFlag},
        {QStringLiteral("shft"), KeyModel::shiftFlag},
        {QStringLiteral("alt"), KeyModel::optionFlag},
        {QStringLiteral("mod1"), KeyModel::optionFlag},
        {QStringLiteral("super"), KeyModel::commandFlag},
        {QStringLiteral("mod4"), KeyModel::commandFlag},
    };
    const auto it = flags.constFind(name.toLower());
    if (it == flags.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<KeyChordText::Chord> chord(const QStringList& modifiers, const QString& key)
{
    const auto keyCode = KeyChordText::modelKeyCode(key);
    if (!keyCode)
        return std::nullopt;
    KeyChordText::Chord result{*keyCode, 0};
    for (const QString& name : modifiers) {
        const auto flag = modifierFlag(name);
        if (!flag)
            return std::nullopt;
        result.modifiers |= *flag;
    }
    return result;
}

} // namespace

std::optional<KeyChordText::Chord> KeyChordText::fromFcitx(const QString& text)
{
    QStringList parts = text.trimmed().split(QLatin1Char('+'));
    const QString key = parts.takeLast();
    return chord(parts, key);
}

std::optional<KeyChordText::Chord> KeyChordText::fromAccelerator(const QString& text)
{
    QString rest = text.trimmed();
    if (!rest.startsWith(QLatin1Char('<')))
        return fromFcitx(rest);
    QStringList modifiers;
    while (rest.startsWith(QLatin1Char('<'))) {
        const qsizetype end = rest.indexOf(QLatin1Char('>'));
        if (end < 0)
            return std::nullopt;
        const QString name = rest.mid(1, end - 1);
        rest = rest.mid(end + 1);
        // A binding that acts on the key's release is still the input method's key.
        if (name.compare(QLatin1String("release"), Qt::CaseInsensitive) != 0)
            modifiers << name;
    }
    return chord(modifiers, rest.trimmed());
}

std::optional<quint32> KeyChordText::modelKeyCode(const QString& keysymName)
{
    static const QHash<QString, quint32> codes = [] {
        QHash<QString, quint32> t;
        // Letters, either case: "Control+Alt+P" and "Control+p" are one key.
        const char letters[] = "asdfhgzxcvbqweryt";
        const quint32 letterCodes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17};
        for (size_t i = 0; i < sizeof letterCodes / sizeof letterCodes[0]; ++i) {
            t.insert(QString(QLatin1Char(letters[i])), letterCodes[i]);
            t.insert(QString(QLatin1Char(letters[i])).toUpper(), letterCodes[i]);
        }
        const std::pair<char, quint32> moreLetters[] = {{'o', 31}, {'u', 32}, {'i', 34}, {'p', 35}, {'l', 37},
                                                        {'j', 38}, {'k', 40}, {'n', 45}, {'m', 46}};
        for (const auto& [letter, code] : moreLetters) {
            t.insert(QString(QLatin1Char(letter)), code);
            t.insert(QString(QLatin1Char(letter)).toUpper(), code);
        }
        const std::pair<const char*, quint32> named[] = {
            {"1", 18},           {"2", 19},
            {"3", 20},           {"4", 21},
            {"5", 23},           {"6", 22},
            {"7", 26},           {"8", 28},
            {"9", 25},           {"0", 29},
            {"minus", 27},       {"equal", 24},
            {"bracketleft", 33}, {"bracketright", 30},
            {"semicolon", 41},   {"apostrophe", 39},
            {"grave", 50},       {"backslash", 42},
            {"comma", 43},       {"period", 47},
            {"slash", 44},       {"space", 49},
            {"Return", 36},      {"Tab", 48},
            {"BackSpace", 51},   {"Escape", 53},
            {"Delete", 117},     {"Insert", 114},
            {"Home", 115},       {"End", 119},
            {"Prior", 116},      {"Page_Up", 116},
            {"Next", 121},       {"Page_Down", 121},
            {"Left", 123},       {"Right", 124},
            {"Down", 125},       {"Up", 126},
            {"F1", 122},         {"F2", 120},
            {"F3", 99},          {"F4", 118},
            {"F5", 96},          {"F6", 97},
            {"F7", 98},          {"F8", 100},
            {"F9", 101},         {"F10", 109},
            {"F11", 103},        {"F12", 111},
            {"Shift_L", 56},     {"Shift_R", 60},
            {"Control_L", 59},   {"Control_R", 62},
            {"Alt_L", 58},       {"Alt_R", 61},
            {"Super_L", 55},     {"Super_R", 54},
            {"Caps_Lock", 57},
        };
        for (const auto& [name, code] : named)
            t.insert(QString::fromLatin1(name), code);
        return t;
    }();
    const auto it = codes.constFind(keysymName);
    if (it == codes.constEnd())
        return std::nullopt;
    return *it;
}
