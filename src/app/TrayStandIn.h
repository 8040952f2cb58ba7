#pragma once

#include <QObject>
#include <QPointer>

class MainWindowController;
class MenuBarExtra;
class QAction;
class QWidget;

// Where the desktop has no tray, or no longer one, the main window stands in for the tray item,
// with a Quit command. A panel that starts later brings a tray: the icon takes over from the
// stand-in, and a main window the user had open already stays.
class TrayStandIn : public QObject {
    Q_OBJECT
public:
    TrayStandIn(MenuBarExtra& tray, MainWindowController& mainWindows, QAction* quitAction,
                QObject* parent = nullptr);

    // Shows the tray item, or the main window in its stead when there is no tray.
    void show();

private:
    void showStandIn();
    void onTrayIconShown();

    MenuBarExtra& m_tray;
    MainWindowController& m_mainWindows;
    QPointer<QAction> m_quitAction;
    // The main window shown because there was no tray; it goes when a tray takes the icon.
    QPointer<QWidget> m_standIn;
};
