#pragma once

#include "FakeAccessibilityTrust.h"
#include "FakeClipboard.h"
#include "FakeHotKeyRegistry.h"
#include "FakeKeyEventMonitor.h"
#include "FakeSecretStore.h"
#include "ManualClock.h"
#include "RecordingSystemSettingsOpener.h"
#include "RecordingUrlOpener.h"
#include "Screenshots.h"
#include "dashboard/DashboardContext.h"
#include "foundation/HotkeyManager.h"
#include "foundation/Settings.h"
#include "foundation/TranscriptionHistory.h"
#include "platform/UserDefaults.h"
#include "service/AuthStore.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

// What the main window's pages work with, real where it runs here (preferences in a temporary
// folder, the account store, the shortcut manager, the history) over fake platform parts, plus
// records of the actions the pages ask the application for. Build one per test; members are
// freed in reverse order.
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

    // What the pages asked for.
    int pushes = 0; // push requests of the synchronised preferences
    int refreshes = 0;
    QStringList webPages;
    int wizardShown = 0;
    int logOuts = 0;

    DashboardFixture()
    {
        settings.setPushRequester([this] { ++pushes; });
    }

    DashboardContext context()
    {
        return DashboardContext{
            .settings = settings,
            .hotkeyManager = hotkeyManager,
            .keyEventMonitor = keys,
            .authStore = auth,
            .accessibilityTrust = trust,
            .systemSettingsOpener = systemSettings,
            .urlOpener = urlOpener,
            .clock = clock,
            .clipboard = clipboard,
            .history = history,
            .refreshAccount = [this] { ++refreshes; },
            .openWebPage = [this](const QString& path) { webPages << path; },
            .showWizard = [this] { ++wizardShown; },
            .logOutToLogin = [this] { ++logOuts; },
        };
    }

    // Push requests and shortcut re-registrations are queued: let them run.
    static void flush()
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
};
