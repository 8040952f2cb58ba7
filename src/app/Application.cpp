#include "app/Application.h"

#include "BuildSettings.h"
#include "app/AccessibilityAlertPresenter.h"
#include "app/AccountSession.h"
#include "app/AccountSignInGate.h"
#include "app/DictationFlow.h"
#include "app/FileNotices.h"
#include "app/InputMethodKeysNotice.h"
#include "app/LoginWindowController.h"
#include "app/MainWindowController.h"
#include "app/MenuBarExtra.h"
#include "app/QuitPath.h"
#include "app/QuitSignalWatcher.h"
#include "app/ShortcutRouter.h"
#include "app/SingleInstance.h"
#include "app/StartupRelease.h"
#include "app/TakenShortcutsNotice.h"
#include "app/TrayStandIn.h"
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
#include "service/WebHandoff.h"
#include "wizard/SetupWizardView.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

// The preferences, the account, the service client and the stores every part shares.
struct Application::Stores {
    UserDefaults& defaults;
    ServiceConnection& connection;
    AuthStore& authStore;
    KovaAPI& api;
    WebHandoff& webHandoff;
    Settings& settings;
    SettingsSync& settingsSync;
    TranscriptionHistory& history;
    AccessibilityAlertPresenter& accessibilityAlert;
    MemorySyncManager& memorySync;
};

// The windows' controllers, and the conversations the chat window shows.
struct Application::Windows {
    LoginWindowController& loginWindows;
    MainWindowController& mainWindows;
    ChatSessionsStore& chatStore;
    ChatWindowController& chatWindows;
};

// The dictation state and the shortcuts: the main window shows both.
struct Application::Shortcuts {
    AppState& state;
    HotkeyManager& hotkeys;
    ShortcutClashes& shortcutClashes;
};

// The dictation's parts the later stages hand on.
struct Application::Dictation {
    AudioRecorder& recorder;
    FloatingWindowManager& panel;
    DictationFlow& flow;
    VocabularyLearning& learning;
};

Application::Application(QApplication& app, PlatformServices& platform, QObject* parent)
    : QObject(parent), m_app(app), m_platform(platform), m_quitPath(std::make_unique<QuitPath>()),
      m_startupRelease(std::make_unique<StartupRelease>(app)),
      m_singleInstance(std::make_unique<SingleInstance>())
{
    connect(m_quitPath.get(), &QuitPath::willTerminate, this, &Application::willTerminate);
    connect(m_singleInstance.get(), &SingleInstance::mainWindowRequested, this, &Application::reopen);
}

Application::~Application()
{
    m_startupRelease.reset(); // what is still held runs
    endPendingWork();
    m_quitSignals.reset();    // SIGTERM and SIGINT end the process at once again
    m_singleInstance.reset(); // removes the socket file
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
    return m_singleInstance->claim();
}

void Application::quit()
{
    m_quitPath->quit();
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
    m_startupRelease->watch();
    // SIGTERM and SIGINT are watched before anything is built: the first window shows while the
    // rest is built, and a signal that comes then is the same quit, run once the event loop runs
    // (nothing below runs one).
    m_quitSignals = std::make_unique<QuitSignalWatcher>();
    connect(m_quitSignals.get(), &QuitSignalWatcher::quitRequested, this, &Application::quit);
    applyLightAppearance(m_app);
    m_app.setQuitOnLastWindowClosed(false);

    // The order is the order of building, and the reverse of freeing.
    const Stores stores = buildStores();
    const Windows windows = buildWindows(stores);
    const Shortcuts shortcuts = buildStateAndShortcuts(stores);
    buildMainView(stores, windows, shortcuts);
    // The first window is asked for before the dictation's parts are built: the window system maps
    // it while they are (the microphone's first look reaches the sound server, among others).
    buildTray(windows, shortcuts);
    const Dictation dictation = buildDictation(stores, windows, shortcuts);
    AccountSession& session = buildAccount(stores, windows, shortcuts, dictation);
    buildWizard(stores, windows, shortcuts);
    buildInputMethodNotice(stores, windows, shortcuts);
    connectQuitWork(stores, windows);
    tellAboutSetAsideFiles(stores, windows, shortcuts, dictation);
    buildTrayPopup(stores, windows, shortcuts, dictation, session);
    connectQuit();
}

