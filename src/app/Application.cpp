#include "app/Application.h"

#include "BuildSettings.h"
#include "app/AccessibilityAlertPresenter.h"
#include "app/AccountSession.h"
#include "app/AccountSignInGate.h"
#include "app/DictationFlow.h"
#include "app/InputMethodKeysNotice.h"
#include "app/LoginWindowController.h"
#include "app/MainWindowController.h"
#include "app/MenuBarExtra.h"
#include "app/ShortcutRouter.h"
#include "app/VocabularyLearning.h"
#include "chat/ChatSessionsStore.h"
#include "chat/ChatWindowController.h"
#include "dashboard/MainView.h"
#include "dashboard/TranscriptionHistoryView.h"
#include "foundation/AppState.h"
#include "foundation/AudioRecorder.h"
#include "foundation/HotkeyManager.h"
#include "foundation/L10n.h"
#include "foundation/Settings.h"
#include "foundation/ShortcutClashes.h"
#include "foundation/TextInserter.h"
#include "foundation/TranscriptionHistory.h"
#include "login/LoginView.h"
#include "memory/MemoryStore.h"
#include "memory/MemorySyncManager.h"
#include "panel/FloatingWindowManager.h"
#include "panel/MenuBarIcon.h"
#include "panel/MenuBarView.h"
#include "platform/AfterFirstWindow.h"
#include "platform/Clock.h"
#include "platform/DescribedError.h"
#include "platform/Logging.h"
#include "platform/PlatformServices.h"
#include "platform/SystemSettingsOpener.h"
#include "platform/SystemTrayWatcher.h"
#include "platform/UserDefaults.h"
#include "service/AIService.h"
#include "service/AuthStore.h"
#include "service/ClientUpdatePresenter.h"
#include "service/EnhancementService.h"
#include "service/KovaAPI.h"
#include "service/QwenASRService.h"
#include "service/ServiceConnection.h"
#include "service/SettingsSync.h"
#include "service/UrlOpener.h"
#include "service/WebHandoff.h"
#include "wizard/SetupWizardView.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleFactory>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The signal handler writes the signal's number here; the event loop reads it at the other end.
int s_signalPipe[2] = {-1, -1};

void onQuitSignal(int signal)
{
    const int savedErrno = errno;
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const auto written = ::write(s_signalPipe[0], &byte, 1);
    errno = savedErrno;
}

// Start-up work held for the first window runs after this long even when no window shows.
constexpr int kStartupWorkLatestMs = 1500;

// Long enough for a busy first instance to answer; a hung one is not waited for longer.
constexpr int kHandOverTimeoutMs = 2000;
// How often a start waiting for another's start lock looks again.
constexpr unsigned long kStartLockPollMs = 5;
// A hand-over message is one short line; anything longer is not one of ours.
constexpr qint64 kMaxMessageBytes = 256;

// Takes the kernel's lock on the file at `path` (made when missing and left in place: a removed
// lock file would let a start waiting on it and a later one both hold a lock). Waits for it at most
// kHandOverTimeoutMs; returns the descriptor to close to let go, or -1 when it was not taken.
int lockStart(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    QElapsedTimer waited;
    waited.start();
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || waited.hasExpired(kHandOverTimeoutMs)) {
            ::close(fd);
            return -1;
        }
        QThread::msleep(kStartLockPollMs);
    }
    return fd;
}

// A file of the user's as the user knows it: under the home folder as "~/...".
QString homeRelative(const QString& path)
{
    const QString home = QDir::homePath();
    if (home.size() > 1 && path.startsWith(home + QLatin1Char('/')))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}

} // namespace

Application::Application(QApplication& app, PlatformServices& platform, QObject* parent)
    : QObject(parent), m_app(app), m_platform(platform)
{}

