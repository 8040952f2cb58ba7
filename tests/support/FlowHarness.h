#pragma once

#include "FakeKovaService.h"
#include "FakePlatform.h"
#include "TaskOutcome.h"
#include "app/AccessibilityAlertPresenter.h"
#include "app/AccountSession.h"
#include "app/AccountSignInGate.h"
#include "app/DictationFlow.h"
#include "app/LoginWindowController.h"
#include "app/MainWindowController.h"
#include "app/ShortcutRouter.h"
#include "app/VocabularyLearning.h"
#include "chat/ChatSession.h"
#include "chat/ChatSessionsStore.h"
#include "chat/ChatWindowController.h"
#include "foundation/AppState.h"
#include "foundation/AudioRecorder.h"
#include "foundation/HotkeyManager.h"
#include "foundation/Settings.h"
#include "foundation/TextInserter.h"
#include "foundation/TranscriptionHistory.h"
#include "memory/MemorySyncManager.h"
#include "panel/FloatingWindowManager.h"
#include "platform/Installed.h"
#include "platform/UserDefaults.h"
#include "service/AIService.h"
#include "service/AuthStore.h"
#include "service/ClientUpdatePresenter.h"
#include "service/EnhancementService.h"
#include "service/KovaAPI.h"
#include "service/QwenASRService.h"
#include "service/ServiceConnection.h"
#include "service/SettingsSync.h"

#include "RecordingUrlOpener.h"

#include <QCoroTask>
#include <QDir>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

// The account record of a signed-in user with this id.
inline AuthStore::CachedUser signedInUser(const QString& id)
{
    AuthStore::CachedUser u;
    u.id = id;
    u.phone = QStringLiteral("13800138000");
    return u;
}

// A connection to the fake service, listening from now on.
inline std::unique_ptr<ServiceConnection> connectionTo(FakeKovaService& service, Clock& clock)
{
    if (!service.listen())
        qFatal("The fake service could not listen");
    return std::make_unique<ServiceConnection>(
        clock, service.baseUrl(), QUrl(QStringLiteral("https://web.example")), QStringLiteral("1.0.0"));
}

// The dictation flow of one AppState, built as the program builds it with the vocabulary learning, the
// shortcut routing and the account's life beside it, over real collaborators: the recorder, inserter and
// shortcut manager on fake platform parts, the service clients against the fake service on 127.0.0.1, and the
// account store on an in-memory keychain, installed as the program's shared objects. Time moves only when the
// harness or the test says.
struct FlowHarness : FakePlatform {
    QTemporaryDir dir;
    FakeKovaService service;

    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
    AuthStore auth{secrets, defaults, QStringLiteral("com.kova.app")};
    std::unique_ptr<ServiceConnection> connection = connectionTo(service, clock);
    RecordingUrlOpener urlOpener;
    ClientUpdatePresenter upgrades{alerts, urlOpener, clock, auth, *connection};
    KovaAPI api{auth, *connection, upgrades};
    Settings settings{defaults};
    SettingsSync settingsSync{settings, clock, api, auth};
    TranscriptionHistory history{defaults, clock};
    AccessibilityAlertPresenter accessibilityAlert{clock, alerts, settingsOpener};
    MainWindowController mainWindows{settings, screens};
    LoginWindowController loginWindow{screens};

    AIService aiService{api};
    AudioRecorder recorder{capture, writer, microphone, clock, dir.filePath(QStringLiteral("clips"))};
    EnhancementService enhancementService{settings, api};
    QwenASRService qwenASRService{settings, api};
    TextInserter inserter{clipboard, synthesizer, trust, focusedText, activeWindow, clock};
    HotkeyManager hotkeys{settings, keyMonitor, hotKeyRegistry, clock};
    // Built before the panel, which writes to it until it goes.
    AppState state;
    FloatingWindowManager panel{clock, screens, activeWindow, history, settings, recorder, inserter};
    MemorySyncManager memorySync{
        clock, api, auth,
        std::make_shared<MemoryStore>(dir.filePath(QStringLiteral("memory_unbound.json")), 2)};
    ChatSessionsStore chatStore{clock, api, dir.filePath(QStringLiteral("Kova"))};
    ChatWindowController chatWindows{chatStore, api, screens, sounds, clipboard, clock};
    Installed<AuthStore>::Scope authInstalled{auth};
    Installed<SettingsSync>::Scope settingsSyncInstalled{settingsSync};
    AccountSignInGate signInGate{auth, loginWindow};

    std::unique_ptr<DictationFlow> flow;
    std::unique_ptr<VocabularyLearning> learning;
    std::unique_ptr<ShortcutRouter> router;
    std::unique_ptr<AccountSession> session;

