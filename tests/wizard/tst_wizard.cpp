/*
 * Drives the setup wizard through a fixture that supplies fakes for the clock, accessibility
 * trust, microphone access and capture, key taps, system settings and stored settings, then reads
 * back the view's buttons, step indicator and step widgets. The wizard runs four steps in order:
 * permissions; a device check whose microphone page leads to a shortcut page; four practice tasks;
 * and a ready step. The permission poll runs on the fake clock's timer, so advancing the clock
 * stands for seconds passing. Further tests cover closing and reopening through the window
 * controller, the ready step's texts and the key-cap pictures built from shortcut settings.
 */
#include "FakeScreenGeometry.h"
#include "WizardFixture.h"
#include "app/HostWindow.h"
#include "app/MainWindowController.h"
#include "foundation/RecordingMode.h"
#include "ui/PlainTextLabel.h"
#include "ui/SymbolView.h"
#include "wizard/BlackPillButton.h"
#include "wizard/DeviceCheckStep.h"
#include "wizard/MicTestPage.h"
#include "wizard/PermissionStateRow.h"
#include "wizard/PermissionsStep.h"
#include "wizard/PracticeStep.h"
#include "wizard/ReadyStep.h"
#include "wizard/ShortcutTestPage.h"
#include "wizard/StepIndicator.h"
#include "wizard/SummaryRow.h"
#include "wizard/WizardModel.h"

#include <QPushButton>
#include <QScrollArea>
#include <QSystemTrayIcon>
#include <QTest>

using namespace std::chrono_literals;
using S = ShortcutConfig;

// These declarations let QTest data columns carry key visuals, leave actions and pane sets.
Q_DECLARE_METATYPE(KeyVisual)

// How a row leaves the wizard's current step.
using Leave = std::function<void(std::unique_ptr<SetupWizardView>&)>;
Q_DECLARE_METATYPE(Leave)
using Panes = QSet<SystemSettingsOpener::Pane>;
Q_DECLARE_METATYPE(Panes)

namespace {
// Short names for the modifier masks, so the key-visual rows can combine them with a bitwise or.
constexpr quint32 fn = S::fnMask, ctrl = S::controlMask, opt = S::optionMask, cmd = S::commandMask,
                  shift = S::shiftMask;

// Passes one practice task, numbered from 0 to 3, through the fixture.
void pass(WizardFixture& f, int task)
{
    f.pass(task);
}
} // namespace

// The wizard's frame and navigation, the permissions step, the ready step and the key-cap
// pictures of the practice tasks.
class TestWizard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void navigationFollowsTheChecksAndTasks();
    void backFromTheTasksReopensTheShortcutTestStillPassed();
    void closingTheWindowForgetsTheProgress();
    void frameIsFixedAndScrolls();

    void permissionRowsFollowThePollWhileTheStepIsShown();
    void permissionPollEndsWithTheStepHoweverItGoes_data();
    void permissionPollEndsWithTheStepHoweverItGoes();
    void microphoneButtonAsksAndFollowsTheAnswer();
    void accessibilityButtonOpensTheDesktopsSettings();
    void accessibilityRowWithoutSettingsSaysWhatToDo_data();
    void accessibilityRowWithoutSettingsSaysWhatToDo();

    void readyStepGreetsTheAccount_data();
    void readyStepGreetsTheAccount();
    void readyStepSumsUpWhatTheFirstStepSaw();
    void finishMarksSetupThenCompletesOnce();

    void keyVisualOfAShortcut_data();
    void keyVisualOfAShortcut();
};

