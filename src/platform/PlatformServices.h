#pragma once

class AacFileWriter;
class AccessibilityTrust;
class ActiveWindow;
class AlertPresenter;
class AudioCapture;
class Clipboard;
class Clock;
class FocusedTextReader;
class HotKeyRegistry;
class KeyEventMonitor;
class KeySynthesizer;
class MicrophoneAccess;
class ScreenGeometry;
class SecretStore;
class SoundPlayer;
class SystemSettingsOpener;

// The concrete platform objects of the process. main() (and the e2e build) creates them and
// installs them once, before any process-wide singleton is used; the singletons take theirs from
// here when they are first built. Tests build their own instances with fakes instead.
struct PlatformServices {
    Clock* clock = nullptr;
    SoundPlayer* soundPlayer = nullptr;
    AlertPresenter* alertPresenter = nullptr;
    SecretStore* secretStore = nullptr;
    AccessibilityTrust* accessibilityTrust = nullptr;
    SystemSettingsOpener* systemSettingsOpener = nullptr;
    ScreenGeometry* screenGeometry = nullptr;
    FocusedTextReader* focusedTextReader = nullptr;
    AudioCapture* audioCapture = nullptr;
    AacFileWriter* aacFileWriter = nullptr;
    MicrophoneAccess* microphoneAccess = nullptr;
    Clipboard* clipboard = nullptr;
    KeySynthesizer* keySynthesizer = nullptr;
    KeyEventMonitor* keyEventMonitor = nullptr;
    HotKeyRegistry* hotKeyRegistry = nullptr;
    ActiveWindow* activeWindow = nullptr;

    static void install(const PlatformServices& services);
    static const PlatformServices& installed();

    // The installed object; a missing one is a programming error and ends the process.
    static Clock& requireClock();
    static SoundPlayer& requireSoundPlayer();
    static AlertPresenter& requireAlertPresenter();
    static SecretStore& requireSecretStore();
    static AccessibilityTrust& requireAccessibilityTrust();
    static SystemSettingsOpener& requireSystemSettingsOpener();
    static ScreenGeometry& requireScreenGeometry();
    static FocusedTextReader& requireFocusedTextReader();
    static AudioCapture& requireAudioCapture();
    static AacFileWriter& requireAacFileWriter();
    static MicrophoneAccess& requireMicrophoneAccess();
    static Clipboard& requireClipboard();
    static KeySynthesizer& requireKeySynthesizer();
    static KeyEventMonitor& requireKeyEventMonitor();
    static HotKeyRegistry& requireHotKeyRegistry();
    static ActiveWindow& requireActiveWindow();
};
