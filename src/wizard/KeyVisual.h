#pragma once

#include <QString>
#include <QStringList>

// What one key step of a practice task shows: one key cap, or a modifier cap and a key cap joined
// by "+".
struct KeyVisual {
    enum class Kind { single, combo };
    Kind kind = Kind::single;
    QString first;  // the single cap's label, or the modifier's
    QString second; // the key's label of a combo

    static KeyVisual single(const QString& label) { return {Kind::single, label, {}}; }
    static KeyVisual combo(const QString& modifier, const QString& key)
    {
        return {Kind::combo, modifier, key};
    }
    QStringList labels() const
    {
        return kind == Kind::single ? QStringList{first} : QStringList{first, second};
    }

    bool operator==(const KeyVisual&) const = default;
};