Application::~Application()
{
    releaseStartupWork();
    endPendingWork();
    if (m_signalNotifier) {
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGINT, SIG_DFL);
        delete m_signalNotifier;
        ::close(s_signalPipe[0]);
        ::close(s_signalPipe[1]);
        s_signalPipe[0] = s_signalPipe[1] = -1;
    }
    delete m_server; // removes the socket file
    // The tray item is built before the recorder and the panel its pop-up shows: the pop-up goes
    // before them.
    if (m_menuBarExtra)
        delete m_menuBarExtra->popup();
    // In reverse order of building: everything goes before what it refers to.
    while (!m_objects.empty())
        m_objects.pop_back();
}

void Application::endPendingWork()
{
    if (m_objects.empty())
        return; // never started
    // Every task still waiting for a timer or a reply runs to its end now, while all it refers to
    // is alive: its sleep or transfer throws CancellationError, and nothing new starts.
    m_platform.clock.cancelSleeps();
    m_authStore->endWaits();
    m_connection->close();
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
    // Two starts at the same moment must not both decide to be the first: the lock is held until
    // this one listens or has handed over. A lock of the kernel's rather than a lock file's
    // contents: nothing is written or synced to disk, and the lock goes with the process however
    // it ends.
    const int startLock = lockStart(path + QLatin1String(".lock"));
    const auto unlock = qScopeGuard([startLock] {
        if (startLock >= 0)
            ::close(startLock);
    });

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
        qCWarning(lcApp, "Cannot listen on %s: %s", qPrintable(path), qPrintable(m_server->errorString()));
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
    // The program's own windows the user works with (main, history, wizard, sign-in, chat, an
    // alert); not the floating panel (a tool window that stays up while the program works), the
    // tray icon's own window, menus, pop-ups or tooltips.
    QList<QWidget*> visible;
    const auto consider = [&visible](QWidget* widget) {
        if (widget && widget->isVisible() && !visible.contains(widget))
            visible.append(widget);
    };
    consider(m_mainWindows->window());
    consider(m_mainWindows->historyWindow());
    consider(m_mainWindows->wizardWindow());
    consider(m_loginWindows->window());
    consider(m_chatWindows->window());
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QDialog*>(widget))
            consider(widget);
    }
    if (visible.isEmpty()) {
        m_mainWindows->show();
        return;
    }
    // Something is open already: bring it forward rather than open more.
    for (QWidget* widget : visible)
        widget->raise();
    visible.last()->activateWindow();
}

