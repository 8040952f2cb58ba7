#pragma once

#include "FakeAccessibilityTrust.h"
#include "FakeAudioCapture.h"
#include "FakeHotKeyRegistry.h"
#include "FakeInputMethodKeys.h"
#include "FakeKeyEventMonitor.h"
#include "FakeMicrophoneAccess.h"
#include "FakeSecretStore.h"
#include "ManualClock.h"
#include "RecordingSystemSettingsOpener.h"
#include "Screenshots.h"
#include "foundation/AppState.h"
#include "foundation/HotkeyManager.h"
#include "foundation/RecordingMode.h"
#include "foundation/Settings.h"
#include "foundation/ShortcutClashes.h"
#include "platform/Installed.h"
#include "platform/UserDefaults.h"
#include "service/AuthStore.h"
#include "wizard/BlackPillButton.h"
#include "wizard/DeviceCheckStep.h"
#include "wizard/MicTestPage.h"
#include "wizard/SetupWizardView.h"
#include "wizard/WizardContext.h"
#include "wizard/WizardModel.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

// What the setup wizard works with: real preferences in a temporary folder, the account store, a
// real shortcut manager over fake keys and hot keys, the notification centre, and fake
// permissions, settings pages and microphone. The microphone test's capture is made by the wizard
// through the factory; `capture` points at the last one made (null once the wizard freed it).
struct WizardFixture {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
    ManualClock clock;
    Settings settings{defaults};
    FakeSecretStore secrets;
    AuthStore auth{secrets, defaults, QStringLiteral("com.kova.app")};
    FakeAccessibilityTrust trust;
    FakeMicrophoneAccess microphone;
    RecordingSystemSettingsOpener systemSettings;
    FakeKeyEventMonitor keys;
    FakeHotKeyRegistry hotKeys;
    HotkeyManager hotkeyManager{settings, keys, hotKeys, clock};
    FakeInputMethodKeys inputMethod; // none unless a test sets one
    ShortcutClashes clashes{inputMethod, hotkeyManager};
    AppState state;
    // The wizard show() made or walkTo() walked last, which receives the program's reports.
    QPointer<SetupWizardView> shown;
    QPointer<FakeAudioCapture> capture;
    int capturesMade = 0;
    int completions = 0;

    WizardFixture() { flush(); }

    WizardContext context()
    {
        return WizardContext{
            .settings = settings,
            .hotkeyManager = hotkeyManager,
            .shortcutClashes = clashes,
            .keyEventMonitor = keys,
            .accessibilityTrust = trust,
            .microphoneAccess = microphone,
            .systemSettingsOpener = systemSettings,
            .clock = clock,
            .authStore = auth,
            .makeLevelMonitorCapture =
                [this] {
                    auto made = std::make_unique<FakeAudioCapture>();
                    capture = made.get();
                    ++capturesMade;
                    return made;
                },
        };
    }

    // A wizard over this fixture, shown and active (the shortcut test counts keys only while the
    // program is in front). `withState` false: no dictation state was handed over.
    std::unique_ptr<SetupWizardView> show(bool withState = true)
    {
        auto view = std::make_unique<SetupWizardView>(withState ? &state : nullptr, context());
        QObject::connect(view.get(), &SetupWizardView::setupDidComplete, view.get(),
                         [this] { ++completions; });
        shown = view.get();
        view->show();
        view->activateWindow();
        if (!QTest::qWaitForWindowActive(view.get()))
            qWarning("The wizard did not become the active window");
        flush();
        return view;
    }

    // Queued work (shortcut re-registration, focus requests, deferred deletes) runs.
    static void flush()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // The program's report of a flow that inserted its result, as the application connects it.
    void report(RecordingMode mode)
    {
        if (shown)
            shown->onFlowCompleted(mode);
    }
    // The program's report of a chat window it opened.
    void reportChatOpened()
    {
        if (shown)
            shown->onChatOpened();
    }

    // Passes the practice task on screen with the program's report, and lets the badge run out.
    void pass(int task)
    {
        if (task == 3)
            reportChatOpened();
        else
            report(task == 0   ? RecordingMode::transcribe
                   : task == 1 ? RecordingMode::translate
                               : RecordingMode::aiRewrite);
        clock.advance(WizardModel::passedBadgeDuration);
        flush();
    }

    // Walks a new wizard forward to `step` as a user does: Continue, a sound, on to the shortcut
    // test, a Control tap (the windows keys), Next, the four tasks, Next.
    void walkTo(SetupWizardView& view, int step)
    {
        shown = &view; // the practice tasks pass on reports to this wizard
        if (step < 1)
            return;
        view.nextButton()->click();
        deliver(200);
        auto* check = qobject_cast<DeviceCheckStep*>(view.stepContent());
        if (auto* mic = qobject_cast<MicTestPage*>(check->page()))
            mic->nextButton()->click();
        keys.tap(KeyModel::keyControl);
        if (step < 2)
            return;
        view.nextButton()->click();
        for (int task = 0; task < WizardModel::practiceTaskCount; ++task)
            pass(task);
        if (step < 3)
            return;
        view.nextButton()->click();
    }

    // Plays a block of `frames` samples of the constant value `value` into the capture.
    void deliver(qint16 value, int frames = 1024)
    {
        QByteArray samples(frames * int(sizeof(qint16)), Qt::Uninitialized);
        auto* data = reinterpret_cast<qint16*>(samples.data());
        for (int i = 0; i < frames; ++i)
            data[i] = value;
        capture->deliver(samples);
    }
};
