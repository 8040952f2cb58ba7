#pragma once

#include <QColor>
#include <QObject>
#include <optional>

// Whether the desktop has a system tray now, and when one arrives or goes: a panel often starts
// after the programs of the session, and can end or restart while they run. Main thread only.
class SystemTrayWatcher : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SystemTrayWatcher() override = default;

    virtual bool isTrayPresent() const = 0;
    // The colour the tray asks its icons to be drawn in (its panel's text colour); nullopt when it
    // does not say, or when there is no tray.
    virtual std::optional<QColor> panelTextColor() const = 0;

Q_SIGNALS:
    // A tray has appeared (a new one may replace an earlier one: emitted again).
    void trayAppeared();
    // The desktop has no tray any more (its panel ended or crashed).
    void trayDisappeared();
    // The tray asks for another colour of its icons (its panel's theme changed, or it set its
    // colours after taking the tray).
    void panelTextColorChanged();
};
