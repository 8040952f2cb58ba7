#include "platform/linux/KeyChordText.h"

#include "platform/KeyEvent.h"
#include "platform/linux/X11Support.h"

#include <QHash>
#include <QStringList>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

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

// The key a symbol's name lies on in `layout` (on a US keyboard without one); none where the
// layout does not type it.
std::optional<KeyChordText::KeyPlace> place(const QString& key, const KeyChordText::KeyPlaces* layout)
{
    if (!layout) {
        const quint32 keyCode = X11::Keymap::modelKeyCodeForKeysym(key);
        if (keyCode == X11::Keymap::noKey)
            return std::nullopt;
        return KeyChordText::KeyPlace{keyCode, false};
    }
    const QByteArray name = key.toLatin1();
    const KeySym symbol = name.isEmpty() ? NoSymbol : XStringToKeysym(name.constData());
    if (symbol == NoSymbol)
        return std::nullopt;
    KeySym lower = NoSymbol, upper = NoSymbol;
    XConvertCase(symbol, &lower, &upper);
    if (lower != upper) {
        // A letter: "Control+Alt+P" and "Control+p" are one key, pressed without Shift.
        for (const KeySym letter : {lower, upper})
            if (const auto it = layout->constFind(quint32(letter)); it != layout->constEnd())
                return KeyChordText::KeyPlace{it->keyCode, false};
        return std::nullopt;
    }
    const auto it = layout->constFind(quint32(symbol));
    if (it == layout->constEnd())
        return std::nullopt;
    return *it;
}

std::optional<KeyChordText::Chord> chord(const QStringList& modifiers, const QString& key,
                                         KeyChordText::Purpose purpose, const KeyChordText::KeyPlaces* layout)
{
    const auto keyPlace = place(key, layout);
    if (!keyPlace)
        return std::nullopt;
    // The input method sees the symbol, so the chord is the key that types it, with Shift where
    // the layout needs Shift for it (";" on a German keyboard).
    KeyChordText::Chord result{keyPlace->keyCode, keyPlace->shifted ? KeyModel::shiftFlag : 0u, purpose};
    for (const QString& name : modifiers) {
        const auto flag = modifierFlag(name);
        if (!flag)
            return std::nullopt;
        result.modifiers |= *flag;
    }
    return result;
}

} // namespace

std::optional<KeyChordText::Chord> KeyChordText::fromFcitx(const QString& text, Purpose purpose,
                                                           const KeyPlaces* layout)
{
    QStringList parts = text.trimmed().split(QLatin1Char('+'));
    const QString key = parts.takeLast();
    return chord(parts, key, purpose, layout);
}

std::optional<KeyChordText::Chord> KeyChordText::fromAccelerator(const QString& text, Purpose purpose,
                                                                 const KeyPlaces* layout)
{
    QString rest = text.trimmed();
    if (!rest.startsWith(QLatin1Char('<')))
        return fromFcitx(rest, purpose, layout);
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
    return chord(modifiers, rest.trimmed(), purpose, layout);
}

void KeyChordText::addChords(QList<Chord>& chords, const QStringList& texts, Purpose purpose, Reader read,
                             const KeyPlaces* layout)
{
    for (const QString& text : texts) {
        const auto found = read(text, purpose, layout);
        if (found && !chords.contains(*found))
            chords << *found;
    }
}