    // Signed in (unless told otherwise), trusted, setup complete, panel shown, preview and
    // enhancement off.
    explicit FlowHarness(bool signedIn = true)
    {
        QDir().mkpath(dir.filePath(QStringLiteral("clips")));
        service.installDefaultRoutes();
        // The account store learns from the keyring, in the background, whether anyone is signed in.
        if (!QTest::qWaitFor([this] { return !auth.isKeyringPending(); }))
            qFatal("The keyring did not answer");
        if (signedIn)
            auth.writeSecret(QStringLiteral("tok-1"), AuthStore::jwtAccount);
        settings.applyRemote([this] {
            settings.setEnhancementEnabled(false);
            settings.setPreviewBeforeInsert(false);
            settings.setShowFloatingWindow(true);
            settings.setTranslateTargetLanguage(QStringLiteral("en"));
        });
        settings.setHasCompletedSetup(true);
        // The focused window's copy: what it has selected lands on the clipboard.
        synthesizer.onPost = [this](KeySynthesizer::Chord chord) {
            if (chord == KeySynthesizer::Chord::copy && !selection.isNull())
                clipboard.setItems({FakeClipboard::textItem(selection)});
            if (chord == KeySynthesizer::Chord::paste)
                if (auto text = clipboard.text())
                    pasted << *text;
        };
    }

    // As the program's quit path does: tasks still asleep or waiting for a reply end while
    // everything they refer to is alive.
    ~FlowHarness()
    {
        clock.cancelSleeps();
        connection->close();
        session.reset();
        router.reset();
        learning.reset();
        flow.reset();
    }

    DictationFlow::Collaborators collaborators()
    {
        return {.state = state,
                .clock = clock,
                .accessibilityTrust = trust,
                .aiService = aiService,
                .settings = settings,
                .audioRecorder = recorder,
                .enhancementService = enhancementService,
                .qwenASRService = qwenASRService,
                .textInserter = inserter,
                .floatingWindowManager = panel,
                .memorySync = memorySync,
                .signInGate = signInGate,
                .serviceConnection = *connection,
                .history = history,
                .accessibilityAlert = accessibilityAlert,
                .soundPlayer = sounds,
                .microphoneAccess = microphone};
    }

    // The account's life beside the flow and the learning built before it.
    AccountSession::Collaborators sessionCollaborators()
    {
        return {.state = state,
                .authStore = auth,
                .settings = settings,
                .settingsSync = settingsSync,
                .memorySync = memorySync,
                .chatStore = chatStore,
                .mainWindowController = mainWindows,
                .loginWindowController = loginWindow,
                .alertPresenter = alerts,
                .flow = *flow,
                .learning = *learning};
    }

    // Builds the flow, the learning, the shortcut routing and the account's life in the program's
    // order, and lets nothing run yet. `shortcuts`: another shortcut manager than the harness's (over
    // other keys or another clock).
    void assemble(HotkeyManager* shortcuts = nullptr)
    {
        flow = std::make_unique<DictationFlow>(collaborators());
        learning = std::make_unique<VocabularyLearning>(*flow, focusedText, clock, memorySync);
        router =
            std::make_unique<ShortcutRouter>(shortcuts ? *shortcuts : hotkeys, *flow, chatWindows, inserter);
        session = std::make_unique<AccountSession>(sessionCollaborators());
    }

    // Assembles and lets the start-up task run.
    DictationFlow& build(HotkeyManager* shortcuts = nullptr)
    {
        assemble(shortcuts);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return *flow;
    }

    // Spins the event loop until done() holds; the manual clock moves only while the text
    // inserter waits out its pauses, so delayed hides keep their own schedule.
    bool settle(const std::function<bool()>& done, int timeoutMs = 10000)
    {
        return QTest::qWaitFor(
            [&] {
                if (done())
                    return true;
                if (inserter.isInFlight())
                    clock.advance(std::chrono::milliseconds(50));
                return false;
            },
            timeoutMs);
    }

    // Lets queued tasks and local replies run without waiting for anything in particular.
    void spin(int rounds = 20)
    {
        for (int i = 0; i < rounds; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(1);
        }
    }

    // Plays `bytes` of sound at `decibels` into a running recording: one meter reading.
    void speak(int bytes = 4000, float decibels = -20.0f)
    {
        capture.average = decibels;
        capture.peak = decibels;
        clock.advance(AudioRecorder::levelInterval);
        capture.deliver(QByteArray(bytes, '\x11'));
    }

    bool startRecording()
    {
        QCoro::waitFor(flow->startRecording());
        return state.isRecording();
    }

    // Starts, speaks and runs the stop as the stored processing task would, to its end.
    bool dictate(RecordingMode mode = RecordingMode::transcribe)
    {
        state.setRecordingMode(mode);
        if (!startRecording())
            return false;
        speak();
        stopAndWait();
        return true;
    }

    void stopAndWait()
    {
        const auto stop = start(flow->stopAndProcess());
        settle([&] { return stop->done; });
    }

    QStringList clipsOnDisk() const
    {
        return QDir(dir.filePath(QStringLiteral("clips"))).entryList(QDir::Files);
    }

    int requestCount(const QByteArray& path) const { return service.requests("POST", path).size(); }

    QString selection;  // what the focused window has selected (null: nothing)
    QStringList pasted; // what the focused window received through paste chords
};
