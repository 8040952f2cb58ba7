#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <functional>

class HostWindow;
class QAction;
class QWidget;
class ScreenGeometry;
class Settings;
class SetupWizardView;

// Owns the main window (the dashboard), the recent-transcriptions window and the setup wizard.
// Each is built on demand, brought to the front instead of being built twice, and forgotten when
// it closes, so the next call builds a fresh one with fresh content. The hosted views come from
// factories that the application registers; until then a placeholder stands in.
class MainWindowController : public QObject {
    Q_OBJECT
public:
    using ViewFactory = std::function<QWidget*()>;
    // Builds the wizard view; its setupDidComplete() closes the wizard and opens the main window.
    using WizardViewFactory = std::function<SetupWizardView*()>;

    // The controller the application installed.
    static MainWindowController& shared();
    MainWindowController(Settings& settings, ScreenGeometry& screens, QObject* parent = nullptr);
    ~MainWindowController() override;

    void setMainViewFactory(ViewFactory factory) { m_mainViewFactory = std::move(factory); }
    void setHistoryViewFactory(ViewFactory factory) { m_historyViewFactory = std::move(factory); }
    void setWizardViewFactory(WizardViewFactory factory) { m_wizardViewFactory = std::move(factory); }

    // Where no tray icon exists the main window stands in for it and carries this Quit command
    // in a menu bar: the open main window and those built afterwards.
    void setQuitAction(QAction* quit);

    // The open windows; null while closed.
    QWidget* window() const;
    QWidget* historyWindow() const;
    QWidget* wizardWindow() const;

    void show();
    void close();
    void showHistory();
    void showWizard();
    void closeWizard();

    // Main window content size: the dashboard fixes its own size at this.
    static constexpr QSize mainContentSize{760, 620};
    static constexpr QSize historyContentSize{560, 520};
    static constexpr QSize historyMinimumSize{480, 400};
    static constexpr QSize wizardContentSize{520, 520};

private:
    void completeWizard();
    void addQuitMenu(HostWindow* window);
    // Brings the window in `slot` to the front, or builds one with `build`, remembers it there
    // until it closes, centres it and brings it to the front.
    void showOrRaise(QPointer<HostWindow>& slot, const std::function<HostWindow*()>& build);

    Settings& m_settings;
    ScreenGeometry& m_screens;
    QPointer<QAction> m_quitAction;
    ViewFactory m_mainViewFactory;
    ViewFactory m_historyViewFactory;
    WizardViewFactory m_wizardViewFactory;
    QPointer<HostWindow> m_window;
    QPointer<HostWindow> m_historyWindow;
    QPointer<HostWindow> m_wizardWindow;
};
