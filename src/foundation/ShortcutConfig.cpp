/*
 * Turns a shortcut (key code, modifier mask, tap and push-to-talk flags) into text for the user
 * and into JSON for storage. Key names come from a fixed table keyed by US-layout key codes.
 * Single-character keys are renamed through a KeyboardLayout when one is given, while modifier
 * keys get fixed names. toJsonData and fromJsonData wrap toJson and fromJson in compact JSON
 * bytes. Decoding rejects any field of the wrong type or range instead of filling in a value,
 * except that a missing push-to-talk flag counts as false.
 */
#include "foundation/ShortcutConfig.h"

#include "foundation/L10n.h"
#include "platform/KeyEvent.h"
#include "platform/KeyboardLayout.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QStringList>
#include <cmath>

namespace {

// A JSON number that is a whole value within 0 ... 2^32 - 1; anything else does not decode.
std::optional<quint32> readUInt32(const QJsonValue& value)
{
    // JSON numbers are doubles, so the integer range is checked by hand. Values such as 3.5, -1,
    // NaN and 4294967296 return none, while 4294967295 is accepted.
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    if (!std::isfinite(d) || d < 0 || d > 4294967295.0 || std::trunc(d) != d)
        return std::nullopt;
    return static_cast<quint32>(d);
}

// The name on a US keyboard, the layout the key codes follow.
QString usKeyName(quint32 keyCode)
{
    // A code without an entry, such as 10 or 52, falls through to "Key" plus its number ("Key10"),
    // so every code gets some name.
    switch (keyCode) {
    case 0:
        return QStringLiteral("A");
    case 1:
        return QStringLiteral("S");
    case 2:
        return QStringLiteral("D");
    case 3:
        return QStringLiteral("F");
    case 4:
        return QStringLiteral("H");
    case 5:
        return QStringLiteral("G");
    case 6:
        return QStringLiteral("Z");
    case 7:
        return QStringLiteral("X");
    case 8:
        return QStringLiteral("C");
    case 9:
        return QStringLiteral("V");
    case 11:
        return QStringLiteral("B");
    case 12:
        return QStringLiteral("Q");
    case 13:
        return QStringLiteral("W");
    case 14:
        return QStringLiteral("E");
    case 15:
        return QStringLiteral("R");
    case 16:
        return QStringLiteral("Y");
    case 17:
        return QStringLiteral("T");
    case 18:
        return QStringLiteral("1");
    case 19:
        return QStringLiteral("2");
    case 20:
        return QStringLiteral("3");
    case 21:
        return QStringLiteral("4");
    case 22:
        return QStringLiteral("6");
    case 23:
        return QStringLiteral("5");
    case 24:
        return QStringLiteral("=");
    case 25:
        return QStringLiteral("9");
    case 26:
        return QStringLiteral("7");
    case 27:
        return QStringLiteral("-");
    case 28:
        return QStringLiteral("8");
    case 29:
        return QStringLiteral("0");
    case 30:
        return QStringLiteral("]");
    case 31:
        return QStringLiteral("O");
    case 32:
        return QStringLiteral("U");
    case 33:
        return QStringLiteral("[");
    case 34:
        return QStringLiteral("I");
    case 35:
        return QStringLiteral("P");
    case 36:
        return QStringLiteral("Return");
    case 37:
        return QStringLiteral("L");
    case 38:
        return QStringLiteral("J");
    case 39:
        return QStringLiteral("'");
    case 40:
        return QStringLiteral("K");
    case 41:
        return QStringLiteral(";");
    case 42:
        return QStringLiteral("\\");
    case 43:
        return QStringLiteral(",");
    case 44:
        return QStringLiteral("/");
    case 45:
        return QStringLiteral("N");
    case 46:
        return QStringLiteral("M");
    case 47:
        return QStringLiteral(".");
    case 48:
        return QStringLiteral("Tab");
    case 49:
        return QStringLiteral("Space");
    case 50:
        return QStringLiteral("`");
    case 51:
        return QStringLiteral("Delete");
    case 53:
        return QStringLiteral("Escape");
    case 57:
        return QStringLiteral("Caps Lock");
    default:
        return QStringLiteral("Key") + QString::number(keyCode);
    }
}

} // namespace

