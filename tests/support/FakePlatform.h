#pragma once

#include "FakeAacFileWriter.h"
#include "FakeAccessibilityTrust.h"
#include "FakeActiveWindow.h"
#include "FakeAudioCapture.h"
#include "FakeClipboard.h"
#include "FakeFocusedTextReader.h"
#include "FakeHotKeyRegistry.h"
#include "FakeInputMethodKeys.h"
#include "FakeKeyEventMonitor.h"
#include "FakeKeySynthesizer.h"
#include "FakeKeyboardLayout.h"
#include "FakeMicrophoneAccess.h"
#include "FakeScreenGeometry.h"
#include "FakeSecretStore.h"
#include "FakeSystemTrayWatcher.h"
#include "ManualClock.h"
#include "RecordingAlertPresenter.h"
#include "RecordingSoundPlayer.h"
#include "RecordingSystemSettingsOpener.h"
#include "RecordingUrlOpener.h"
#include "platform/PlatformServices.h"

// Every platform object of the program as a fake, for tests that build the whole application:
// nothing here records, types or talks to the desktop. One screen of 1280 × 800.
struct FakePlatform {
    FakePlatform();

    // The services struct over the fakes below; the wizard's microphone test gets a fake capture.
    PlatformServices services();

    // A start signed in (the keyring holds a token) with setup complete, so the application opens
    // no window of its own; the service is a local port where nothing listens.
    void prepareSignedInStart();

    ManualClock clock;
    FakeAccessibilityTrust trust;
    FakeScreenGeometry screens;
    RecordingSoundPlayer sounds;
    RecordingAlertPresenter alerts;
    RecordingSystemSettingsOpener settingsOpener;
    RecordingUrlOpener urlOpener;
    FakeAudioCapture capture;
    FakeAacFileWriter writer;
    FakeMicrophoneAccess microphone;
    FakeClipboard clipboard;
    FakeKeySynthesizer synthesizer;
    FakeKeyEventMonitor keyMonitor;
    FakeHotKeyRegistry hotKeyRegistry;
    FakeInputMethodKeys inputMethodKeys;
    FakeKeyboardLayout keyboardLayout; // US names unless a test names keys
    FakeActiveWindow activeWindow;
    FakeFocusedTextReader focusedText;
    FakeSecretStore secrets;
    FakeSystemTrayWatcher trayWatcher;
};
