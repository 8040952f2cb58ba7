#pragma once

#include <QObject>

// Whether the desktop has a system tray now, and when one arrives or goes: a panel often starts
// after the programs of the session, and can end or restart while they run. Main thread only.
class SystemTrayWatcher : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SystemTrayWatcher() override = default;

    virtual bool isTrayPresent() const = 0;

Q_SIGNALS:
    // A tray has appeared (a new one may replace an earlier one: emitted again).
    void trayAppeared();
    // The desktop has no tray any more (its panel ended or crashed).
    void trayDisappeared();
};
