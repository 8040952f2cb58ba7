#pragma once

#include "platform/SystemTrayWatcher.h"

#include <memory>

class QDBusServiceWatcher;
class QSocketNotifier;
typedef struct _XDisplay Display;

// Follows the two kinds of tray on X11 desktops without polling: the XEmbed tray's manager
// selection (_NET_SYSTEM_TRAY_S<screen>) through XFixes selection events on a connection of its
// own, and the StatusNotifier watcher's name on the session bus. The tray has gone when neither
// is left.
class X11SystemTrayWatcher final : public SystemTrayWatcher {
    Q_OBJECT
public:
    explicit X11SystemTrayWatcher(QObject* parent = nullptr);
    ~X11SystemTrayWatcher() override;

    bool isTrayPresent() const override;
    // From the XEmbed tray's _NET_SYSTEM_TRAY_COLORS, the colours it asks symbolic icons to be
    // drawn in (its foreground first). A StatusNotifier host has no such property; a panel that is
    // both (xfce4-panel) sets it on its XEmbed side.
    std::optional<QColor> panelTextColor() const override;

    static constexpr const char* statusNotifierWatcherService = "org.kde.StatusNotifierWatcher";

private:
    bool hasXEmbedTray() const;
    bool hasStatusNotifierWatcher() const;
    void onXEvents();
    // Events read from the socket while waiting for an answer sit in Xlib's queue, where the
    // socket notifier does not see them: they are handled on the next turn of the event loop.
    void handleQueuedEventsLater() const;
    void onTrayMayHaveGone();
    // Watches the properties of the tray's manager window, where it names its icons' colour.
    void followOwner(unsigned long owner);

    Display* m_display = nullptr;
    unsigned long m_selection = 0;
    unsigned long m_colorsAtom = 0;
    unsigned long m_owner = 0;
    int m_xfixesEventBase = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::unique_ptr<QDBusServiceWatcher> m_dbusWatcher;
};
