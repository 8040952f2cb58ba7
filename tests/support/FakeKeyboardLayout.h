#pragma once

#include "platform/KeyboardLayout.h"

#include <QHash>

// A layout the test sets key by key; a key it does not name types nothing (US names stay).
class FakeKeyboardLayout : public KeyboardLayout {
    Q_OBJECT
public:
    QString keyLabel(quint32 keyCode) const override { return labels.value(keyCode); }
    void switchTo(const QHash<quint32, QString>& newLabels)
    {
        labels = newLabels;
        Q_EMIT layoutChanged();
    }

    QHash<quint32, QString> labels;
};
