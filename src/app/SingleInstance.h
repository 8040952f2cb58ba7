#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QLocalServer;

// One running program per user: the first start listens on a socket private to the user, and a
// later start asks it, through that socket, to show its main window and ends. Two starts at the
// same moment take turns through a start lock, so that only one of them becomes the first.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QObject* parent = nullptr);
    // Removes the socket file.
    ~SingleInstance() override;

    // Claims the socket. When another instance of this user already runs, asks it to show its main
    // window and returns false: this one should exit with status 0.
    bool claim();

    // The path of the socket: in $XDG_RUNTIME_DIR, private to the user.
    static QString socketPath();

    // What a second start sends to the first.
    static inline const QByteArray showMainWindowMessage = QByteArrayLiteral("show-main-window\n");

Q_SIGNALS:
    // A later start asked for the main window.
    void mainWindowRequested();

private:
    void onNewConnection();

    QLocalServer* m_server = nullptr;
};
