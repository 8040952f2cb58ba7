#pragma once

#include "platform/KeyboardLayout.h"
#include "platform/linux/X11Support.h"

#include <QHash>
#include <memory>

class QSocketNotifier;

// The active XKB layout group read on a connection of its own, read anew whenever the server
// tells of another group (a layout switch), a new keyboard or a new key mapping (setxkbmap).
class X11KeyboardLayout : public KeyboardLayout {
    Q_OBJECT
public:
    explicit X11KeyboardLayout(QObject* parent = nullptr);
    ~X11KeyboardLayout() override;

    QString keyLabel(quint32 keyCode) const override { return m_labels.value(keyCode); }

    // The character a key symbol types, as a key cap shows it; empty for a symbol that types none
    // (Return, a modifier, a symbol of a script without a Unicode form here).
    static QString labelOfKeysym(unsigned long keysym);

private:
    void readEvents();
    void reload();

    Display* m_display = nullptr;
    int m_xkbEventBase = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QHash<quint32, QString> m_labels;
};
