#include "BuildSettings.h"
#include "app/Application.h"
#include "platform/AfterFirstWindow.h"
#include "platform/PlatformServices.h"
#include "platform/SystemClock.h"
#include "platform/linux/AtspiFocusedTextReader.h"
#include "platform/linux/CanberraSoundPlayer.h"
#include "platform/linux/DesktopInputMethodKeys.h"
#include "platform/linux/DesktopSystemSettingsOpener.h"
#include "platform/linux/DesktopUrlOpener.h"
#include "platform/linux/FfmpegAacFileWriter.h"
#include "platform/linux/FfmpegLibrary.h"
#include "platform/linux/FontconfigWarmUp.h"
#include "platform/linux/LibsecretSecretStore.h"
#include "platform/linux/MessageBoxAlertPresenter.h"
#include "platform/linux/QtAudioCapture.h"
#include "platform/linux/QtClipboard.h"
#include "platform/linux/QtMicrophoneAccess.h"
#include "platform/linux/QtScreenGeometry.h"
#include "platform/linux/X11AccessibilityTrust.h"
#include "platform/linux/X11ActiveWindow.h"
#include "platform/linux/X11HotKeyRegistry.h"
#include "platform/linux/X11KeyEventMonitor.h"
#include "platform/linux/X11KeySynthesizer.h"
#include "platform/linux/X11KeyboardLayout.h"
#include "platform/linux/X11Support.h"
#include "platform/linux/X11SyntheticKeys.h"
#include "platform/linux/X11SystemTrayWatcher.h"

#include <QApplication>

namespace {
// The X11 classes that open a connection of their own while the program starts.
constexpr int kPreparedDisplays = 9;
} // namespace

int main(int argc, char** argv)
{
    // Before anything else: fontconfig's start-up then runs beside Qt's and the application's.
    FontconfigWarmUp fontconfig;
    // The X connections of the classes below (and of the shortcuts they set up), opened meanwhile.
    X11::prepareDisplays(kPreparedDisplays);

    // Global keys, key synthesis and the active window are X11's; on Wayland run through XWayland.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication qtApp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Talvori"));
    QApplication::setApplicationVersion(QString::fromLatin1(BuildSettings::shortVersion));
    QApplication::setDesktopFileName(QString::fromLatin1(BuildSettings::applicationId));

    // Connecting to the sound server, the accessibility bus and the network manager waits until
    // the first window is on screen (Application::start lets it go).
    AfterFirstWindow::hold();

    SystemClock clock;
    CanberraSoundPlayer soundPlayer;
    MessageBoxAlertPresenter alertPresenter;
    LibsecretSecretStore secretStore;
    X11AccessibilityTrust accessibilityTrust;
    DesktopSystemSettingsOpener systemSettingsOpener;
    DesktopUrlOpener urlOpener;
    QtScreenGeometry screenGeometry;
    QtAudioCapture audioCapture;
    // Opened when the first recording needs it, not at the start.
    FfmpegLibrary ffmpeg;
    FfmpegAacFileWriter aacFileWriter(ffmpeg);
    QtMicrophoneAccess microphoneAccess;
    QtClipboard clipboard;
    // Our own synthesized chords are told apart from the user's keys through this.
    X11SyntheticKeys syntheticKeys(clock);
    X11KeySynthesizer keySynthesizer(&syntheticKeys);
    X11KeyEventMonitor keyEventMonitor(&syntheticKeys);
    X11HotKeyRegistry hotKeyRegistry;
    // fcitx5's or IBus's keys, read when the shortcuts are chosen or shown, not at the start.
    DesktopInputMethodKeys inputMethodKeys;
    X11KeyboardLayout keyboardLayout;
    X11ActiveWindow activeWindow;
    AtspiFocusedTextReader focusedTextReader;
    X11SystemTrayWatcher systemTrayWatcher;

    PlatformServices platform{
        .clock = clock,
        .soundPlayer = soundPlayer,
        .alertPresenter = alertPresenter,
        .secretStore = secretStore,
        .accessibilityTrust = accessibilityTrust,
        .systemSettingsOpener = systemSettingsOpener,
        .urlOpener = urlOpener,
        .screenGeometry = screenGeometry,
        .focusedTextReader = focusedTextReader,
        .audioCapture = audioCapture,
        .aacFileWriter = aacFileWriter,
        .microphoneAccess = microphoneAccess,
        .clipboard = clipboard,
        .keySynthesizer = keySynthesizer,
        .keyEventMonitor = keyEventMonitor,
        .hotKeyRegistry = hotKeyRegistry,
        .inputMethodKeys = inputMethodKeys,
        .keyboardLayout = keyboardLayout,
        .activeWindow = activeWindow,
        .systemTrayWatcher = systemTrayWatcher,
        .makeLevelMonitorCapture = [] { return std::make_unique<QtAudioCapture>(); },
    };

    Application app(qtApp, platform);
    if (!app.claimSingleInstance()) {
        fontconfig.finish();
        X11::closePreparedDisplays();
        return 0; // the running instance shows its main window
    }
    app.start();
    const int exitCode = qtApp.exec();
    fontconfig.finish();
    X11::closePreparedDisplays();
    return exitCode;
}
