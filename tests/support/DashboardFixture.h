#pragma once

#include "FakeAccessibilityTrust.h"
#include "FakeClipboard.h"
#include "FakeHotKeyRegistry.h"
#include "FakeInputMethodKeys.h"
#include "FakeKeyEventMonitor.h"
#include "FakeSecretStore.h"
#include "ManualClock.h"
#include "RecordingAlertPresenter.h"
#include "RecordingSystemSettingsOpener.h"
#include "RecordingUrlOpener.h"
#include "Screenshots.h"
#include "dashboard/DashboardContext.h"
#include "foundation/HotkeyManager.h"
#include "foundation/Settings.h"
#include "foundation/ShortcutClashes.h"
#include "foundation/TranscriptionHistory.h"
#include "platform/UserDefaults.h"
#include "service/AuthStore.h"
#include "service/ClientUpdatePresenter.h"
#include "service/KovaAPI.h"
#include "service/ServiceConnection.h"
#include "service/SettingsSync.h"
#include "service/WebHandoff.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

// What the main window's pages work with, real where it runs here (preferences in a temporary
// folder, the account store, the shortcut manager, the history, the web hand-off) over fake
// platform parts. Build one per test; members are freed in reverse order.
struct DashboardFixture {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
    ManualClock clock;
    Settings settings{defaults};
    FakeSecretStore secrets;
    AuthStore auth{secrets, defaults, QStringLiteral("com.kova.app")};
    FakeAccessibilityTrust trust;
    RecordingSystemSettingsOpener systemSettings;
    RecordingUrlOpener urlOpener;
    FakeClipboard clipboard;
    TranscriptionHistory history{defaults, clock};
    FakeKeyEventMonitor keys;
    FakeHotKeyRegistry hotKeys;
    HotkeyManager hotkeyManager{settings, keys, hotKeys, clock};
    FakeInputMethodKeys inputMethod; // none unless a test sets one
    ShortcutClashes clashes{inputMethod, hotkeyManager};
    // The service client the pages get: the fixture's own, which reaches no service (its web host
    // is "https://web.example"), unless a test hands over one on the fake service.
    ServiceConnection connection{clock, QUrl(QStringLiteral("http://127.0.0.1:9")),
                                 QUrl(QStringLiteral("https://web.example")), QStringLiteral("1.0.0")};
    RecordingAlertPresenter upgradeAlerts;
    ClientUpdatePresenter upgrades{upgradeAlerts, urlOpener, clock, auth, connection};
    KovaAPI ownApi{auth, connection, upgrades};
    KovaAPI* api = &ownApi;
    // Opens web pages through the fixture's own client: signed out, the plain page.
    WebHandoff ownHandoff{ownApi, auth, urlOpener};
    WebHandoff* webHandoff = &ownHandoff;
    // Not asked for pushes: the fixture counts them instead.
    SettingsSync settingsSync{settings, clock, ownApi, auth};

    int pushes = 0; // push requests of the synchronised preferences

    DashboardFixture()
    {
        QObject::connect(&settings, &Settings::localChangeWantsPush, [this] { ++pushes; });
    }

    DashboardContext context()
    {
        return DashboardContext{
            .settings = settings,
            .settingsSync = settingsSync,
            .hotkeyManager = hotkeyManager,
            .shortcutClashes = clashes,
            .keyEventMonitor = keys,
            .authStore = auth,
            .api = *api,
            .accessibilityTrust = trust,
            .systemSettingsOpener = systemSettings,
            .urlOpener = urlOpener,
            .webHandoff = *webHandoff,
            .clock = clock,
            .clipboard = clipboard,
            .history = history,
        };
    }

    // Push requests and shortcut re-registrations are queued: let them run.
    static void flush()
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
};
