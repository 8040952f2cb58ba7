/*
 * Holds the process's platform objects in one function-local static. install() replaces it whole,
 * and installed() or the require accessors read it back; each require accessor ends the process
 * when its object is absent.
 */
#include "platform/PlatformServices.h"

#include <QtGlobal>

namespace {
PlatformServices& storage()
{
    // A function-local static is built on its first call, which avoids depending on the order in
    // which other files' statics are initialised.
    static PlatformServices services;
    return services;
}

template <class T> T& require(T* object, const char* name)
{
    // qFatal does not return, so a missing object stops the process with its name instead of
    // handing back a null reference.
    if (!object)
        qFatal("Platform object missing: %s (PlatformServices::install was not called with it)", name);
    return *object;
}
} // namespace

void PlatformServices::install(const PlatformServices& services)
{
    // Overwrites everything held before with the contents of services in one assignment.
    storage() = services;
}

const PlatformServices& PlatformServices::installed()
{
    // Returns the stored set itself, so later install() calls are visible through this reference.
    return storage();
}

Clock& PlatformServices::requireClock()
{
    // Each require accessor reads its member from storage anew on every call, so it reflects the
    // latest install().
    return require(storage().clock, "Clock");
}

SoundPlayer& PlatformServices::requireSoundPlayer()
{
    return require(storage().soundPlayer, "SoundPlayer");
}

AlertPresenter& PlatformServices::requireAlertPresenter()
{
    return require(storage().alertPresenter, "AlertPresenter");
}

SecretStore& PlatformServices::requireSecretStore()
{
    return require(storage().secretStore, "SecretStore");
}

AccessibilityTrust& PlatformServices::requireAccessibilityTrust()
{
    return require(storage().accessibilityTrust, "AccessibilityTrust");
}

SystemSettingsOpener& PlatformServices::requireSystemSettingsOpener()
{
    return require(storage().systemSettingsOpener, "SystemSettingsOpener");
}

ScreenGeometry& PlatformServices::requireScreenGeometry()
{
    return require(storage().screenGeometry, "ScreenGeometry");
}

FocusedTextReader& PlatformServices::requireFocusedTextReader()
{
    return require(storage().focusedTextReader, "FocusedTextReader");
}

AudioCapture& PlatformServices::requireAudioCapture()
{
    return require(storage().audioCapture, "AudioCapture");
}

AacFileWriter& PlatformServices::requireAacFileWriter()
{
    return require(storage().aacFileWriter, "AacFileWriter");
}

MicrophoneAccess& PlatformServices::requireMicrophoneAccess()
{
    return require(storage().microphoneAccess, "MicrophoneAccess");
}

Clipboard& PlatformServices::requireClipboard()
{
    return require(storage().clipboard, "Clipboard");
}

KeySynthesizer& PlatformServices::requireKeySynthesizer()
{
    return require(storage().keySynthesizer, "KeySynthesizer");
}

KeyEventMonitor& PlatformServices::requireKeyEventMonitor()
{
    return require(storage().keyEventMonitor, "KeyEventMonitor");
}

HotKeyRegistry& PlatformServices::requireHotKeyRegistry()
{
    return require(storage().hotKeyRegistry, "HotKeyRegistry");
}

ActiveWindow& PlatformServices::requireActiveWindow()
{
    return require(storage().activeWindow, "ActiveWindow");
}
