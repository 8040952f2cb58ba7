#pragma once

class AccessibilityTrust;
class AlertPresenter;
class Clock;
class FocusedTextReader;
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
};
