/*
 * Sets up one primary screen, gathers the fakes into a PlatformServices, and prepares the keyring,
 * defaults and environment for a signed-in start.
 */
#include "FakePlatform.h"

#include "foundation/Settings.h"
#include "platform/UserDefaults.h"

FakePlatform::FakePlatform()
{
    // One screen, given two equal 1280 × 800 rectangles, at index 0 so that it is also the
    // primary.
    screens.screenList = {{QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 800)}};
    screens.primary = 0;
}

PlatformServices FakePlatform::services()
{
    // Each call of the level-monitor factory makes a new FakeAudioCapture, apart from the shared
    // `capture` fake.
    return PlatformServices{
        .clock = clock,
        .soundPlayer = sounds,
        .alertPresenter = alerts,
        .secretStore = secrets,
        .accessibilityTrust = trust,
        .systemSettingsOpener = settingsOpener,
        .urlOpener = urlOpener,
        .screenGeometry = screens,
        .focusedTextReader = focusedText,
        .audioCapture = capture,
        .aacFileWriter = writer,
        .microphoneAccess = microphone,
        .clipboard = clipboard,
        .keySynthesizer = synthesizer,
        .keyEventMonitor = keyMonitor,
        .hotKeyRegistry = hotKeyRegistry,
        .inputMethodKeys = inputMethodKeys,
        .keyboardLayout = keyboardLayout,
        .activeWindow = activeWindow,
        .systemTrayWatcher = trayWatcher,
        .makeLevelMonitorCapture = [] { return std::make_unique<FakeAudioCapture>(); },
    };
}

void FakePlatform::prepareSignedInStart()
{
    // A token under the jwt account of this service makes the start signed in.
    secrets.items.insert({QStringLiteral("com.kova.app"), QStringLiteral("jwt")}, QStringLiteral("tok"));
    UserDefaults defaults(UserDefaults::defaultFilePath());
    defaults.setValue(Settings::hasCompletedSetupKey, true);
    defaults.sync();
    // Port 9 on loopback, where nothing listens, so the service's requests find no server.
    qputenv("TALVORI_API_URL", "http://127.0.0.1:9");
}