Application::Stores Application::buildStores()
{
    PlatformServices& p = m_platform;
    auto& defaults = make<UserDefaults>(UserDefaults::defaultFilePath());
    auto& connection = make<ServiceConnection>(p.clock, ServiceConnection::configuredApiURL(),
                                               ServiceConnection::configuredWebURL(),
                                               QString::fromLatin1(BuildSettings::shortVersion));
    m_connection = &connection;
    // The account lives in the platform's keychain; the token is read once and kept in memory.
    auto& authStore =
        makeShared<AuthStore>(p.secretStore, defaults, QString::fromLatin1(BuildSettings::applicationId));
    m_authStore = &authStore;
    auto& upgrades =
        make<ClientUpdatePresenter>(p.alertPresenter, p.urlOpener, p.clock, authStore, connection);
    connect(&upgrades, &ClientUpdatePresenter::quitRequested, this, &Application::quit);
    // The service client, handed to every class that calls the service.
    auto& api = make<KovaAPI>(authStore, connection, upgrades);
    // Pages of the web site, opened signed in with the desktop account.
    auto& webHandoff = make<WebHandoff>(api, authStore, p.urlOpener);
    auto& settings = makeShared<Settings>(defaults, nullptr, &p.keyboardLayout);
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
    return {
        .defaults = defaults,
        .connection = connection,
        .authStore = authStore,
        .api = api,
        .webHandoff = webHandoff,
        .settings = settings,
        .settingsSync = settingsSync,
        .history = history,
        .accessibilityAlert = accessibilityAlert,
        .memorySync = memorySync,
    };
}

Application::Windows Application::buildWindows(const Stores& stores)
{
    PlatformServices& p = m_platform;
    auto& api = stores.api;
    auto& authStore = stores.authStore;
    auto& settings = stores.settings;
    auto& history = stores.history;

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
    return {
        .loginWindows = loginWindows,
        .mainWindows = mainWindows,
        .chatStore = chatStore,
        .chatWindows = chatWindows,
    };
}

Application::Shortcuts Application::buildStateAndShortcuts(const Stores& stores)
{
    PlatformServices& p = m_platform;
    auto& settings = stores.settings;

    auto& state = make<AppState>();
    m_appState = &state;
    auto& hotkeys = make<HotkeyManager>(settings, p.keyEventMonitor, p.hotKeyRegistry, p.clock);
    // What a shortcut takes from the input method or from another program.
    auto& shortcutClashes = make<ShortcutClashes>(p.inputMethodKeys, hotkeys, &p.keyboardLayout);
    // On another layout the input method's keys are other keys: read anew before the views (built
    // later, so told later) check the shortcuts again.
    connect(&settings, &Settings::shortcutNamesChanged, this,
            [&shortcutClashes] { shortcutClashes.reload(); });
    return {.state = state, .hotkeys = hotkeys, .shortcutClashes = shortcutClashes};
}

