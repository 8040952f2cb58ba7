#pragma once

#include "platform/Installed.h"

#include <QObject>
#include <QPointer>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

class AccountSession;
class AppState;
class AuthStore;
class ChatWindowController;
class DictationFlow;
class LoginWindowController;
class MainWindowController;
class MenuBarExtra;
class QAction;
class QApplication;
class QuitPath;
class QuitSignalWatcher;
class ServiceConnection;
class SingleInstance;
class StartupRelease;
struct PlatformServices;

// The running program and the one place that builds it: one instance per user session, drawn
// light, living in the tray (or in its main window where there is no tray), and ending through one
// quit path. start() builds every long-lived object in one ordered list, stage by stage, and hands
// each its collaborators through its constructor; the destructor frees them in reverse. A few are
// also installed behind their class's `shared()` accessor while they live: that is how tests reach
// the running program's objects, never how the program's own code does. Menu Quit, SIGTERM, SIGINT
// and the end of the desktop session all emit willTerminate() before the event loop ends.
class Application : public QObject {
    Q_OBJECT
public:
    Application(QApplication& app, PlatformServices& platform, QObject* parent = nullptr);
    ~Application() override;

    // Claims the single-instance socket (see SingleInstance). When another instance of this user
    // already runs, asks it to show its main window and returns false: this one should exit with
    // status 0.
    bool claimSingleInstance();
    // Forces the light look, builds the program's objects in order, shows the tray item (or the
    // main window where there is no tray), and installs the quit triggers. Then run the event loop.
    void start();

    // Built by start().
    AppState& appState() const { return *m_appState; }
    MenuBarExtra* menuBarExtra() const { return m_menuBarExtra; }
    QAction* quitAction() const { return m_quitAction; }

    // The one quit path (see QuitPath): emits willTerminate() once, then ends the event loop with
    // status 0, whatever windows are open. A later call ends the loop again.
    void quit();

    // Fusion style with its light palette, whatever the desktop's colour scheme.
    static void applyLightAppearance(QApplication& app);

Q_SIGNALS:
    // The program is about to end: emitted once, synchronously on the GUI thread, before the event
    // loop ends. A receiver that must wait (a last upload) may run a local event loop there,
    // bounded by its own time-out.
    void willTerminate();

private:
    // What one stage of start() built and a later one hands on.
    struct Stores;
    struct Windows;
    struct Shortcuts;
    struct Dictation;

    // The stages of start(), in the order they run.
    Stores buildStores();
    Windows buildWindows(const Stores& stores);
    Shortcuts buildStateAndShortcuts(const Stores& stores);
    void buildMainView(const Stores& stores, const Windows& windows, const Shortcuts& shortcuts);
    void buildTray(const Windows& windows, const Shortcuts& shortcuts);
    Dictation buildDictation(const Stores& stores, const Windows& windows, const Shortcuts& shortcuts);
    AccountSession& buildAccount(const Stores& stores, const Windows& windows, const Shortcuts& shortcuts,
                                 const Dictation& dictation);
    void buildWizard(const Stores& stores, const Windows& windows, const Shortcuts& shortcuts);
    void buildInputMethodNotice(const Stores& stores, const Windows& windows, const Shortcuts& shortcuts);
    void connectQuitWork(const Stores& stores, const Windows& windows);
    void tellAboutSetAsideFiles(const Stores& stores, const Windows& windows, const Shortcuts& shortcuts,
                                const Dictation& dictation);
    void buildTrayPopup(const Stores& stores, const Windows& windows, const Shortcuts& shortcuts,
                        const Dictation& dictation, AccountSession& session);
    void connectQuit();

    // One entry of the ordered list: an object the application owns, installed as
    // Interface::shared() while it lives when Interface is given.
    struct Owned {
        virtual ~Owned() = default;
    };
    template <class T, class Interface> struct OwnedObject final : Owned {
        template <class... Args> explicit OwnedObject(Args&&... args) : object(std::forward<Args>(args)...)
        {
            if constexpr (!std::is_void_v<Interface>)
                installation = std::make_unique<typename Installed<Interface>::Scope>(object);
        }
        ~OwnedObject() override
        {
            if constexpr (!std::is_void_v<Interface>)
                installation.reset();
        }
        T object;
        std::unique_ptr<
            typename Installed<std::conditional_t<std::is_void_v<Interface>, T, Interface>>::Scope>
            installation;
    };
    template <class T, class Interface, class... Args> T& append(Args&&... args)
    {
        auto owned = std::make_unique<OwnedObject<T, Interface>>(std::forward<Args>(args)...);
        T& object = owned->object;
        m_objects.push_back(std::move(owned));
        return object;
    }
    // Builds a T at the end of the list.
    template <class T, class... Args> T& make(Args&&... args)
    {
        return append<T, void>(std::forward<Args>(args)...);
    }
    // Builds a T at the end of the list and installs it as Interface::shared() while it lives.
    template <class T, class Interface = T, class... Args> T& makeShared(Args&&... args)
    {
        return append<T, Interface>(std::forward<Args>(args)...);
    }

    void endPendingWork();
    void reopen();

    QApplication& m_app;
    PlatformServices& m_platform;
    std::unique_ptr<QuitPath> m_quitPath;
    std::unique_ptr<StartupRelease> m_startupRelease;
    std::unique_ptr<SingleInstance> m_singleInstance;
    std::unique_ptr<QuitSignalWatcher> m_quitSignals;
    // Everything start() built, in the order it was built.
    std::vector<std::unique_ptr<Owned>> m_objects;
    AppState* m_appState = nullptr;
    AuthStore* m_authStore = nullptr;
    ServiceConnection* m_connection = nullptr;
    DictationFlow* m_flow = nullptr;
    AccountSession* m_session = nullptr;
    // The windows a second start brings forward.
    MainWindowController* m_mainWindows = nullptr;
    LoginWindowController* m_loginWindows = nullptr;
    ChatWindowController* m_chatWindows = nullptr;
    MenuBarExtra* m_menuBarExtra = nullptr;
    QPointer<QAction> m_quitAction;
};
