#include "platform/linux/KeyChordText.h"

#include "platform/KeyEvent.h"
#include "platform/linux/X11Support.h"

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

std::optional<KeyChordText::Chord> chord(const QStringList& modifiers, const QString& key,
                                         KeyChordText::Purpose purpose)
{
    const quint32 keyCode = X11::Keymap::modelKeyCodeForKeysym(key);
    if (keyCode == X11::Keymap::noKey)
        return std::nullopt;
    KeyChordText::Chord result{keyCode, 0, purpose};
    for (const QString& name : modifiers) {
        const auto flag = modifierFlag(name);
        if (!flag)
            return std::nullopt;
        result.modifiers |= *flag;
    }
    return result;
}

} // namespace

std::optional<KeyChordText::Chord> KeyChordText::fromFcitx(const QString& text, Purpose purpose)
{
    QStringList parts = text.trimmed().split(QLatin1Char('+'));
    const QString key = parts.takeLast();
    return chord(parts, key, purpose);
}

std::optional<KeyChordText::Chord> KeyChordText::fromAccelerator(const QString& text, Purpose purpose)
{
    QString rest = text.trimmed();
    if (!rest.startsWith(QLatin1Char('<')))
        return fromFcitx(rest, purpose);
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
    return chord(modifiers, rest.trimmed(), purpose);
}

void KeyChordText::addChords(QList<Chord>& chords, const QStringList& texts, Purpose purpose, Reader read)
{
    for (const QString& text : texts) {
        const auto found = read(text, purpose);
        if (found && !chords.contains(*found))
            chords << *found;
    }
}
