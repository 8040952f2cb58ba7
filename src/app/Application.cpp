#include "app/Application.h"

#include "BuildSettings.h"
#include "app/AccessibilityAlertPresenter.h"
#include "app/AppState.h"
#include "app/AudioRecorder.h"
#include "app/HotkeyManager.h"
#include "app/L10n.h"
#include "app/LoginWindowController.h"
#include "app/MainWindowController.h"
#include "app/MenuBarExtra.h"
#include "app/Settings.h"
#include "app/TextInserter.h"
#include "app/TranscriptionHistory.h"
#include "memory/MemorySyncManager.h"
#include "panel/FloatingWindowManager.h"
#include "panel/MenuBarIcon.h"
#include "panel/MenuBarView.h"
#include "platform/AccessibilityTrust.h"
#include "platform/NotificationCenter.h"
#include "platform/PlatformServices.h"
#include "platform/UserDefaults.h"
#include "service/AIService.h"
#include "service/AuthStore.h"
#include "service/EnhancementService.h"
#include "service/LoginView.h"
#include "service/QwenASRService.h"
#include "service/SettingsSync.h"

#include <QAction>
#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

Application* s_instance = nullptr;
// The signal handler writes the signal's number here; the event loop reads it at the other end.
int s_signalPipe[2] = {-1, -1};

void onQuitSignal(int signal)
{
    const int savedErrno = errno;
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const auto written = ::write(s_signalPipe[0], &byte, 1);
    errno = savedErrno;
}

// Long enough for a busy first instance to answer; a hung one is not waited for longer.
constexpr int kHandOverTimeoutMs = 2000;
// A hand-over message is one short line; anything longer is not one of ours.
constexpr qint64 kMaxMessageBytes = 256;

} // namespace

Application::Application(QApplication& app, const PlatformServices& platform, QObject* parent)
    : QObject(parent), m_app(app), m_platform(platform)
{
    s_instance = this;
}

Application::~Application()
{
    if (m_signalNotifier) {
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGINT, SIG_DFL);
        delete m_signalNotifier;
        ::close(s_signalPipe[0]);
        ::close(s_signalPipe[1]);
        s_signalPipe[0] = s_signalPipe[1] = -1;
    }
    delete m_server; // removes the socket file
    m_menuBarExtra.reset();
    m_appState.reset();
    if (m_floatingWindowManager)
        FloatingWindowManager::setShared(nullptr);
    if (m_authStore)
        AuthStore::setShared(nullptr);
    if (s_instance == this)
        s_instance = nullptr;
}

Application* Application::instance()
{
    return s_instance;
}

QString Application::socketPath()
{
    // Qt creates the folder with mode 0700 when $XDG_RUNTIME_DIR is unset.
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return dir + QLatin1Char('/') + QLatin1String(BuildSettings::applicationId) + QLatin1String(".socket");
}

void Application::applyLightAppearance(QApplication& app)
{
    QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"));
    if (!style)
        return;
    app.setStyle(style);
    // Fusion's own palette is light; setting it overrides a dark palette from the desktop theme.
    app.setPalette(style->standardPalette());
}

bool Application::claimSingleInstance()
{
    const QString path = socketPath();
    // Two starts at the same moment must not both decide to be the first.
    QLockFile startLock(path + QLatin1String(".lock"));
    startLock.tryLock(kHandOverTimeoutMs);

    QLocalSocket socket;
    socket.connectToServer(path);
    if (socket.waitForConnected(kHandOverTimeoutMs)) {
        socket.write(showMainWindowMessage);
        socket.waitForBytesWritten(kHandOverTimeoutMs);
        // The answer only tells that the request was read.
        socket.waitForReadyRead(kHandOverTimeoutMs);
        socket.disconnectFromServer();
        return false;
    }

    // Nobody answers: a socket file left behind by an ended run is removed.
    QLocalServer::removeServer(path);
    m_server = new QLocalServer;
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        qWarning("Cannot listen on %s: %s", qPrintable(path), qPrintable(m_server->errorString()));
        return true;
    }
    connect(m_server, &QLocalServer::newConnection, this, &Application::onNewConnection);
    return true;
}

void Application::onNewConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kMaxMessageBytes)
                    socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(kMaxMessageBytes);
            if (line == showMainWindowMessage) {
                socket->write(QByteArrayLiteral("ok\n"));
                socket->flush();
                reopen();
            }
            socket->disconnectFromServer();
        });
    }
}

void Application::reopen()
{
    // Windows the user works with, not menus, pop-ups or tooltips.
    QList<QWidget*> visible;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = widget->windowType();
        if (widget->isVisible() && type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen)
            visible.append(widget);
    }
    if (visible.isEmpty()) {
        MainWindowController::shared().show();
        return;
    }
    // Something is open already: bring it forward rather than open more.
    for (QWidget* widget : visible)
        widget->raise();
    visible.last()->activateWindow();
}

