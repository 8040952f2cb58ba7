/*
 * Builds and shows the login window on demand, with its view from a registered factory or an empty
 * widget. A visible window is only brought to the front. A hidden one is dropped and a new one is
 * built. Both paths emit windowComingToFront() first. A successful login closes the window and
 * forgets it.
 */
#include "app/LoginWindowController.h"

#include "app/HostWindow.h"
#include "login/LoginView.h"
#include "platform/Installed.h"
#include "ui/WindowPlacement.h"

#include <QWidget>

LoginWindowController& LoginWindowController::shared()
{
    return Installed<LoginWindowController>::get();
}

LoginWindowController::LoginWindowController(ScreenGeometry& screens, QObject* parent)
    : QObject(parent), m_screens(screens)
{}

LoginWindowController::~LoginWindowController()
{
    // The QPointer reads null once the window is gone, so this deletes only a window that still
    // exists; deleting null does nothing.
    delete m_window.data();
}

QWidget* LoginWindowController::window() const
{
    return m_window;
}

void LoginWindowController::show()
{
    // Both paths emit the signal before raising, so floating windows can step down before the
    // login window appears.
    if (m_window && m_window->isVisible()) {
        Q_EMIT windowComingToFront(m_window);
        m_window->bringToFront();
        return;
    }
    // A login window that still exists but is hidden is not reused.
    if (m_window)
        m_window->deleteLater();

    QWidget* view = nullptr;
    // Only a view from the factory can report success. The plain widget below never closes the
    // window this way.
    if (m_loginViewFactory) {
        LoginView* login = m_loginViewFactory();
        connect(login, &LoginView::loginDidSucceed, this, &LoginWindowController::onLoginDidSucceed);
        view = login;
    } else {
        view = new QWidget;
    }
    auto* window = new HostWindow(view, QStringLiteral("声笺"), contentSize, HostWindow::Resizing::fixed,
                                  /*minimizable=*/false);
    window->setObjectName(QStringLiteral("loginWindow"));
    m_window = window;
    // The window is centred before it is shown, so it never appears first at a default position.
    kovaCenterWindow(window, m_screens);
    Q_EMIT windowComingToFront(window);
    window->bringToFront();
}

void LoginWindowController::onLoginDidSucceed()
{
    // A success that arrives after the window was closed or replaced finds nothing to close.
    if (!m_window)
        return;
    m_window->close();
    m_window = nullptr;
}
