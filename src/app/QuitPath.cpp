#include "app/QuitPath.h"

#include <QGuiApplication>

QuitPath::QuitPath(QObject* parent) : QObject(parent) {}

void QuitPath::watch(QGuiApplication& app)
{
    // The session manager asks for data to be saved only when the session ends.
    connect(&app, &QGuiApplication::commitDataRequest, this, &QuitPath::runWillTerminate);
    // Any other way the event loop ends still runs the handlers.
    connect(&app, &QCoreApplication::aboutToQuit, this, &QuitPath::runWillTerminate);
}

void QuitPath::runWillTerminate()
{
    if (m_willTerminateDone)
        return;
    m_willTerminateDone = true;
    m_inWillTerminate = true;
    Q_EMIT willTerminate();
    m_inWillTerminate = false;
}

void QuitPath::quit()
{
    // A quit asked for while the handlers run (a second signal during the last upload) is the
    // same quit: it ends the loop once they have returned.
    if (m_inWillTerminate)
        return;
    runWillTerminate();
    // Ends the event loop without asking the windows: QCoreApplication::quit() would give up when
    // one refuses to close. Every quit asked for afterwards asks again, so nothing can leave the
    // program half-ended.
    QCoreApplication::exit(0);
}