void TestWizard::navigationFollowsTheChecksAndTasks()
{
    WizardFixture f;
    f.trust.trusted = false;
    f.microphone.current = MicrophoneAccess::Status::denied;
    auto view = f.show();
    WizardModel& model = view->model();

    // One expected state of the frame: the step index from 0, whether Back shows, the Next label
    // (empty means hidden), and whether Next is enabled, which is checked only when Next shows.
    struct Expect {
        int step;
        bool back;
        QString next; // empty: no Next
        bool nextEnabled;
    };
    const auto check = [&](const char* when, const Expect& e) {
        const QByteArray where = QByteArray("after: ") + when;
        QVERIFY2(model.currentStep() == e.step, where);
        QVERIFY2(view->backButton()->isVisible() == e.back, where);
        QVERIFY2(view->nextButton()->isVisible() == !e.next.isEmpty(), where);
        if (!e.next.isEmpty()) {
            QVERIFY2(view->nextButton()->text() == e.next, where + " " + view->nextButton()->text().toUtf8());
            QVERIFY2(view->nextButton()->isEnabled() == e.nextEnabled, where);
        }
        // Dots light up to and including the current step: at step 2, dots 0, 1 and 2 are lit and
        // dot 3 is not.
        for (int dot = 0; dot < WizardModel::totalSteps; ++dot)
            QVERIFY2(view->stepIndicator()->isLit(dot) == (dot <= e.step), where);
    };

    // Nothing granted: Continue still leads on.
    check("a new wizard", {0, false, "Continue", true});
    QVERIFY(qobject_cast<PermissionsStep*>(view->stepContent()));
    view->nextButton()->click();
    // On the device check, Next starts disabled until both the microphone and the shortcut have
    // passed.
    check("Continue", {1, true, "Next", false});
    QVERIFY(qobject_cast<DeviceCheckStep*>(view->stepContent()));

    f.deliver(200); // heard
    QVERIFY(model.micChecked());
    // A heard microphone alone leaves Next disabled, because the shortcut page is still waiting.
    check("the microphone was heard", {1, true, "Next", false});
    auto* step = qobject_cast<DeviceCheckStep*>(view->stepContent());
    // The microphone page's own Next button switches the step to its shortcut page without
    // changing the wizard's step.
    qobject_cast<MicTestPage*>(step->page())->nextButton()->click();
    QVERIFY(qobject_cast<ShortcutTestPage*>(step->page()));
    // In this fixture, tapping Control is what passes the shortcut page, and that enables the
    // frame's Next.
    f.keys.tap(S::controlKey);
    check("the Control key was seen", {1, true, "Next", true});

    view->nextButton()->click();
    // On the practice step the Next button shows how many tasks remain, 4 at first and 1 after
    // three, and it stays disabled until none remain.
    check("Next", {2, true, "还差 4 个", false});
    QVERIFY(qobject_cast<PracticeStep*>(view->stepContent()));
    pass(f, 0);
    pass(f, 1);
    pass(f, 2);
    check("three tasks", {2, true, "还差 1 个", false});
    pass(f, 3);
    check("all four tasks", {2, true, "Next", true});

    view->nextButton()->click();
    // The ready step hides both Back and Next.
    check("Next", {3, false, QString(), false});
    QVERIFY(qobject_cast<ReadyStep*>(view->stepContent()));
    // The bar stays, empty.
    QCOMPARE(view->nextButton()->parentWidget()->height(), 14 + BlackPillButton::minimumHeight + 14);
}

void TestWizard::backFromTheTasksReopensTheShortcutTestStillPassed()
{
    WizardFixture f;
    auto view = f.show();
    WizardModel& model = view->model();
    view->nextButton()->click();
    f.deliver(200);
    auto* step = qobject_cast<DeviceCheckStep*>(view->stepContent());
    qobject_cast<MicTestPage*>(step->page())->nextButton()->click();
    f.keys.tap(S::controlKey);
    view->nextButton()->click();
    // One task is passed before going back, to show that progress survives the round trip.
    pass(f, 0);

    // Back lands on the shortcut page, not the microphone page, and Next is enabled, since both
    // checks are kept.
    view->backButton()->click();
    QCOMPARE(model.currentStep(), 1);
    step = qobject_cast<DeviceCheckStep*>(view->stepContent());
    QVERIFY(qobject_cast<ShortcutTestPage*>(step->page()));
    QVERIFY(view->nextButton()->isEnabled());
    // Back to the permissions and forwards again: still the shortcut page.
    view->backButton()->click();
    view->nextButton()->click();
    step = qobject_cast<DeviceCheckStep*>(view->stepContent());
    QVERIFY(qobject_cast<ShortcutTestPage*>(step->page()));
    // Returning to the practice step resumes at the second task, with the passed transcribe task
    // still recorded.
    view->nextButton()->click();
    QCOMPARE(model.examSubstep(), 1);
    QVERIFY(model.didTranscribe());
}

