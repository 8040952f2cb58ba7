/*
 * Builds the main, history and wizard windows on demand, each kept in its own QPointer slot.
 * showOrRaise() either raises the window in the slot or builds one, watches it close and centres
 * it. Its build lambdas pick the factory's view or a placeholder. Finishing the wizard marks setup
 * done and opens the main window. A Quit action, once set, is added as a menu bar to the open main
 * window and to each one built later.
 */
#include "app/MainWindowController.h"

#include "app/HostWindow.h"
#include "foundation/L10n.h"
#include "foundation/Settings.h"
#include "platform/Installed.h"
#include "ui/KovaLogoMark.h"
#include "ui/PlainTextLabel.h"
#include "ui/WindowPlacement.h"
#include "wizard/SetupWizardView.h"

#include <QAction>
#include <QLayout>
#include <QMenuBar>
#include <QVBoxLayout>

namespace {
// A centred label, empty by default, for windows whose factory is not registered yet.
QWidget* placeholder(const QString& text = {})
{
    auto* label = new PlainTextLabel(text);
    label->setAlignment(Qt::AlignCenter);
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
    return Installed<MainWindowController>::get();
}

MainWindowController::MainWindowController(Settings& settings, ScreenGeometry& screens, QObject* parent)
    : QObject(parent), m_settings(settings), m_screens(screens)
{}

void MainWindowController::setQuitAction(QAction* quit)
{
    m_quitAction = quit;
    // A main window open already (the tray it was opened from has gone) carries it too.
    if (m_window)
        addQuitMenu(m_window);
}

void MainWindowController::addQuitMenu(HostWindow* window)
{
    // The object-name lookup keeps a second call from adding a second bar. Without a Quit action
    // nothing is added.
    if (!m_quitAction || window->findChild<QMenuBar*>(QStringLiteral("quitMenuBar")))
        return;
    auto* menuBar = new QMenuBar(window);
    menuBar->setObjectName(QStringLiteral("quitMenuBar"));
    menuBar->addMenu(QStringLiteral("声笺"))->addAction(m_quitAction);
    // The bar goes into the layout's menu-bar slot, above the hosted view, not into the view
    // itself.
    window->layout()->setMenuBar(menuBar);
    window->addAction(m_quitAction); // its shortcut works anywhere in the window
    // The window grows to fit the new bar, so the view keeps its full content size.
    window->adjustSize();
}

MainWindowController::~MainWindowController()
{
    // The open windows are deleted with the controller. Slots whose window has already gone read
    // null and delete nothing.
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

void MainWindowController::showOrRaise(QPointer<HostWindow>& slot, const std::function<HostWindow*()>& build)
{
    if (slot) {
        slot->bringToFront();
        return;
    }
    HostWindow* window = build();
    slot = window;
    // The slot empties itself when the window is deleted after closing; a closed window is
    // forgotten at once, so a show right after the close builds a fresh one.
    connect(window, &HostWindow::closed, this, [&slot, window] {
        // The lambda holds a reference to a member slot, which stays valid while this controller
        // is the connection's context. The comparison keeps a late closed() from an old window
        // from clearing a newer window held in the same slot.
        if (slot == window)
            slot = nullptr;
    });
    kovaCenterWindow(window, m_screens);
    window->bringToFront();
}

void MainWindowController::show()
{
    showOrRaise(m_window, [this] {
        // A factory registered after the window was built takes effect only at the next build.
        QWidget* view = m_mainViewFactory ? m_mainViewFactory() : mainPlaceholder();
        auto* window =
            new HostWindow(view, QStringLiteral("声笺"), mainContentSize, HostWindow::Resizing::fixed,
                           /*minimizable=*/true);
        window->setObjectName(QStringLiteral("mainWindow"));
        addQuitMenu(window);
        return window;
    });
}

void MainWindowController::close()
{
    if (m_window)
        m_window->close();
    // The slot is cleared here as well as by the closed() handler, so show() called right after
    // close() builds a new window even if closing has not finished.
    m_window = nullptr;
}

void MainWindowController::showHistory()
{
    showOrRaise(m_historyWindow, [this] {
        QWidget* view = m_historyViewFactory ? m_historyViewFactory() : placeholder();
        auto* window = new HostWindow(view, QStringLiteral("Recent Transcriptions"), historyContentSize,
                                      HostWindow::Resizing::resizable, /*minimizable=*/false);
        window->setObjectName(QStringLiteral("historyWindow"));
        // The history window can be resized, but not below its minimum size.
        window->setMinimumSize(historyMinimumSize);
        return window;
    });
}

void MainWindowController::showWizard()
{
    showOrRaise(m_wizardWindow, [this] {
        QWidget* view = nullptr;
        if (m_wizardViewFactory) {
            SetupWizardView* wizard = m_wizardViewFactory();
            // Only a wizard view from the factory can finish setup. The placeholder leaves the
            // wizard open until it is closed by hand.
            connect(wizard, &SetupWizardView::setupDidComplete, this, &MainWindowController::completeWizard);
            view = wizard;
        } else {
            view = placeholder();
        }
        // Only the wizard's title goes through loc(); the other titles are fixed.
        auto* window = new HostWindow(view, loc(QStringLiteral("Talvori Setup")), wizardContentSize,
                                      HostWindow::Resizing::fixed, /*minimizable=*/false);
        window->setObjectName(QStringLiteral("wizardWindow"));
        return window;
    });
}

void MainWindowController::closeWizard()
{
    if (m_wizardWindow)
        m_wizardWindow->close();
    m_wizardWindow = nullptr;
}

void MainWindowController::completeWizard()
{
    // The wizard closes before the main window is shown, and setup is recorded as complete in
    // between. A later showWizard() therefore builds a new wizard rather than raising the finished
    // one.
    closeWizard();
    m_settings.setHasCompletedSetup(true);
    show();
}
