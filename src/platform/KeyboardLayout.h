#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

// What the keys type in the keyboard layout the user types with now. Shortcuts stay bound to key
// positions (the key model's codes); this names them as the user's own keyboard does, so that the
// key of a US ";" reads "M" on a French layout and "Ö" on a German one.
class KeyboardLayout : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The character the key at a key-model position types without a modifier in the active
    // layout, letters in upper case ("M", "Ö", ";"); empty when it types no character here, or
    // when the keyboard lacks the key.
    virtual QString keyLabel(quint32 keyCode) const = 0;

Q_SIGNALS:
    // Another layout became active, or the active one was changed: keyLabel() answers anew.
    void layoutChanged();
};