QString ShortcutConfig::displayString(const KeyboardLayout* layout) const
{
    // A tap is one modifier key pressed alone; its name is the whole text, and the modifiers mask
    // is ignored. Push-to-talk adds a localised prefix.
    if (isModifierTap) {
        const QString name = modifierSymbol(keyCode);
        return isPushToTalk ? loc(QStringLiteral("按住 ")) + name : name;
    }
    // The names follow this fixed order whatever the bit layout. For example, Shift, Control and
    // Alt bits give "Ctrl + Alt + Shift + " and then the key.
    static const std::pair<quint32, const char*> order[] = {
        {fnMask, "Fn"},       {controlMask, "Ctrl"},  {optionMask, "Alt"},
        {shiftMask, "Shift"}, {commandMask, "Super"},
    };
    QStringList parts;
    for (const auto& [mask, name] : order) {
        if (modifiers & mask)
            parts << QLatin1String(name);
    }
    // The main key of a combination may itself be a modifier key code; modifierSymbol names it
    // then. Otherwise the layout-aware name is used: Control with code 49 gives "Ctrl + Space".
    parts << (isModifierKeyCode(keyCode) ? modifierSymbol(keyCode) : keyName(keyCode, layout));
    return parts.join(QStringLiteral(" + "));
}

bool ShortcutConfig::isModifierKeyCode(quint32 keyCode)
{
    return KeyModel::isModifierKey(keyCode);
}

QString ShortcutConfig::keyName(quint32 keyCode, const KeyboardLayout* layout)
{
    const QString usName = usKeyName(keyCode);
    // Only the keys that type a character change with the layout; Space, Return, Tab keep theirs.
    if (layout && usName.size() == 1) {
        const QString label = layout->keyLabel(keyCode);
        if (!label.isEmpty())
            return label;
    }
    return usName;
}

QString ShortcutConfig::modifierSymbol(quint32 keyCode)
{
    switch (keyCode) {
    case rightCommandKey:
    case commandKey:
        return QStringLiteral("Super");
    case shiftKey:
    case rightShiftKey:
        return QStringLiteral("Shift");
    case capsLockKey:
        return QStringLiteral("Caps Lock");
    case optionKey:
    case rightOptionKey:
        return QStringLiteral("Alt");
    case controlKey:
    case rightControlKey:
        return QStringLiteral("Ctrl");
    case fnKey:
        return QStringLiteral("Fn");
    default:
        // An unknown modifier code shows as "?".
        return QStringLiteral("?");
    }
}

QJsonObject ShortcutConfig::toJson() const
{
    // keyCode and modifiers are widened to qint64 so that every quint32 value, including those
    // above 2^31 - 1, is stored as a non-negative JSON number that readUInt32 accepts again.
    return QJsonObject{
        {QStringLiteral("keyCode"), static_cast<qint64>(keyCode)},
        {QStringLiteral("modifiers"), static_cast<qint64>(modifiers)},
        {QStringLiteral("isModifierTap"), isModifierTap},
        {QStringLiteral("isPushToTalk"), isPushToTalk},
    };
}

std::optional<ShortcutConfig> ShortcutConfig::fromJson(const QJsonObject& object)
{
    const auto keyCode = readUInt32(object.value(QStringLiteral("keyCode")));
    const auto modifiers = readUInt32(object.value(QStringLiteral("modifiers")));
    const auto tap = object.value(QStringLiteral("isModifierTap"));
    const auto pushToTalk = object.value(QStringLiteral("isPushToTalk"));
    // keyCode, modifiers and isModifierTap are required. isPushToTalk may be absent or null, which
    // reads as false; any other non-Boolean value rejects the whole object.
    if (!keyCode || !modifiers || !tap.isBool())
        return std::nullopt;
    if (!pushToTalk.isUndefined() && !pushToTalk.isNull() && !pushToTalk.isBool())
        return std::nullopt;
    ShortcutConfig config;
    config.keyCode = *keyCode;
    config.modifiers = *modifiers;
    config.isModifierTap = tap.toBool();
    config.isPushToTalk = pushToTalk.toBool(false);
    return config;
}

QByteArray ShortcutConfig::toJsonData() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

std::optional<ShortcutConfig> ShortcutConfig::fromJsonData(const QByteArray& data)
{
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(data, &error);
    // A parse error, or a top-level value that is not an object (an array, for example), gives
    // none.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return fromJson(document.object());
}
