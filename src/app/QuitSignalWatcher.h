#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM and SIGINT end the program through its quit path rather than at once. The handler only
// writes a byte into a socket pair whose other end the event loop watches; quitRequested() is
// emitted from there. Watches from construction on; the destructor gives both signals back their
// default action. One at a time per process.
class QuitSignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit QuitSignalWatcher(QObject* parent = nullptr);
    ~QuitSignalWatcher() override;

Q_SIGNALS:
    // SIGTERM or SIGINT came.
    void quitRequested();

private:
    void onSignalNotifier();

    QSocketNotifier* m_signalNotifier = nullptr;
};
