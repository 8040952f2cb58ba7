#pragma once

#include <functional>
#include <memory>

class AccessibilityTrust;
class AudioCapture;
class AuthStore;
class Clock;
class HotkeyManager;
class KeyEventMonitor;
class MicrophoneAccess;
class Settings;
class ShortcutClashes;
class SystemSettingsOpener;

// What the setup wizard works with: the application's preferences, shortcut manager, key source
// and account, and the platform parts it asks about permissions. The application fills it once;
// tests fill it with fakes.
struct WizardContext {
    Settings& settings;
    // Held off by the shortcut test while it listens for the transcribe key.
    HotkeyManager& hotkeyManager;
    // The defaults clear of the input method's keys, and what a shortcut takes.
    ShortcutClashes& shortcutClashes;
    // The program's one key source (it sees the program's own windows too).
    KeyEventMonitor& keyEventMonitor;
    AccessibilityTrust& accessibilityTrust;
    MicrophoneAccess& microphoneAccess;
    SystemSettingsOpener& systemSettingsOpener;
    Clock& clock;
    AuthStore& authStore;
    // Makes the microphone test's own capture, apart from the recorder's; unset: no meter.
    std::function<std::unique_ptr<AudioCapture>()> makeLevelMonitorCapture;
};
