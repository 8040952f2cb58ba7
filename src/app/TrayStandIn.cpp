/*
 * Shows the tray icon. When there is no tray, or the icon is lost, it shows the main window with a
 * Quit action instead. m_standIn is set only when this class opened that window, so a window the
 * user already had open stays when the icon returns.
 */
#include "app/TrayStandIn.h"

#include "app/MainWindowController.h"
#include "app/MenuBarExtra.h"

#include <QAction>
#include <QWidget>

TrayStandIn::TrayStandIn(MenuBarExtra& tray, MainWindowController& mainWindows, QAction* quitAction,
                         QObject* parent)
    : QObject(parent), m_tray(tray), m_mainWindows(mainWindows), m_quitAction(quitAction)
{
    connect(&m_tray, &MenuBarExtra::trayIconLost, this, &TrayStandIn::showStandIn);
    connect(&m_tray, &MenuBarExtra::trayIconShown, this, &TrayStandIn::onTrayIconShown);
}

void TrayStandIn::show()
{
    if (!m_tray.show())
        showStandIn();
}

void TrayStandIn::showStandIn()
{
    m_mainWindows.setQuitAction(m_quitAction);
    const bool alreadyOpen = m_mainWindows.window() != nullptr;
    m_mainWindows.show();
    m_standIn = alreadyOpen ? nullptr : m_mainWindows.window();
}

void TrayStandIn::onTrayIconShown()
{
    if (m_standIn && m_standIn == m_mainWindows.window())
        m_mainWindows.close();
    m_standIn = nullptr;
}