void TestWizard::closingTheWindowForgetsTheProgress()
{
    WizardFixture f;
    FakeScreenGeometry screens;
    // One 1280 by 800 screen, marked primary, gives the controller somewhere to centre the wizard.
    screens.screenList = {{QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 800)}};
    screens.primary = 0;
    MainWindowController windows(f.settings, screens);
    // Each showWizard builds a fresh view from this factory over the fixture's shared state.
    windows.setWizardViewFactory([&f] { return new SetupWizardView(&f.state, f.context()); });
    // Reaches the wizard view inside whichever host window the controller currently holds.
    const auto wizard = [&windows] {
        return static_cast<SetupWizardView*>(static_cast<HostWindow*>(windows.wizardWindow())->view());
    };

    windows.showWizard();
    QCOMPARE(windows.wizardWindow()->windowTitle(), QStringLiteral("Talvori Setup"));
    QCOMPARE(windows.wizardWindow()->size(), QSize(520, 520));
    windows.wizardWindow()->activateWindow();
    // The window is activated and waited on before the walk to step 1 begins.
    QVERIFY(QTest::qWaitForWindowActive(windows.wizardWindow()));
    // Walking to step 1 passes both device checks, and at that point the hotkey manager is paused.
    f.walkTo(*wizard(), 1);
    QVERIFY(wizard()->model().micChecked());
    QVERIFY(wizard()->model().hotkeyChecked());
    QVERIFY(f.hotkeyManager.isPaused());

    // Closing must drop the window, release the capture, and resume the hotkey manager with its
    // hotkeys registered.
    windows.closeWizard();
    f.flush();
    QVERIFY(!windows.wizardWindow());
    QVERIFY(!f.capture); // its microphone went with it
    QVERIFY(!f.hotkeyManager.isPaused());
    QVERIFY(!f.hotKeys.registered().isEmpty());

    // A second showWizard starts from nothing: step 0, no checks, no tasks, and setup still not
    // complete.
    windows.showWizard();
    WizardModel& model = wizard()->model();
    QCOMPARE(model.currentStep(), 0);
    QVERIFY(!model.micChecked());
    QVERIFY(!model.hotkeyChecked());
    QCOMPARE(model.tasksDone(), 0);
    QVERIFY(!f.settings.hasCompletedSetup());
    windows.closeWizard();
    f.flush();
}