void Application::buildMainView(const Stores& stores, const Windows& windows, const Shortcuts& shortcuts)
{
    PlatformServices& p = m_platform;
    auto& settings = stores.settings;
    auto& authStore = stores.authStore;
    auto& api = stores.api;
    auto& urlOpener = p.urlOpener;
    auto& history = stores.history;
    auto& webHandoff = stores.webHandoff;
    auto& hotkeys = shortcuts.hotkeys;
    auto& shortcutClashes = shortcuts.shortcutClashes;
    auto& mainWindows = windows.mainWindows;

    // The main window's content, over the same preferences, shortcuts and key source as the flow.
    mainWindows.setMainViewFactory([this, &mainWindows,
                                    context = DashboardContext{
                                        .settings = settings,
                                        .settingsSync = stores.settingsSync,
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
}

void Application::buildTray(const Windows& windows, const Shortcuts& shortcuts)
{
    PlatformServices& p = m_platform;
    auto& state = shortcuts.state;
    auto& mainWindows = windows.mainWindows;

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
    // Where there is no tray, the main window with the Quit command stands in for the tray item.
    make<TrayStandIn>(menuBarExtra, mainWindows, m_quitAction).show();
}

Application::Dictation Application::buildDictation(const Stores& stores, const Windows& windows,
                                                   const Shortcuts& shortcuts)
{
    PlatformServices& p = m_platform;
    auto& connection = stores.connection;
    auto& authStore = stores.authStore;
    auto& api = stores.api;
    auto& settings = stores.settings;
    auto& history = stores.history;
    auto& accessibilityAlert = stores.accessibilityAlert;
    auto& memorySync = stores.memorySync;
    auto& loginWindows = windows.loginWindows;
    auto& chatWindows = windows.chatWindows;
    auto& state = shortcuts.state;
    auto& hotkeys = shortcuts.hotkeys;

    // The dictation's collaborators and the flow, in this order.
    auto& aiService = make<AIService>(api);
    auto& recorder = make<AudioRecorder>(p.audioCapture, p.aacFileWriter, p.microphoneAccess, p.clock);
    auto& enhancementService = make<EnhancementService>(settings, api);
    auto& qwenASRService = make<QwenASRService>(settings, api);
    auto& textInserter = make<TextInserter>(p.clipboard, p.keySynthesizer, p.accessibilityTrust,
                                            p.focusedTextReader, p.activeWindow, p.clock);
    auto& panel = makeShared<FloatingWindowManager>(p.clock, p.screenGeometry, p.activeWindow, history,
                                                    settings, recorder, textInserter);
    // The no-microphone card offers the desktop's sound input settings.
    connect(&panel, &FloatingWindowManager::soundSettingsRequested, this,
            [&opener = p.systemSettingsOpener] { opener.open(SystemSettingsOpener::Pane::soundInput); });
    panel.setCanOpenSoundSettings([&opener = p.systemSettingsOpener] {
        return opener.canOpen(SystemSettingsOpener::Pane::soundInput);
    });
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
    return {.recorder = recorder, .panel = panel, .flow = flow, .learning = learning};
}

AccountSession& Application::buildAccount(const Stores& stores, const Windows& windows,
                                          const Shortcuts& shortcuts, const Dictation& dictation)
{
    PlatformServices& p = m_platform;
    auto& authStore = stores.authStore;
    auto& settings = stores.settings;
    auto& settingsSync = stores.settingsSync;
    auto& memorySync = stores.memorySync;
    auto& loginWindows = windows.loginWindows;
    auto& mainWindows = windows.mainWindows;
    auto& chatStore = windows.chatStore;
    auto& state = shortcuts.state;
    auto& flow = dictation.flow;
    auto& learning = dictation.learning;

    // The account's life beside the flow: start-up, sign-in, logout and forced logout.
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
    return session;
}

void Application::buildWizard(const Stores& stores, const Windows& windows, const Shortcuts& shortcuts)
{
    PlatformServices& p = m_platform;
    auto& authStore = stores.authStore;
    auto& settings = stores.settings;
    auto& mainWindows = windows.mainWindows;
    auto& chatWindows = windows.chatWindows;
    auto& state = shortcuts.state;
    auto& hotkeys = shortcuts.hotkeys;
    auto& shortcutClashes = shortcuts.shortcutClashes;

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
}

void Application::buildInputMethodNotice(const Stores& stores, const Windows& windows,
                                         const Shortcuts& shortcuts)
{
    PlatformServices& p = m_platform;
    auto& defaults = stores.defaults;
    auto& settings = stores.settings;
    auto& mainWindows = windows.mainWindows;
    auto& shortcutClashes = shortcuts.shortcutClashes;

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

    // Shortcuts another program holds are told once each, after the first window (when the hot
    // keys are registered) or when one is refused later.
    auto& takenNotice = make<TakenShortcutsNotice>(settings, shortcuts.hotkeys, p.alertPresenter);
    connect(&takenNotice, &TakenShortcutsNotice::shortcutSettingsRequested, this, [&mainWindows] {
        mainWindows.show();
        if (auto* view = mainWindows.window() ? mainWindows.window()->findChild<MainView*>() : nullptr)
            view->selectPage(DashboardPage::settings);
    });
    AfterFirstWindow::run(&takenNotice, [&takenNotice] { takenNotice.check(); });
}

void Application::connectQuitWork(const Stores& stores, const Windows& windows)
{
    auto& settingsSync = stores.settingsSync;
    auto& memorySync = stores.memorySync;
    auto& chatStore = windows.chatStore;
    auto& chatWindows = windows.chatWindows;

    // A preference change the service has not confirmed is sent at quit, beside the last
    // vocabulary upload, which runs while the schedule is started; the quit waits for both.
    connect(this, &Application::willTerminate, &settingsSync, &SettingsSync::beginQuitPush);
    connect(this, &Application::willTerminate, &memorySync, &MemorySyncManager::onWillTerminate);
    // A reply still streaming ends and is saved, then the conversation file's last change
    // reaches the disk before the program ends.
    connect(this, &Application::willTerminate, &chatWindows, &ChatWindowController::onWillTerminate);
    connect(this, &Application::willTerminate, &chatStore, &ChatSessionsStore::flush);
    connect(this, &Application::willTerminate, &settingsSync, &SettingsSync::finishQuitPush);
}

void Application::tellAboutSetAsideFiles(const Stores& stores, const Windows& windows,
                                         const Shortcuts& shortcuts, const Dictation& dictation)
{
    auto& defaults = stores.defaults;
    auto& settings = stores.settings;
    auto& history = stores.history;
    auto& memorySync = stores.memorySync;
    auto& chatStore = windows.chatStore;
    auto& state = shortcuts.state;
    auto& panel = dictation.panel;

    // A file of the user's that could not be read (and was set aside) or saved is told in the
    // notice of the panel and the tray item.
    auto& fileNotices = make<FileNotices>(FileNotices::Collaborators{
        .state = state,
        .settings = settings,
        .panel = panel,
        .defaults = defaults,
        .memorySync = memorySync,
        .chatStore = chatStore,
        .history = history,
    });
    fileNotices.tellWhatWasSetAside();
}

void Application::buildTrayPopup(const Stores& stores, const Windows& windows, const Shortcuts& shortcuts,
                                 const Dictation& dictation, AccountSession& session)
{
    auto& state = shortcuts.state;
    auto& settings = stores.settings;
    auto& recorder = dictation.recorder;
    auto& panel = dictation.panel;
    auto& authStore = stores.authStore;
    auto& api = stores.api;
    auto& mainWindows = windows.mainWindows;
    auto& loginWindows = windows.loginWindows;
    auto& menuBarExtra = *m_menuBarExtra;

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
}

void Application::connectQuit()
{
    m_quitPath->watch(m_app);
}
