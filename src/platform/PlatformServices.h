#pragma once

#include <functional>
#include <memory>

class AacFileWriter;
class AccessibilityTrust;
class ActiveWindow;
class AlertPresenter;
class AudioCapture;
class Clipboard;
class Clock;
class FocusedTextReader;
class HotKeyRegistry;
class InputMethodKeys;
class KeyEventMonitor;
class KeySynthesizer;
class KeyboardLayout;
class MicrophoneAccess;
class ScreenGeometry;
class SecretStore;
class SoundPlayer;
class SystemSettingsOpener;
class SystemTrayWatcher;
class UrlOpener;

// The concrete platform objects of the process, built by main() (fakes in the tests) and handed
// to the application, which passes each to the objects that use it.
struct PlatformServices {
    Clock& clock;
    SoundPlayer& soundPlayer;
    AlertPresenter& alertPresenter;
    SecretStore& secretStore;
    AccessibilityTrust& accessibilityTrust;
    SystemSettingsOpener& systemSettingsOpener;
    UrlOpener& urlOpener;
    ScreenGeometry& screenGeometry;
    FocusedTextReader& focusedTextReader;
    AudioCapture& audioCapture;
    AacFileWriter& aacFileWriter;
    MicrophoneAccess& microphoneAccess;
    Clipboard& clipboard;
    KeySynthesizer& keySynthesizer;
    KeyEventMonitor& keyEventMonitor;
    HotKeyRegistry& hotKeyRegistry;
    // The input method's own keys, which the default shortcuts keep clear of.
    InputMethodKeys& inputMethodKeys;
    // What the keys type in the user's layout: shortcuts are named by it.
    KeyboardLayout& keyboardLayout;
    ActiveWindow& activeWindow;
    SystemTrayWatcher& systemTrayWatcher;
    // A capture of its own for the setup wizard's microphone test, apart from the recorder's.
    std::function<std::unique_ptr<AudioCapture>()> makeLevelMonitorCapture;
};