void Application::start()
{
    // What the start held back (see main()) runs once the first window is on screen, or a little
    // later when none shows (a tray icon only).
    if (AfterFirstWindow::isHeld()) {
        m_app.installEventFilter(this);
        QTimer::singleShot(kStartupWorkLatestMs, this, &Application::releaseStartupWork);
    }
    applyLightAppearance(m_app);
    m_app.setQuitOnLastWindowClosed(false);
    PlatformServices& p = m_platform;

    // Preferences, account and the stores every part shares.
    auto& defaults = make<UserDefaults>(UserDefaults::defaultFilePath());
    auto& connection = make<ServiceConnection>(p.clock, ServiceConnection::configuredApiURL(),
                                               ServiceConnection::configuredWebURL(),
                                               QString::fromLatin1(BuildSettings::shortVersion));
    m_connection = &connection;
    // The account lives in the platform's keychain; the token is read once and kept in memory.
    auto& authStore =
        makeShared<AuthStore>(p.secretStore, defaults, QString::fromLatin1(BuildSettings::applicationId));
    m_authStore = &authStore;
    auto& urlOpener = make<DesktopUrlOpener>();
    auto& upgrades = make<ClientUpdatePresenter>(p.alertPresenter, urlOpener, p.clock, authStore, connection);
    connect(&upgrades, &ClientUpdatePresenter::quitRequested, this, &Application::quit);
    // The service client, handed to every class that calls the service.
    auto& api = make<KovaAPI>(authStore, connection, upgrades);
    // Pages of the web site, opened signed in with the desktop account.
    auto& webHandoff = make<WebHandoff>(api, authStore, urlOpener);
    auto& settings = makeShared<Settings>(defaults);
    auto& settingsSync = makeShared<SettingsSync>(settings, p.clock, api, authStore);
    // A local change asks the account's preference synchronisation for a push.
    connect(&settings, &Settings::localChangeWantsPush, &settingsSync,
            &SettingsSync::scheduleLocalChangePush);
    auto& history = makeShared<TranscriptionHistory>(defaults, p.clock);
    auto& accessibilityAlert =
        make<AccessibilityAlertPresenter>(p.clock, p.alertPresenter, p.systemSettingsOpener);
    auto& memorySync = makeShared<MemorySyncManager>(
        p.clock, api, authStore,
        std::shared_ptr<MemoryStore>(MemoryStore::makeDefault(MemorySyncManager::learnThreshold)));

    // The windows' controllers.
    auto& loginWindows = makeShared<LoginWindowController>(p.screenGeometry);
    m_loginWindows = &loginWindows;
    loginWindows.setLoginViewFactory(
        [&clock = p.clock, &api, &authStore] { return new LoginView(clock, api, authStore); });
    auto& mainWindows = makeShared<MainWindowController>(settings, p.screenGeometry);
    m_mainWindows = &mainWindows;
    mainWindows.setHistoryViewFactory([&history, &clipboard = p.clipboard, &clock = p.clock] {
        return new TranscriptionHistoryView(history, clipboard, clock);
    });
    // The signed-in user's conversations and the chat window.
    auto& chatStore = makeShared<ChatSessionsStore>(p.clock, api);
    auto& chatWindows = makeShared<ChatWindowController>(chatStore, api, p.screenGeometry, p.soundPlayer,
                                                         p.clipboard, p.clock);
    m_chatWindows = &chatWindows;
    // The login window (after a forced logout among others) must not open behind the floating
    // chat window.
    connect(&loginWindows, &LoginWindowController::windowComingToFront, &chatWindows,
            &ChatWindowController::stepDownFor);

    // The dictation state and the shortcuts: the main window shows both.
    auto& state = make<AppState>();
    m_appState = &state;
    auto& hotkeys = make<HotkeyManager>(settings, p.keyEventMonitor, p.hotKeyRegistry, p.clock);
    // What a shortcut takes from the input method or from another program.
    auto& shortcutClashes = make<ShortcutClashes>(p.inputMethodKeys, hotkeys);

    // The main window's content, over the same preferences, shortcuts and key source as the flow.
    mainWindows.setMainViewFactory([this, &mainWindows,
                                    context = DashboardContext{
                                        .settings = settings,
                                        .hotkeyManager = hotkeys,
                                        .shortcutClashes = shortcutClashes,
                                        .keyEventMonitor = p.keyEventMonitor,
                                        .authStore = authStore,
                                        .api = api,
                                        .accessibilityTrust = p.accessibilityTrust,
                                        .systemSettingsOpener = p.systemSettingsOpener,
                                        .urlOpener = urlOpener,
                                        .webHandoff = webHandoff,
                                        .clock = p.clock,
                                        .clipboard = p.clipboard,
                                        .history = history,
                                    }] {
        auto* view = new MainView(context);
        connect(view, &MainView::wizardRequested, &mainWindows, &MainWindowController::showWizard);
        // The session is built after this factory, and the window may open before it: looked up
        // when the user signs out.
        connect(view, &MainView::signOutRequested, this, [this] { m_session->logOut(); });
        return view;
    });

    m_quitAction = new QAction(loc(QStringLiteral("Quit Talvori")), this);
    m_quitAction->setShortcut(QKeySequence::Quit);
    m_quitAction->setShortcutContext(Qt::WindowShortcut);
    connect(m_quitAction, &QAction::triggered, this, &Application::quit);

    auto& menuBarExtra = make<MenuBarExtra>(state, p.clock, &p.systemTrayWatcher);
    m_menuBarExtra = &menuBarExtra;
    connect(&menuBarExtra, &MenuBarExtra::quitRequested, this, &Application::quit);
    menuBarExtra.setIconRenderer([&tray = p.systemTrayWatcher](bool isRecording, bool isProcessing) {
        return MenuBarIcon(isRecording, isProcessing, tray.panelTextColor()).icon();
    });
    // The first window is asked for before the dictation's parts are built: the window system maps
    // it while they are (the microphone's first look reaches the sound server, among others).
    // No tray on this desktop, or no longer one: the main window stands in for the tray item, with
    // a Quit command. A panel that starts later brings a tray: the icon takes over from the
    // stand-in, and a main window the user had open already stays.
    const auto showStandIn = [this, &mainWindows] {
        mainWindows.setQuitAction(m_quitAction);
        const bool alreadyOpen = mainWindows.window() != nullptr;
        mainWindows.show();
        m_trayStandIn = alreadyOpen ? nullptr : mainWindows.window();
    };
    if (!menuBarExtra.show())
        showStandIn();
    connect(&menuBarExtra, &MenuBarExtra::trayIconLost, this, showStandIn);
    connect(&menuBarExtra, &MenuBarExtra::trayIconShown, this, [this, &mainWindows] {
        if (m_trayStandIn && m_trayStandIn == mainWindows.window())
            mainWindows.close();
        m_trayStandIn = nullptr;
    });

    // The dictation's collaborators and the flow, in this order.
    auto& aiService = make<AIService>(api);
    auto& recorder = make<AudioRecorder>(p.audioCapture, p.aacFileWriter, p.microphoneAccess, p.clock);
    auto& enhancementService = make<EnhancementService>(settings, api);
    auto& qwenASRService = make<QwenASRService>(settings, api);
    auto& textInserter =
        make<TextInserter>(p.clipboard, p.keySynthesizer, p.accessibilityTrust, p.focusedTextReader, p.clock);
    auto& panel = makeShared<FloatingWindowManager>(p.clock, p.screenGeometry, p.activeWindow, history,
                                                    settings, recorder, textInserter);
    // The no-microphone card offers the desktop's sound input settings.
    connect(&panel, &FloatingWindowManager::soundSettingsRequested, this,
            [&opener = p.systemSettingsOpener] { opener.open(SystemSettingsOpener::Pane::soundInput); });
    auto& signInGate = make<AccountSignInGate>(authStore, loginWindows);
    auto& flow = make<DictationFlow>(DictationFlow::Collaborators{
        .state = state,
        .clock = p.clock,
        .accessibilityTrust = p.accessibilityTrust,
        .aiService = aiService,
        .settings = settings,
        .audioRecorder = recorder,
        .enhancementService = enhancementService,
        .qwenASRService = qwenASRService,
        .textInserter = textInserter,
        .floatingWindowManager = panel,
        .memorySync = memorySync,
        .signInGate = signInGate,
        .serviceConnection = connection,
        .history = history,
        .accessibilityAlert = accessibilityAlert,
        .soundPlayer = p.soundPlayer,
        .microphoneAccess = p.microphoneAccess,
    });
    m_flow = &flow;
    // What the flow inserts, the user's corrections teach the vocabulary.
    auto& learning = make<VocabularyLearning>(flow, p.focusedTextReader, p.clock, memorySync);
    // The shortcuts to the flow and the chat; the monitors are installed from here on.
    make<ShortcutRouter>(hotkeys, flow, chatWindows, textInserter);
    // The account's life beside it: start-up, sign-in, logout and forced logout.
    auto& session = make<AccountSession>(AccountSession::Collaborators{
        .state = state,
        .authStore = authStore,
        .settings = settings,
        .settingsSync = settingsSync,
        .memorySync = memorySync,
        .chatStore = chatStore,
        .mainWindowController = mainWindows,
        .loginWindowController = loginWindows,
        .alertPresenter = p.alertPresenter,
        .flow = flow,
        .learning = learning,
    });
    m_session = &session;

    // The setup wizard, over the same preferences, shortcuts and key source, with a microphone
    // capture of its own for its level meter.
    // Its practice tasks pass on the flow's and the chat's own reports.
    mainWindows.setWizardViewFactory([&state, flow = m_flow, &chatWindows,
                                      context = WizardContext{
                                          .settings = settings,
                                          .hotkeyManager = hotkeys,
                                          .shortcutClashes = shortcutClashes,
                                          .keyEventMonitor = p.keyEventMonitor,
                                          .accessibilityTrust = p.accessibilityTrust,
                                          .microphoneAccess = p.microphoneAccess,
                                          .systemSettingsOpener = p.systemSettingsOpener,
                                          .clock = p.clock,
                                          .authStore = authStore,
                                          .makeLevelMonitorCapture = p.makeLevelMonitorCapture,
                                      }] {
        auto* view = new SetupWizardView(&state, context);
        connect(flow, &DictationFlow::flowCompleted, view, &SetupWizardView::onFlowCompleted);
        connect(&chatWindows, &ChatWindowController::chatOpened, view, &SetupWizardView::onChatOpened);
        return view;
    });

    // A user who set up the program before is told once of shortcuts that take the input method's
    // keys (the wizard chooses none such), after the first window, with the rest held for it.
    auto& inputMethodNotice =
        make<InputMethodKeysNotice>(settings, defaults, shortcutClashes, p.alertPresenter);
    connect(&inputMethodNotice, &InputMethodKeysNotice::shortcutSettingsRequested, this, [&mainWindows] {
        mainWindows.show();
        if (auto* view = mainWindows.window() ? mainWindows.window()->findChild<MainView*>() : nullptr)
            view->selectPage(DashboardPage::settings);
    });
    AfterFirstWindow::run(&inputMethodNotice, [&inputMethodNotice] { inputMethodNotice.check(); });

    // A preference change the service has not confirmed is sent at quit, beside the last
    // vocabulary upload, which runs while the schedule is started; the quit waits for both.
    connect(this, &Application::willTerminate, &settingsSync, &SettingsSync::beginQuitPush);
    connect(this, &Application::willTerminate, &memorySync, &MemorySyncManager::onWillTerminate);
    // A reply still streaming ends and is saved, then the conversation file's last change
    // reaches the disk before the program ends.
    connect(this, &Application::willTerminate, &chatWindows, &ChatWindowController::onWillTerminate);
    connect(this, &Application::willTerminate, &chatStore, &ChatSessionsStore::flush);
    connect(this, &Application::willTerminate, &settingsSync, &SettingsSync::finishQuitPush);

    // A file of the user's that could not be read (and was set aside) or saved is told once, in
    // the notice of the panel and the tray item, without holding anything up. Such notices that
    // come while one is still shown are added to it, so none hides another.
    const auto told = std::make_shared<QString>();
    const auto tellAboutFile = [&state, &settings, &panel, told](const QString& text) {
        const auto shown = state.lastNotice();
        *told = shown && !told->isEmpty() && *shown == *told ? *told + QLatin1Char('\n') + text : text;
        state.setLastNotice(*told);
        if (settings.showFloatingWindow())
            panel.show(state);
    };
    if (!defaults.setAsidePath().isEmpty())
        tellAboutFile(loc(QStringLiteral(
            "Your preferences file could not be read and was set aside; the defaults are used.")));
    connect(&defaults, &UserDefaults::saveFailed, this, [tellAboutFile] {
        tellAboutFile(
            loc(QStringLiteral("Your preferences could not be saved. Changes last only until you quit.")));
    });
    // The vocabulary and conversation files are read when an account is bound, maybe long after
    // the start: each move is told when it happens, with where the copy is.
    const auto tellAboutVocabulary = [tellAboutFile](const QString& aside) {
        tellAboutFile(loc(QStringLiteral("Your learned words file could not be read and was set aside as:")) +
                      QLatin1Char(' ') + homeRelative(aside));
    };
    if (!memorySync.store()->setAsidePath().isEmpty())
        tellAboutVocabulary(memorySync.store()->setAsidePath());
    connect(&memorySync, &MemorySyncManager::storeFileSetAside, this, tellAboutVocabulary);
    connect(&chatStore, &ChatSessionsStore::fileSetAside, this, [tellAboutFile](const QString& aside) {
        tellAboutFile(loc(QStringLiteral("Your conversations file could not be read and was set aside as:")) +
                      QLatin1Char(' ') + homeRelative(aside));
    });
    // The history is kept aside as a dictation ends, which then clears the state's notices: it is
    // told on the next turn of the event loop.
    connect(
        &history, &TranscriptionHistory::storedValueSetAside, this,
        [tellAboutFile](const QString& aside) {
            tellAboutFile(loc(QStringLiteral(
                              "Your recent transcriptions could not all be read and were set aside as:")) +
                          QLatin1Char(' ') + homeRelative(aside));
        },
        Qt::QueuedConnection);

    // The tray item's pop-up, built when it is first opened.
    menuBarExtra.setContentFactory([this, &state, &settings, &recorder, &panel, &authStore, &api, &session,
                                    &mainWindows, &loginWindows] {
        MenuBarView::AccountQueries queries;
        queries.isSignedIn = [&authStore] { return authStore.isSignedIn(); };
        queries.phone = [&authStore]() -> std::optional<QString> {
            if (const auto& user = authStore.user())
                return user->phone;
            return std::nullopt;
        };
        auto* view = new MenuBarView(state, settings, recorder, panel, authStore, std::move(queries));
        connect(view, &MenuBarView::historyRequested, &mainWindows, &MainWindowController::showHistory);
        connect(view, &MenuBarView::settingsRequested, &mainWindows, &MainWindowController::show);
        connect(view, &MenuBarView::signOutRequested, &session, &AccountSession::logOut);
        connect(view, &MenuBarView::signInRequested, &loginWindows, &LoginWindowController::show);
        connect(view, &MenuBarView::quitRequested, this, &Application::quit);
        connect(view, &MenuBarView::accountRefreshRequested, view,
                [&api](CancellationToken token) { api.refreshAccountInBackground(std::move(token)); });
        return view;
    });

    installSignalHandlers();
    // The session manager asks for data to be saved only when the session ends.
    connect(&m_app, &QGuiApplication::commitDataRequest, this, &Application::runWillTerminate);
    // Any other way the event loop ends still runs the handlers.
    connect(&m_app, &QCoreApplication::aboutToQuit, this, &Application::runWillTerminate);
}