void Application::start()
{
    applyLightAppearance(m_app);
    m_app.setQuitOnLastWindowClosed(false);

    // The account lives in the platform's keychain; the token is read once and kept in memory.
    m_authStore = std::make_unique<AuthStore>(PlatformServices::requireSecretStore(), UserDefaults::shared(),
                                              QString::fromLatin1(BuildSettings::applicationId));
    AuthStore::setShared(m_authStore.get());
    LoginWindowController::shared().setLoginViewFactory([](std::function<void()> onSuccess) {
        return new LoginView(PlatformServices::requireClock(), std::move(onSuccess));
    });

    Clock& clock = PlatformServices::requireClock();
    AccessibilityTrust& trust = PlatformServices::requireAccessibilityTrust();
    m_aiService = std::make_unique<AIService>();
    Settings& settings = Settings::shared();
    m_audioRecorder = std::make_unique<AudioRecorder>(PlatformServices::requireAudioCapture(),
                                                      PlatformServices::requireAacFileWriter(),
                                                      PlatformServices::requireMicrophoneAccess(), clock);
    m_enhancementService = std::make_unique<EnhancementService>(settings);
    m_qwenASRService = std::make_unique<QwenASRService>(settings);
    m_textInserter = std::make_unique<TextInserter>(PlatformServices::requireClipboard(),
                                                    PlatformServices::requireKeySynthesizer(), trust, clock);
    m_hotkeyManager = std::make_unique<HotkeyManager>(settings, PlatformServices::requireKeyEventMonitor(),
                                                      PlatformServices::requireHotKeyRegistry(), clock);
    m_floatingWindowManager = std::make_unique<FloatingWindowManager>(
        clock, PlatformServices::requireScreenGeometry(), PlatformServices::requireActiveWindow(),
        TranscriptionHistory::shared());
    FloatingWindowManager::setShared(m_floatingWindowManager.get());
    FloatingWindowManager& panel = *m_floatingWindowManager;
    // The panel's views reach the recorder, the inserter and the Cancel action through this.
    panel.setContextProvider([](AppState& state) {
        return PanelContext{*state.settings(), *state.audioRecorder(), *state.textInserter(),
                            [&state] { state.cancelRecording(); }};
    });
    m_appState = std::make_unique<AppState>(AppState::Collaborators{
        .clock = clock,
        .accessibilityTrust = trust,
        .aiService = *m_aiService,
        .settings = settings,
        .audioRecorder = *m_audioRecorder,
        .enhancementService = *m_enhancementService,
        .qwenASRService = *m_qwenASRService,
        .textInserter = *m_textInserter,
        .hotkeyManager = *m_hotkeyManager,
        .floatingWindowManager = panel,
        .memorySync = MemorySyncManager::shared(),
        .settingsSync = SettingsSync::shared(),
        .mainWindowController = MainWindowController::shared(),
        .loginWindowController = LoginWindowController::shared(),
        .history = TranscriptionHistory::shared(),
        .accessibilityAlert = AccessibilityAlertPresenter::shared(),
        .alertPresenter = PlatformServices::requireAlertPresenter(),
        .soundPlayer = PlatformServices::requireSoundPlayer(),
        .microphoneAccess = PlatformServices::requireMicrophoneAccess(),
        .focusedTextReader = PlatformServices::requireFocusedTextReader(),
    });

    m_quitAction = new QAction(loc(QStringLiteral("Quit Talvori")), this);
    m_quitAction->setShortcut(QKeySequence::Quit);
    m_quitAction->setShortcutContext(Qt::WindowShortcut);
    connect(m_quitAction, &QAction::triggered, this, &Application::quit);

    m_menuBarExtra = std::make_unique<MenuBarExtra>(*m_appState, PlatformServices::requireClock());
    connect(m_menuBarExtra.get(), &MenuBarExtra::quitRequested, this, &Application::quit);
    m_menuBarExtra->setIconRenderer(
        [](bool isRecording, bool isProcessing) { return MenuBarIcon(isRecording, isProcessing).icon(); });
    m_menuBarExtra->setContentFactory(
        [this] { return new MenuBarView(*m_appState, *m_floatingWindowManager); });
    if (!m_menuBarExtra->show()) {
        // No tray on this desktop: the main window stands in for the tray item.
        MainWindowController::shared().setQuitAction(m_quitAction);
        MainWindowController::shared().show();
    }

    installSignalHandlers();
    // The session manager asks for data to be saved only when the session ends.
    connect(&m_app, &QGuiApplication::commitDataRequest, this, &Application::runWillTerminate);
    // Any other way the event loop ends still runs the handlers.
    connect(&m_app, &QCoreApplication::aboutToQuit, this, &Application::runWillTerminate);
}

void Application::installSignalHandlers()
{
    if (m_signalNotifier)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s_signalPipe) != 0) {
        qWarning("Cannot watch for SIGTERM and SIGINT: %s", strerror(errno));
        return;
    }
    // A full pipe must never block the signal handler; one pending byte is enough anyway.
    ::fcntl(s_signalPipe[0], F_SETFL, ::fcntl(s_signalPipe[0], F_GETFL) | O_NONBLOCK);
    m_signalNotifier = new QSocketNotifier(s_signalPipe[1], QSocketNotifier::Read);
    connect(m_signalNotifier, &QSocketNotifier::activated, this, &Application::onSignalNotifier);

    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

void Application::onSignalNotifier()
{
    char bytes[16];
    [[maybe_unused]] const auto read = ::read(s_signalPipe[1], bytes, sizeof bytes);
    quit();
}

void Application::addWillTerminateHandler(QObject* context, std::function<void()> handler)
{
    NotificationCenter::shared().addObserver(
        willTerminateNotification, context,
        [handler = std::move(handler)](const Notification&) { handler(); }, Qt::DirectConnection);
}

void Application::runWillTerminate()
{
    if (m_willTerminateDone)
        return;
    m_willTerminateDone = true;
    NotificationCenter::shared().post(willTerminateNotification, this);
}

void Application::quit()
{
    if (m_quitting)
        return;
    m_quitting = true;
    runWillTerminate();
    m_app.quit();
}
