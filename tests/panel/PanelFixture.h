/*
 * Builds the real panel objects a view test needs over fake platform parts, and destroys them
 * again. buildFixture creates everything in dependency order: each real object takes references to
 * the fakes and to the objects built before it. tearDownFixture resets them in the opposite order,
 * so no object outlives what it refers to. All members are unique_ptrs, so the pair can run once
 * per test with a fresh set each time. The screen is set up as one 1280 x 800 screen whose
 * available area starts below a 30 px top bar, with the pointer at its centre.
 */
#pragma once

#include "FakeAacFileWriter.h"
#include "FakeAccessibilityTrust.h"
#include "FakeActiveWindow.h"
#include "FakeAudioCapture.h"
#include "FakeClipboard.h"
#include "FakeKeySynthesizer.h"
#include "FakeMicrophoneAccess.h"
#include "FakeScreenGeometry.h"
#include "FakeSecretStore.h"
#include "ManualClock.h"
#include "foundation/AppState.h"
#include "foundation/AudioRecorder.h"
#include "foundation/Settings.h"
#include "foundation/TextInserter.h"
#include "foundation/TranscriptionHistory.h"
#include "panel/FloatingWindowManager.h"
#include "platform/UserDefaults.h"
#include "service/AuthStore.h"

#include <QTemporaryDir>
#include <memory>

// Real state, settings, history, recorder, text inserter, panel manager and account store over fake
// platform parts, for the panel's view tests. Each test builds it in init() and tears it down in cleanup().
class PanelFixture {
protected:
    void buildFixture()
    {
        // A new temporary directory per build holds the defaults file, so settings and history
        // written by one test never reach the next.
        dir = std::make_unique<QTemporaryDir>();
        clock = std::make_unique<ManualClock>();
        // Settings, history and the account store below all read and write this one UserDefaults.
        defaults = std::make_unique<UserDefaults>(dir->filePath(QStringLiteral("defaults.json")));
        settings = std::make_unique<Settings>(*defaults);
        // History takes the shared ManualClock, so its timestamps move only when a test advances
        // the clock.
        history = std::make_unique<TranscriptionHistory>(*defaults, *clock);
        // The state takes no dependencies and is not given to the manager here; tests pass it to
        // each show call.
        state = std::make_unique<AppState>();
        capture = std::make_unique<FakeAudioCapture>();
        writer = std::make_unique<FakeAacFileWriter>();
        microphone = std::make_unique<FakeMicrophoneAccess>();
        // The recorder runs on the fake capture, writer and microphone and on the shared clock, so
        // its timing follows clock->advance.
        recorder = std::make_unique<AudioRecorder>(*capture, *writer, *microphone, *clock);
        clipboard = std::make_unique<FakeClipboard>();
        keys = std::make_unique<FakeKeySynthesizer>();
        insertTrust = std::make_unique<FakeAccessibilityTrust>();
        // The inserter uses insertTrust, not any trust the state knows, and the same clock for its
        // pause before pasting.
        inserter = std::make_unique<TextInserter>(*clipboard, *keys, *insertTrust, *clock);
        screens = std::make_unique<FakeScreenGeometry>();
        // The first rect is the whole screen and the second is the available area: y 30, height
        // 770.
        screens->screenList = {{QRect(0, 0, 1280, 800), QRect(0, 30, 1280, 770)}};
        screens->primary = 0;
        screens->cursor = QPoint(640, 400);
        activeWindow = std::make_unique<FakeActiveWindow>();
        // The manager holds references to all seven arguments, so it must be reset before any of
        // them.
        manager = std::make_unique<FloatingWindowManager>(*clock, *screens, *activeWindow, *history,
                                                          *settings, *recorder, *inserter);
        secrets = std::make_unique<FakeSecretStore>();
        auth = std::make_unique<AuthStore>(*secrets, *defaults, QStringLiteral("com.kova.app"));
    }

    // In reverse order of building: everything goes before what it refers to.
    void tearDownFixture()
    {
        // The account store is built last and goes first, because it refers to the secret store
        // and to the defaults.
        auth.reset();
        secrets.reset();
        manager.reset();
        activeWindow.reset();
        screens.reset();
        inserter.reset();
        insertTrust.reset();
        keys.reset();
        clipboard.reset();
        recorder.reset();
        microphone.reset();
        writer.reset();
        capture.reset();
        state.reset();
        history.reset();
        settings.reset();
        defaults.reset();
        clock.reset();
        // The directory goes last, so the defaults file stays on disk until UserDefaults is gone.
        dir.reset();
    }

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<ManualClock> clock;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<TranscriptionHistory> history;
    std::unique_ptr<AppState> state;
    std::unique_ptr<FakeAudioCapture> capture;
    std::unique_ptr<FakeAacFileWriter> writer;
    std::unique_ptr<FakeMicrophoneAccess> microphone;
    std::unique_ptr<AudioRecorder> recorder;
    std::unique_ptr<FakeClipboard> clipboard;
    std::unique_ptr<FakeKeySynthesizer> keys;
    // The inserter's own trust, so a test can refuse insertion without touching the state's.
    std::unique_ptr<FakeAccessibilityTrust> insertTrust;
    std::unique_ptr<TextInserter> inserter;
    std::unique_ptr<FakeScreenGeometry> screens;
    std::unique_ptr<FakeActiveWindow> activeWindow;
    std::unique_ptr<FloatingWindowManager> manager;
    std::unique_ptr<FakeSecretStore> secrets;
    std::unique_ptr<AuthStore> auth;
};
