#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class AppState;
class Clock;
class QMenu;
class QSystemTrayIcon;
class QWidget;
class SystemTrayWatcher;

// The application's item in the desktop's tray. Its icon is drawn from the recording state and
// redrawn when it changes, and when it goes into a tray (whose colours the renderer may follow); a
// click opens or closes a frameless popup that hosts the item's view. The icon renderer and the
// popup's view can be replaced; until then a drawn icon and a view with a Quit button stand in. A
// context menu always offers Quit. Where the desktop has no tray when the icon is asked for, it is
// shown as soon as one appears (a panel that starts after the program), told by trayIconShown().
// When the tray goes away, trayIconLost() tells it, and the icon goes back into the next tray that
// appears.
class MenuBarExtra : public QObject {
    Q_OBJECT
public:
    using IconRenderer = std::function<QIcon(bool isRecording, bool isProcessing)>;
    using ContentFactory = std::function<QWidget*()>;

    // Without a watcher only Qt's own test of the tray is made, once per show().
    MenuBarExtra(AppState& appState, Clock& clock, SystemTrayWatcher* trayWatcher = nullptr,
                 QObject* parent = nullptr);
    ~MenuBarExtra() override;

    void setIconRenderer(IconRenderer renderer);
    // Drops a popup built by the previous factory; the next opening builds one from this.
    void setContentFactory(ContentFactory factory);

    // Shows the tray icon; false when the desktop has no tray, and then the icon shows when one
    // appears.
    bool show();
    QSystemTrayIcon* trayIcon() const { return m_tray.get(); }
    // The icon drawn for the current state.
    QIcon icon() const;

    void togglePopup();
    // The popup window while it exists (it is kept when hidden).
    QWidget* popup() const { return m_popup; }
    bool isPopupVisible() const;

    // The icon drawn until another renderer is set.
    static QIcon defaultIcon(bool isRecording, bool isProcessing);

Q_SIGNALS:
    void quitRequested();
    // The icon is in a tray that appeared after show() found none, or after the tray went away.
    void trayIconShown();
    // The tray that held the icon has gone: nothing of the program is left in the desktop's panel.
    void trayIconLost();

private:
    bool showInTray();
    void onTrayAppeared();
    void onTrayDisappeared();
    void updateIcon();
    void openPopup();
    void onPopupHidden();
    QWidget* buildDefaultContent();

    AppState& m_appState;
    Clock& m_clock;
    SystemTrayWatcher* m_trayWatcher;
    bool m_waitingForTray = false;
    IconRenderer m_iconRenderer;
    ContentFactory m_contentFactory;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    std::unique_ptr<QMenu> m_contextMenu;
    QPointer<QWidget> m_popup;
    qint64 m_popupHiddenAtMs = -1;
    // Drawn when it is needed: while there is no tray to show it, not at every change.
    mutable QIcon m_icon;
    mutable bool m_iconStale = true;
};
