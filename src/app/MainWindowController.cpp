#include "app/MainWindowController.h"

#include "app/AppState.h"
#include "app/HostWindow.h"
#include "app/KovaLogoMark.h"
#include "app/L10n.h"
#include "app/Settings.h"
#include "app/WindowPlacement.h"
#include "platform/PlatformServices.h"

#include <QAction>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QVBoxLayout>

namespace {
QWidget* placeholder(const QString& text = {})
{
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    label->setTextFormat(Qt::PlainText);
    return label;
}
// Stands in for the dashboard until it is registered: the logo and the product's name.
QWidget* mainPlaceholder()
{
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    layout->addStretch();
    layout->addWidget(new KovaLogoMark(64), 0, Qt::AlignHCenter);
    layout->addWidget(placeholder(QStringLiteral("声笺")));
    layout->addStretch();
    return view;
}
} // namespace

MainWindowController& MainWindowController::shared()
{
    static MainWindowController* controller =
        new MainWindowController(Settings::shared(), PlatformServices::requireScreenGeometry());
    return *controller;
}

MainWindowController::MainWindowController(Settings& settings, ScreenGeometry& screens, QObject* parent)
    : QObject(parent), m_settings(settings), m_screens(screens)
{}

MainWindowController::~MainWindowController()
{
    delete m_window.data();
    delete m_historyWindow.data();
    delete m_wizardWindow.data();
}

QWidget* MainWindowController::window() const
{
    return m_window;
}

QWidget* MainWindowController::historyWindow() const
{
    return m_historyWindow;
}

QWidget* MainWindowController::wizardWindow() const
{
    return m_wizardWindow;
}

void MainWindowController::present(HostWindow* window)
{
    kovaCenterWindow(window, m_screens);
    window->bringToFront();
}

void MainWindowController::show()
{
    if (m_window) {
        m_window->bringToFront();
        return;
    }
    QWidget* view = m_mainViewFactory ? m_mainViewFactory() : mainPlaceholder();
    auto* window = new HostWindow(view, QStringLiteral("声笺"), mainContentSize, HostWindow::Resizing::fixed,
                                  /*minimizable=*/true);
    window->setObjectName(QStringLiteral("mainWindow"));
    if (m_quitAction) {
        auto* menuBar = new QMenuBar(window);
        menuBar->addMenu(QStringLiteral("声笺"))->addAction(m_quitAction);
        window->layout()->setMenuBar(menuBar);
        window->addAction(m_quitAction); // its shortcut works anywhere in the window
        window->adjustSize();
    }
    connect(window, &HostWindow::closed, this, [this] { m_window = nullptr; });
    m_window = window;
    present(window);
}

void MainWindowController::close()
{
    if (m_window)
        m_window->close();
    m_window = nullptr;
}

void MainWindowController::showHistory()
{
    if (m_historyWindow) {
        m_historyWindow->bringToFront();
        return;
    }
    QWidget* view = m_historyViewFactory ? m_historyViewFactory() : placeholder();
    auto* window = new HostWindow(view, QStringLiteral("Recent Transcriptions"), historyContentSize,
                                  HostWindow::Resizing::resizable, /*minimizable=*/false);
    window->setObjectName(QStringLiteral("historyWindow"));
    window->setMinimumSize(historyMinimumSize);
    connect(window, &HostWindow::closed, this, [this] { m_historyWindow = nullptr; });
    m_historyWindow = window;
    present(window);
}

void MainWindowController::showWizard()
{
    if (m_wizardWindow) {
        m_wizardWindow->bringToFront();
        return;
    }
    QPointer<MainWindowController> self(this);
    auto onComplete = [self] {
        if (self)
            self->completeWizard();
    };
    QWidget* view = m_wizardViewFactory ? m_wizardViewFactory(m_appState.data(), onComplete) : placeholder();
    auto* window = new HostWindow(view, loc(QStringLiteral("Talvori Setup")), wizardContentSize,
                                  HostWindow::Resizing::fixed, /*minimizable=*/false);
    window->setObjectName(QStringLiteral("wizardWindow"));
    connect(window, &HostWindow::closed, this, [this] { m_wizardWindow = nullptr; });
    m_wizardWindow = window;
    present(window);
}

void MainWindowController::closeWizard()
{
    if (m_wizardWindow)
        m_wizardWindow->close();
    m_wizardWindow = nullptr;
}

void MainWindowController::completeWizard()
{
    closeWizard();
    m_settings.setHasCompletedSetup(true);
    show();
}
