#include "BuildSettings.h"
#include "app/Application.h"
#include "platform/Clock.h"
#include "platform/PlatformServices.h"
#include "platform/linux/CanberraSoundPlayer.h"
#include "platform/linux/DesktopSystemSettingsOpener.h"
#include "platform/linux/LibsecretSecretStore.h"
#include "platform/linux/MessageBoxAlertPresenter.h"
#include "platform/linux/QtScreenGeometry.h"
#include "platform/linux/X11AccessibilityTrust.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // Global keys, key synthesis and the active window are X11's; on Wayland run through XWayland.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication qtApp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Talvori"));
    QApplication::setApplicationVersion(QString::fromLatin1(BuildSettings::shortVersion));
    QApplication::setDesktopFileName(QString::fromLatin1(BuildSettings::applicationId));

    CanberraSoundPlayer soundPlayer;
    MessageBoxAlertPresenter alertPresenter;
    LibsecretSecretStore secretStore;
    X11AccessibilityTrust accessibilityTrust;
    DesktopSystemSettingsOpener systemSettingsOpener;
    QtScreenGeometry screenGeometry;

    PlatformServices platform;
    platform.clock = &Clock::system();
    platform.soundPlayer = &soundPlayer;
    platform.alertPresenter = &alertPresenter;
    platform.secretStore = &secretStore;
    platform.accessibilityTrust = &accessibilityTrust;
    platform.systemSettingsOpener = &systemSettingsOpener;
    platform.screenGeometry = &screenGeometry;
    PlatformServices::install(platform);

    Application app(qtApp, PlatformServices::installed());
    if (!app.claimSingleInstance())
        return 0; // the running instance shows its main window
    app.start();
    return qtApp.exec();
}
