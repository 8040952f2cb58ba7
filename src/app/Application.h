#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class AIService;
class AppState;
class AuthStore;
class AudioRecorder;
class EnhancementService;
class FloatingWindowManager;
class HotkeyManager;
class MenuBarExtra;
class QwenASRService;
class TextInserter;
class QAction;
class QApplication;
class QLocalServer;
class QSocketNotifier;
struct PlatformServices;

// The running program: one instance per user session, drawn light, living in the tray (or in its
// main window where there is no tray), and ending through one quit path. Menu Quit, SIGTERM,
// SIGINT and the end of the desktop session all run the will-terminate handlers before the event
// loop ends.
class Application : public QObject {
    Q_OBJECT
public:
    // Posted (direct, on the GUI thread) when the program is about to end.
    static inline const QString willTerminateNotification = QStringLiteral("TalvoriApplicationWillTerminate");

    // `platform` must already be installed (PlatformServices::install).
    Application(QApplication& app, const PlatformServices& platform, QObject* parent = nullptr);
    ~Application() override;

    // The instance being run, if any.
    static Application* instance();

    // Claims the single-instance socket. When another instance of this user already runs, asks it
    // to show its main window and returns false: this one should exit with status 0.
    bool claimSingleInstance();
    // Forces the light look, builds the dictation collaborators and the state object, the tray
    // item (or shows the main window where there is no tray), and installs the quit triggers.
    // Then run the event loop.
    void start();

    AppState& appState() { return *m_appState; }
    MenuBarExtra* menuBarExtra() const { return m_menuBarExtra.get(); }
    QAction* quitAction() const { return m_quitAction; }

    // Runs `handler` when the program is about to end, synchronously on the GUI thread, in the
    // order registered; forgotten when `context` is destroyed. A handler that must wait (a last
    // upload) may run a local event loop, bounded by its own time-out.
    void addWillTerminateHandler(QObject* context, std::function<void()> handler);

    // The one quit path: runs the will-terminate handlers once, then ends the event loop with
    // status 0.
    void quit();

    // The path of the single-instance socket: in $XDG_RUNTIME_DIR, private to the user.
    static QString socketPath();
    // Fusion style with its light palette, whatever the desktop's colour scheme.
    static void applyLightAppearance(QApplication& app);

    // What a second start sends to the first.
    static inline const QByteArray showMainWindowMessage = QByteArrayLiteral("show-main-window\n");

private:
    void installSignalHandlers();
    void onSignalNotifier();
    void onNewConnection();
    void reopen();
    void runWillTerminate();

    QApplication& m_app;
    const PlatformServices& m_platform;
    // The account on the platform's keychain.
    std::unique_ptr<AuthStore> m_authStore;
    // The state's collaborators, built in this order before it and destroyed after it.
    std::unique_ptr<AIService> m_aiService;
    std::unique_ptr<AudioRecorder> m_audioRecorder;
    std::unique_ptr<EnhancementService> m_enhancementService;
    std::unique_ptr<QwenASRService> m_qwenASRService;
    std::unique_ptr<TextInserter> m_textInserter;
    std::unique_ptr<HotkeyManager> m_hotkeyManager;
    std::unique_ptr<FloatingWindowManager> m_floatingWindowManager;
    std::unique_ptr<AppState> m_appState;
    std::unique_ptr<MenuBarExtra> m_menuBarExtra;
    QPointer<QAction> m_quitAction;
    QLocalServer* m_server = nullptr;
    QSocketNotifier* m_signalNotifier = nullptr;
    bool m_willTerminateDone = false;
    bool m_quitting = false;
};