bool Application::eventFilter(QObject* watched, QEvent* event)
{
    // The window paints in answer to this event; the held work is queued behind it.
    if (event->type() == QEvent::Expose) {
        if (auto* window = qobject_cast<QWindow*>(watched); window && window->isExposed())
            releaseStartupWork();
    }
    return QObject::eventFilter(watched, event);
}

void Application::releaseStartupWork()
{
    m_app.removeEventFilter(this);
    if (AfterFirstWindow::isHeld())
        AfterFirstWindow::release();
}

void Application::installSignalHandlers()
{
    if (m_signalNotifier)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s_signalPipe) != 0) {
        qCWarning(lcApp, "Cannot watch for SIGTERM and SIGINT: %s", strerror(errno));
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

void Application::runWillTerminate()
{
    if (m_willTerminateDone)
        return;
    m_willTerminateDone = true;
    m_inWillTerminate = true;
    Q_EMIT willTerminate();
    m_inWillTerminate = false;
}

void Application::quit()
{
    // A quit asked for while the handlers run (a second signal during the last upload) is the
    // same quit: it ends the loop once they have returned.
    if (m_inWillTerminate)
        return;
    runWillTerminate();
    // Ends the event loop without asking the windows: QCoreApplication::quit() would give up when
    // one refuses to close. Every quit asked for afterwards asks again, so nothing can leave the
    // program half-ended.
    QCoreApplication::exit(0);
}
