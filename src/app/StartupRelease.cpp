#include "app/StartupRelease.h"

#include "platform/AfterFirstWindow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWindow>

namespace {
// Start-up work held for the first window runs after this long even when no window shows.
constexpr int kStartupWorkLatestMs = 1500;
} // namespace

StartupRelease::StartupRelease(QCoreApplication& app, QObject* parent) : QObject(parent), m_app(app) {}

StartupRelease::~StartupRelease()
{
    release();
}

void StartupRelease::watch()
{
    if (!AfterFirstWindow::isHeld())
        return;
    m_app.installEventFilter(this);
    QTimer::singleShot(kStartupWorkLatestMs, this, &StartupRelease::release);
}

bool StartupRelease::eventFilter(QObject* watched, QEvent* event)
{
    // The window paints in answer to this event; the held work is queued behind it.
    if (event->type() == QEvent::Expose) {
        if (auto* window = qobject_cast<QWindow*>(watched); window && window->isExposed())
            release();
    }
    return QObject::eventFilter(watched, event);
}

void StartupRelease::release()
{
    m_app.removeEventFilter(this);
    if (AfterFirstWindow::isHeld())
        AfterFirstWindow::release();
}
