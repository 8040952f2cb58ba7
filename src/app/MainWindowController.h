#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <functional>

class AppState;
class HostWindow;
class HotkeyManager;
class QAction;
class QWidget;
class ScreenGeometry;
class Settings;

// Owns the main window (the dashboard), the recent-transcriptions window and the setup wizard.
// Each is built on demand, brought to the front instead of being built twice, and forgotten when
// it closes, so the next call builds a fresh one with fresh content. The hosted views come from
// factories that their subsystems register; until then a placeholder stands in.
class MainWindowController : public QObject {
    Q_OBJECT
public:
    using ViewFactory = std::function<QWidget*()>;
    // Builds the wizard view for the state (null when it is gone); the view calls onComplete once
    // when the user finishes.
    using WizardViewFactory = std::function<QWidget*(AppState* appState, std::function<void()> onComplete)>;

    static MainWindowController& shared();
    MainWindowController(Settings& settings, ScreenGeometry& screens, QObject* parent = nullptr);
    ~MainWindowController() override;

    void setMainViewFactory(ViewFactory factory) { m_mainViewFactory = std::move(factory); }
    void setHistoryViewFactory(ViewFactory factory) { m_historyViewFactory = std::move(factory); }
    void setWizardViewFactory(WizardViewFactory factory) { m_wizardViewFactory = std::move(factory); }

    // The dictation state handed to the wizard; held weakly.
    AppState* appState() const { return m_appState; }
    void setAppState(AppState* appState) { m_appState = appState; }

    // The shortcut manager handed to the dashboard (its shortcut recorder pauses it).
    HotkeyManager* hotkeyManager() const { return m_hotkeyManager; }
    void setHotkeyManager(HotkeyManager* hotkeyManager) { m_hotkeyManager = hotkeyManager; }

    // Where no tray icon exists the main window stands in for it and carries this Quit command
    // in a menu bar. Applies to main windows built afterwards.
    void setQuitAction(QAction* quit) { m_quitAction = quit; }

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
    void present(HostWindow* window);

    Settings& m_settings;
    ScreenGeometry& m_screens;
    QPointer<AppState> m_appState;
    HotkeyManager* m_hotkeyManager = nullptr; // lives as long as the application
    QPointer<QAction> m_quitAction;
    ViewFactory m_mainViewFactory;
    ViewFactory m_historyViewFactory;
    WizardViewFactory m_wizardViewFactory;
    QPointer<HostWindow> m_window;
    QPointer<HostWindow> m_historyWindow;
    QPointer<HostWindow> m_wizardWindow;
};