void TestWizard::frameIsFixedAndScrolls()
{
    WizardFixture f;
    auto view = f.show();
    QCOMPARE(view->size(), QSize(520, 520));
    QCOMPARE(view->minimumSize(), view->maximumSize());
    QCOMPARE(view->scrollArea()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(view->scrollArea()->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    // Four dots 8 pixels wide with three 8 pixel gaps make a 56 by 8 size hint.
    QCOMPARE(view->stepIndicator()->sizeHint(), QSize(4 * 8 + 3 * 8, 8));
}

void TestWizard::permissionRowsFollowThePollWhileTheStepIsShown()
{
    WizardFixture f;
    f.trust.trusted = false;
    f.microphone.current = MicrophoneAccess::Status::denied;
    auto view = f.show();
    auto* step = qobject_cast<PermissionsStep*>(view->stepContent());
    QVERIFY(step);
    QVERIFY(!step->accessibilityRow()->isGranted());
    QVERIFY(step->accessibilityRow()->grantButton()->isVisible());
    QVERIFY(!step->microphoneRow()->isGranted());
    // Height and position are noted before the grant so they can be compared after the pill turns
    // into a check mark.
    const int rowHeight = step->accessibilityRow()->height();
    const QPoint cardAt = step->accessibilityRow()->mapTo(view.get(), QPoint());

    const int checksAtStart = f.trust.checks; // read once when the wizard was built
    QCOMPARE(checksAtStart, 1);
    f.trust.trusted = true;
    f.microphone.current = MicrophoneAccess::Status::authorized;
    // The poll ticks every 1000 ms of the fake clock: at 999 ms nothing has been read, and at 1000
    // ms both rows update.
    f.clock.advance(999ms);
    QVERIFY(!step->accessibilityRow()->isGranted());
    f.clock.advance(1ms);
    QVERIFY(step->accessibilityRow()->isGranted());
    QVERIFY(step->microphoneRow()->isGranted());
    QVERIFY(step->accessibilityRow()->checkMark()->isVisible());
    QVERIFY(!step->accessibilityRow()->grantButton()->isVisible());
    // The row keeps its height and place when its pill gives way to the check mark.
    QCoreApplication::processEvents();
    QCOMPARE(step->accessibilityRow()->height(), rowHeight);
    QCOMPARE(step->accessibilityRow()->mapTo(view.get(), QPoint()), cardAt);
    // Also after both are held, once a second.
    f.clock.advance(3000ms);
    // Three more seconds add three reads on top of the first tick, 1 + 4 = 5 in all, so polling
    // goes on after both permissions are held.
    QCOMPARE(f.trust.checks, checksAtStart + 4);
    // A revoked trust turns back at the next tick.
    f.trust.trusted = false;
    f.clock.advance(1000ms);
    QVERIFY(!step->accessibilityRow()->isGranted());
}

void TestWizard::permissionPollEndsWithTheStepHoweverItGoes_data()
{
    QTest::addColumn<Leave>("leave");
    QTest::addColumn<bool>("onToTheNextStep"); // the wizard goes on and can come back
    // Three ways off the step: Next, closing the window, or deleting the view while it shows; only
    // Next leaves a way back.
    QTest::newRow("Continue") << Leave([](auto& view) { view->nextButton()->click(); }) << true;
    QTest::newRow("window closed") << Leave([](auto& view) { view->close(); }) << false;
    QTest::newRow("view deleted while shown") << Leave([](auto& view) { view.reset(); }) << false;
}

void TestWizard::permissionPollEndsWithTheStepHoweverItGoes()
{
    QFETCH(Leave, leave);
    QFETCH(bool, onToTheNextStep);
    WizardFixture f;
    auto view = f.show();
    const int idle = f.clock.activeTimerCount() - 1; // the poll is one of them
    QVERIFY(qobject_cast<PermissionsStep*>(view->stepContent())->isPolling());
    leave(view);
    f.flush();
    // The poll's timer went with the step, whichever way it went (the next step may have one).
    QVERIFY(f.clock.activeTimerCount() <= idle + (onToTheNextStep ? 1 : 0));
    // Five seconds with no new trust reads show that the poll stopped, not merely that the timer
    // count dropped.
    const int checks = f.trust.checks;
    f.clock.advance(5s);
    QCOMPARE(f.trust.checks, checks);

    if (onToTheNextStep) {
        // Back to the step: a new poll.
        view->backButton()->click();
        QVERIFY(qobject_cast<PermissionsStep*>(view->stepContent())->isPolling());
        // Two seconds on the returned step give two reads, so a new poll started at the same
        // one-second period.
        f.clock.advance(2s);
        QCOMPARE(f.trust.checks, checks + 2);
    }
}

void TestWizard::microphoneButtonAsksAndFollowsTheAnswer()
{
    WizardFixture f;
    // The first request is answered without a grant, so the row stays ungranted and its button
    // still shows.
    f.microphone.current = MicrophoneAccess::Status::notDetermined;
    f.microphone.grantOnRequest = false;
    auto view = f.show();
    auto* step = qobject_cast<PermissionsStep*>(view->stepContent());
    QVERIFY(!view->model().hasMicPermission());
    step->microphoneRow()->grantButton()->click();
    f.flush();
    QCOMPARE(f.microphone.requestCount, 1);
    QVERIFY(!step->microphoneRow()->isGranted());
    QVERIFY(step->microphoneRow()->grantButton()->isVisible());

    // The status is reset to undetermined so that the second click asks again, and this time the
    // request is granted.
    f.microphone.current = MicrophoneAccess::Status::notDetermined;
    f.microphone.grantOnRequest = true;
    step->microphoneRow()->grantButton()->click();
    f.flush();
    QCOMPARE(f.microphone.requestCount, 2);
    QVERIFY(step->microphoneRow()->isGranted());
    // After the request the wizard window is active again.
    QVERIFY(view->isActiveWindow());
}

void TestWizard::accessibilityButtonOpensTheDesktopsSettings()
{
    WizardFixture f;
    f.trust.trusted = false;
    auto view = f.show();
    auto* step = qobject_cast<PermissionsStep*>(view->stepContent());
    const int checks = f.trust.checks;
    step->accessibilityRow()->grantButton()->click();
    // The click opens exactly one pane, the accessibility pane.
    QCOMPARE(f.systemSettings.opened, QList{SystemSettingsOpener::Pane::accessibility});
    // The poll, not the button, reads the trust.
    QCOMPARE(f.trust.checks, checks);
    QVERIFY(!view->model().hasAccessibility());
}

void TestWizard::accessibilityRowWithoutSettingsSaysWhatToDo_data()
{
    QTest::addColumn<Panes>("unavailable"); // what the desktop cannot open
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<bool>("button");
    QTest::addColumn<QString>("instead");
    const QString extensions =
        QStringLiteral("Text insertion needs the display's XTEST and XInput 2 extensions; no desktop setting "
                       "turns them on. Where they are missing, start an X11 session that offers both.");
    // Each row sets which panes cannot be opened, whether trust is held, whether the grant button
    // shows, and the text shown in its place, which is empty when there is none.
    QTest::newRow("settings open") << Panes{} << false << true << QString();
    QTest::newRow("nothing to open") << Panes{SystemSettingsOpener::Pane::accessibility} << false << false
                                     << extensions;
    // Held already: the check mark alone, with nothing to do.
    QTest::newRow("nothing to open, trusted")
        << Panes{SystemSettingsOpener::Pane::accessibility} << true << false << QString();
}

void TestWizard::accessibilityRowWithoutSettingsSaysWhatToDo()
{
    QFETCH(Panes, unavailable);
    QFETCH(bool, trusted);
    QFETCH(bool, button);
    QFETCH(QString, instead);

    WizardFixture f;
    f.trust.trusted = trusted;
    f.systemSettings.unavailable = unavailable;
    auto view = f.show();
    auto* row = qobject_cast<PermissionsStep*>(view->stepContent())->accessibilityRow();
    // The check mark follows trust; without an openable pane the button is hidden and, when trust
    // is missing, the extension text takes its place.
    QCOMPARE(row->checkMark()->isVisible(), trusted);
    QCOMPARE(row->grantButton()->isVisible(), button);
    QCOMPARE(row->insteadText(), instead);
}

void TestWizard::readyStepGreetsTheAccount_data()
{
    QTest::addColumn<std::optional<QString>>("phone"); // of the account record, if there is one
    QTest::addColumn<QString>("welcome");
    const auto phone = [](const char* number) { return std::optional<QString>(QString::fromLatin1(number)); };
    // The welcome shows the phone exactly as stored, masking included.
    QTest::newRow("signed in") << phone("13800138000") << QStringLiteral("欢迎 13800138000");
    QTest::newRow("masked as stored") << phone("138****8000") << QStringLiteral("欢迎 138****8000");
    QTest::newRow("markup shown as text") << phone("<b>1</b>") << QStringLiteral("欢迎 <b>1</b>");
    QTest::newRow("no account record") << std::optional<QString>() << QStringLiteral("一切就绪");
}

void TestWizard::readyStepGreetsTheAccount()
{
    QFETCH(std::optional<QString>, phone);
    QFETCH(QString, welcome);
    WizardFixture f;
    // A user record is cached only for rows with a phone; without one, the step falls back to the
    // all-ready text.
    if (phone) {
        AuthStore::CachedUser user;
        user.id = QStringLiteral("u-1");
        user.phone = *phone;
        f.auth.setUser(user);
    }
    // The model is built directly with the fixture's clock and accessibility held, without a
    // wizard view.
    WizardModel model(f.clock, true);
    ReadyStep step(model, f.context());
    QCOMPARE(step.welcome()->text(), welcome);
    // Plain text format is why the markup row shows its tags literally.
    QCOMPARE(step.welcome()->textFormat(), Qt::PlainText);
}

void TestWizard::readyStepSumsUpWhatTheFirstStepSaw()
{
    WizardFixture f;
    // The transcribe shortcut set here is where the summary's key text comes from.
    f.settings.setTranscribeShortcut(S{S::rightOptionKey, 0, true, true});
    WizardModel model(f.clock, /*hasAccessibility=*/false);
    model.setHasMicPermission(true);
    f.trust.trusted = true; // changed since: the step shows what the wizard last saw
    ReadyStep step(model, f.context());
    // The expected summary depends on whether this machine has a system tray, so it is built with
    // the same function rather than written out.
    QCOMPARE(step.summary()->text(),
             ReadyStep::summaryText(QStringLiteral("按住 Alt"), QSystemTrayIcon::isSystemTrayAvailable()));
    // An icon is named only where a tray can show one.
    QCOMPARE(ReadyStep::summaryText(QStringLiteral("Ctrl"), false),
             QStringLiteral("现在就可以在任何输入框按一下 Ctrl 说话，说完再按一下 Ctrl 自动转写。"
                            "账号和用量可以随时在主窗口里查看。"));
    QCOMPARE(ReadyStep::summaryText(QStringLiteral("Ctrl"), true),
             QStringLiteral("现在就可以在任何输入框按一下 Ctrl 说话，说完再按一下 Ctrl 自动转写。"
                            "菜单栏右上角点图标可以随时查看账号和用量。"));
    // The microphone row follows the model's granted permission: done, Granted, and a filled check
    // circle; the accessibility row follows the model's false: not done and an empty circle.
    QVERIFY(step.microphoneRow()->isDone());
    QCOMPARE(step.microphoneRow()->detail(), QStringLiteral("Granted"));
    QCOMPARE(step.microphoneRow()->symbol()->symbol(), QStringLiteral("checkmark.circle.fill"));
    QVERIFY(!step.accessibilityRow()->isDone());
    QCOMPARE(step.accessibilityRow()->detail(), QStringLiteral("Not granted"));
    QCOMPARE(step.accessibilityRow()->symbol()->symbol(), QStringLiteral("circle"));
    // Finish is enabled even though accessibility is not granted.
    QVERIFY(step.finishButton()->isEnabled());
}

void TestWizard::finishMarksSetupThenCompletesOnce()
{
    WizardFixture f;
    // Both locals are captured by reference in the slot and read after the clicks.
    bool storedWhenCompleted = false;
    int completions = 0;
    auto view = std::make_unique<SetupWizardView>(&f.state, f.context());
    QObject::connect(view.get(), &SetupWizardView::setupDidComplete, view.get(), [&] {
        ++completions;
        // The stored flag is read inside the slot, so the check below proves it was written before
        // the signal was sent.
        storedWhenCompleted = f.defaults.boolValue(Settings::hasCompletedSetupKey, false);
    });
    view->show();
    view->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(view.get()));
    // walkTo passes every earlier step and stops on step 3, the ready step.
    f.walkTo(*view, 3);
    auto* ready = qobject_cast<ReadyStep*>(view->stepContent());
    QVERIFY(ready);
    ready->finishButton()->click();
    // A second click must not complete setup again.
    ready->finishButton()->click();
    QCOMPARE(completions, 1);
    QVERIFY(storedWhenCompleted);
    QVERIFY(f.settings.hasCompletedSetup());
}

void TestWizard::keyVisualOfAShortcut_data()
{
    QTest::addColumn<ShortcutConfig>("shortcut");
    QTest::addColumn<KeyVisual>("visual");
    // single and combo are the KeyVisual factories for one key cap and for a modifier-plus-key
    // pair.
    const auto single = KeyVisual::single;
    const auto combo = KeyVisual::combo;
    QTest::newRow("Fn tap") << S{63, 0, true, false} << single("Fn");
    QTest::newRow("right Command tap") << S{54, 0, true, false} << single("Super");
    // A tap shows one cap for its key, a key with no tap name gives a question mark, and, as the
    // next row shows, modifier bits are ignored.
    QTest::newRow("tap of a key that is no modifier") << S{0, 0, true, false} << single("?");
    QTest::newRow("tap ignores modifier bits") << S{59, cmd, true, true} << single("Ctrl");
    QTest::newRow("Caps Lock with Fn") << S{57, fn, false, false} << combo("Fn", "Caps");
    QTest::newRow("Command and Shift on K: one modifier")
        << S{40, cmd | shift, false, false} << combo("Super", "K");
    // With several modifiers only one is shown, Control before Option before Command; Command with
    // Shift shows Command as Super.
    QTest::newRow("Control before Option") << S{49, ctrl | opt, false, false} << combo("Ctrl", "Space");
    QTest::newRow("Option before Command") << S{49, cmd | opt, false, false} << combo("Alt", "Space");
    // A shortcut with only a modifier bit on key code 0 shows that modifier together with A.
    QTest::newRow("Shift alone") << S{0, shift, false, false} << combo("Shift", "A");
    QTest::newRow("modifier key in a combination") << S{56, ctrl, false, false} << combo("Ctrl", "Shift");
    // Without modifiers, a non-tap shortcut shows one cap with the key's name, falling back to Key
    // followed by the code.
    QTest::newRow("no modifier: the key's name") << S{122, 0, false, false} << single("Key122");
    // Bit 0x10000 is not among the modifiers, so the key alone is shown.
    QTest::newRow("Caps Lock bit is no modifier") << S{57, 0x10000, false, false} << single("Caps Lock");
    // The default shortcut sets of both keyboard types must map to these caps.
    const Settings::ShortcutSet windows = Settings::defaultShortcuts(Settings::KeyboardType::windows);
    QTest::newRow("windows transcribe") << windows.transcribe << single("Ctrl");
    QTest::newRow("windows translate") << windows.translate << combo("Ctrl", "Caps");
    QTest::newRow("windows rewrite") << windows.aiRewrite << combo("Ctrl", "Space");
    QTest::newRow("windows chat") << windows.chat << combo("Ctrl", ";");
    const Settings::ShortcutSet mac = Settings::defaultShortcuts(Settings::KeyboardType::mac);
    QTest::newRow("mac transcribe") << mac.transcribe << single("Fn");
    QTest::newRow("mac translate") << mac.translate << combo("Fn", "Caps");
    QTest::newRow("mac rewrite") << mac.aiRewrite << combo("Fn", "Space");
    QTest::newRow("mac chat") << mac.chat << combo("Fn", ";");
}

void TestWizard::keyVisualOfAShortcut()
{
    QFETCH(ShortcutConfig, shortcut);
    QFETCH(KeyVisual, visual);
    // Only the labels and the kind are compared.
    const KeyVisual actual = SetupWizardView::keyVisual(shortcut);
    QCOMPARE(actual.labels(), visual.labels());
    QCOMPARE(actual.kind, visual.kind);
}

QTEST_MAIN(TestWizard)
#include "tst_wizard.moc"
