#pragma once

#include <QObject>

class QGuiApplication;

// The one way the program ends, whatever asks for it (the menu's or the tray item's Quit, SIGTERM,
// SIGINT, the end of the desktop session): willTerminate() is emitted once, then the event loop
// ends with status 0, whatever windows are open.
class QuitPath : public QObject {
    Q_OBJECT
public:
    explicit QuitPath(QObject* parent = nullptr);

    // From now on willTerminate() is emitted also when the desktop session ends and when the event
    // loop ends any other way.
    void watch(QGuiApplication& app);

    // Emits willTerminate() unless it was, then ends the event loop. A later call ends the loop
    // again.
    void quit();

Q_SIGNALS:
    // Emitted once, synchronously on the GUI thread, before the event loop ends.
    void willTerminate();

private:
    void runWillTerminate();

    bool m_willTerminateDone = false;
    bool m_inWillTerminate = false;
};
