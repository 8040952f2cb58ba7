#pragma once

#include "FakeAacFileWriter.h"
#include "FakeAccessibilityTrust.h"
#include "FakeAudioCapture.h"
#include "FakeFocusedTextReader.h"
#include "FakeMicrophoneAccess.h"
#include "FakeSecretStore.h"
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

// Real state, settings, history, recorder, text inserter, panel manager and account store for the
// panel's tests, over the platform parts Platform holds (FakePanelPlatform for unit tests,
// X11PanelPlatform on a real X server): its clock, clipboard, keys, screens and active window. The
// microphone, the accessibility trust and the focused-field reader are always the test's. Each test builds it
// in init() and tears it down in cleanup().
template <class Platform> class PanelFixture {
protected:
    void buildFixture()
    {
        platform = std::make_unique<Platform>();
        clock = &platform->clock;
        clipboard = &platform->clipboard;
        keys = &platform->keys;
        screens = &platform->screens;
        activeWindow = &platform->activeWindow;
        dir = std::make_unique<QTemporaryDir>();
        defaults = std::make_unique<UserDefaults>(dir->filePath(QStringLiteral("defaults.json")));
        settings = std::make_unique<Settings>(*defaults);
        history = std::make_unique<TranscriptionHistory>(*defaults, *clock);
        state = std::make_unique<AppState>();
        capture = std::make_unique<FakeAudioCapture>();
        capture->streamFrom(*clock); // the recorder meters the samples as they arrive
        writer = std::make_unique<FakeAacFileWriter>();
        microphone = std::make_unique<FakeMicrophoneAccess>();
        recorder = std::make_unique<AudioRecorder>(*capture, *writer, *microphone, *clock);
        insertTrust = std::make_unique<FakeAccessibilityTrust>();
        focusedText = std::make_unique<FakeFocusedTextReader>();
        inserter = std::make_unique<TextInserter>(*clipboard, *keys, *insertTrust, *focusedText,
                                                  *activeWindow, *clock);
        manager = std::make_unique<FloatingWindowManager>(*clock, *screens, *activeWindow, *history,
                                                          *settings, *recorder, *inserter);
        secrets = std::make_unique<FakeSecretStore>();
        auth = std::make_unique<AuthStore>(*secrets, *defaults, QStringLiteral("com.kova.app"));
    }

    // In reverse order of building: everything goes before what it refers to.
    void tearDownFixture()
    {
        auth.reset();
        secrets.reset();
        manager.reset();
        inserter.reset();
        focusedText.reset();
        insertTrust.reset();
        recorder.reset();
        microphone.reset();
        writer.reset();
        capture.reset();
        state.reset();
        history.reset();
        settings.reset();
        defaults.reset();
        dir.reset();
        clock = nullptr;
        clipboard = nullptr;
        keys = nullptr;
        screens = nullptr;
        activeWindow = nullptr;
        platform.reset();
    }

    std::unique_ptr<Platform> platform;
    // The platform's parts, by their own types (a test of the fakes moves the clock, sets the
    // screens and reads the keys posted).
    decltype(Platform::clock)* clock = nullptr;
    decltype(Platform::clipboard)* clipboard = nullptr;
    decltype(Platform::keys)* keys = nullptr;
    decltype(Platform::screens)* screens = nullptr;
    decltype(Platform::activeWindow)* activeWindow = nullptr;

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<TranscriptionHistory> history;
    std::unique_ptr<AppState> state;
    std::unique_ptr<FakeAudioCapture> capture;
    std::unique_ptr<FakeAacFileWriter> writer;
    std::unique_ptr<FakeMicrophoneAccess> microphone;
    std::unique_ptr<AudioRecorder> recorder;
    // The inserter's own trust, so a test can refuse insertion without touching the state's.
    std::unique_ptr<FakeAccessibilityTrust> insertTrust;
    std::unique_ptr<FakeFocusedTextReader> focusedText; // nothing readable has the focus
    std::unique_ptr<TextInserter> inserter;
    std::unique_ptr<FloatingWindowManager> manager;
    std::unique_ptr<FakeSecretStore> secrets;
    std::unique_ptr<AuthStore> auth;
};
