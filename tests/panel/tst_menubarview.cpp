/*
 * Tests the menu-bar window built on the fixture's real state, settings, recorder, floating-window
 * manager and auth, with account answers and command handlers owned by the test. makeView wires
 * each command signal into the calls list and each account-refresh request into refreshes, so
 * tests check what the view emitted and in what order. The signedIn and phone fields are read live
 * through lambdas, letting a test change the account between views or mid-test. Screenshots are
 * written only when an output directory is configured, so every test also runs without writing
 * files.
 */
#include "FakeAacFileWriter.h"
#include "FakeAccessibilityTrust.h"
#include "FakeActiveWindow.h"
#include "FakeAudioCapture.h"
#include "FakeClipboard.h"
#include "FakeKeySynthesizer.h"
#include "FakeMicrophoneAccess.h"
#include "FakePanelPlatform.h"
#include "FakeScreenGeometry.h"
#include "ManualClock.h"
#include "PanelFixture.h"
#include "foundation/AppState.h"
#include "foundation/AudioRecorder.h"
#include "foundation/L10n.h"
#include "foundation/Settings.h"
#include "foundation/TextInserter.h"
#include "foundation/TranscriptionHistory.h"
#include "panel/AudioLevelMeter.h"
#include "panel/FloatingPanel.h"
#include "panel/FloatingView.h"
#include "panel/FloatingWindowManager.h"
#include "panel/MenuBarView.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace std::chrono_literals;
using Row = std::pair<QString, QString>;
using Line = MenuBarView::MessageLine;

// The menu-bar window over real state, settings and recorder; the commands and
// the account are the test's.
class TestMenuBarView : public QObject, private PanelFixture<FakePanelPlatform> {
    Q_OBJECT
private Q_SLOTS:
    // QtTest runs init before and cleanup after every test slot; each _data slot feeds rows to the
    // slot of the same name.
    void init();
    void cleanup();
    void idleSignedOut();
    void aChangedShortcutIsShownAtOnce_data();
    void aChangedShortcutIsShownAtOnce();
    void recordingBlockFollowsTheRecorder();
    void stopHintFollowsTheTranscribeShortcut_data();
    void stopHintFollowsTheTranscribeShortcut();
    void processingWithPreview();
    void signedInShowsAccountAndSignOut();
    void messageLinePrefersTheError();
    void panelToggleShowsAndHides();
    void eachOpeningRestartsTheAccountRefresh();
    void decisions();

private:
    // Builds a fresh view, replacing any earlier one, and shows it.
    MenuBarView* makeView();
    void shoot(QWidget* w, const QString& name);

    // Built from references into the fixture, so it must be destroyed before the fixture is torn
    // down.
    std::unique_ptr<MenuBarView> view;
    // Read by the view through the account lambdas each time it asks, not copied at construction.
    bool signedIn = false;
    std::optional<QString> phone;
    // Names of the command signals in the order they fired.
    QStringList calls;
    // One token per account-refresh request, in request order.
    QList<CancellationToken> refreshes;
};

void TestMenuBarView::init()
{
    buildFixture();
    // Gives the fake screens a fixed geometry before any view or panel is placed.
    screens->screenList = {{QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 800)}};
    // The test object outlives each test, so the account and recorded signals are reset here.
    signedIn = false;
    phone.reset();
    calls.clear();
    refreshes.clear();
}

void TestMenuBarView::cleanup()
{
    // Released before tearDownFixture because the view holds references to fixture objects.
    view.reset();
    tearDownFixture();
}

MenuBarView* TestMenuBarView::makeView()
{
    MenuBarView::AccountQueries a;
    // Capturing this rather than the values means a later change to signedIn is seen on the next
    // query.
    a.isSignedIn = [this] { return signedIn; };
    a.phone = [this] { return phone; };
    view = std::make_unique<MenuBarView>(*state, *settings, *recorder, *manager, *auth, a);
    connect(view.get(), &MenuBarView::historyRequested, this, [this] { calls << "history"; });
    connect(view.get(), &MenuBarView::settingsRequested, this, [this] { calls << "settings"; });
    connect(view.get(), &MenuBarView::signOutRequested, this, [this] {
        calls << "signOut";
        // Signing out also flips the account answer, so the view's re-query reports signed out.
        signedIn = false;
    });
    connect(view.get(), &MenuBarView::signInRequested, this, [this] { calls << "signIn"; });
    connect(view.get(), &MenuBarView::quitRequested, this, [this] { calls << "quit"; });
    connect(view.get(), &MenuBarView::accountRefreshRequested, this,
            [this](CancellationToken t) { refreshes << t; });
    // Showing is what triggers an account refresh when signed in.
    view->show();
    return view.get();
}

void TestMenuBarView::shoot(QWidget* w, const QString& name)
{
    const QString out = qEnvironmentVariable("TALVORI_SCREENSHOT_DIR");
    // Without the variable no picture is taken and the test goes on.
    if (out.isEmpty())
        return;
    QDir().mkpath(out);
    // A failed save fails the test, but QVERIFY returns only from this helper.
    QVERIFY(w->grab().save(QDir(out).filePath(name)));
}

void TestMenuBarView::idleSignedOut()
{
    settings->setShowFloatingWindow(true);
    MenuBarView* v = makeView();
    QVERIFY(v->showsHeader());
    QCOMPARE(v->headerStatusText(), QStringLiteral("Ready"));
    QVERIFY(!v->showsRecordingBlock());
    QVERIFY(!v->showsProcessingBlock());
    QVERIFY(!v->showsAccount());
    QCOMPARE(v->shownMessageLine(), Line::none);
    // Each row is a title and its shortcut text; an empty second value means no shortcut.
    QCOMPARE(v->commands(), (QList<Row>{{"Show Floating Window", ""},
                                        {"Recent Transcriptions", ""},
                                        {"Settings...", "Ctrl+,"},
                                        {"Sign In", ""},
                                        {"Quit Talvori", "Ctrl+Q"}}));
    const auto rows = v->shortcutRows();
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows[0].first, QStringLiteral("Transcribe"));
    QCOMPARE(rows[0].second, settings->transcribeShortcut().displayString());
    QCOMPARE(rows[2].first, QStringLiteral("AI Rewrite"));
    // The chat shortcut is listed with the others.
    QCOMPARE(rows[3].first, QStringLiteral("AI Chat"));
    QCOMPARE(rows[3].second, settings->chatShortcut().displayString());
    QCOMPARE(v->width(), 280);
    QVERIFY(refreshes.isEmpty()); // signed out: no account refresh
    shoot(v, QStringLiteral("menubar-idle.png"));

    // clickCommand returns false when no row has that title, so each call also checks the row
    // exists.
    QVERIFY(v->clickCommand(QStringLiteral("Recent Transcriptions")));
    QVERIFY(v->clickCommand(QStringLiteral("Settings...")));
    QVERIFY(v->clickCommand(QStringLiteral("Sign In")));
    QVERIFY(v->clickCommand(QStringLiteral("Quit Talvori")));
    QCOMPARE(calls, (QStringList{"history", "settings", "signIn", "quit"}));
}

void TestMenuBarView::aChangedShortcutIsShownAtOnce_data()
{
    QTest::addColumn<int>("field"); // in Settings::shortcutFields, the order of the rows
    // One data row per shortcut field, named after it; the index is also the row's position in
    // shortcutRows.
    for (int i = 0; i < int(Settings::shortcutFields.size()); ++i)
        QTest::newRow(Settings::shortcutFields[size_t(i)].name) << i;
}

void TestMenuBarView::aChangedShortcutIsShownAtOnce()
{
    QFETCH(int, field);
    MenuBarView* v = makeView();
    const Settings::ShortcutField& changed = Settings::shortcutFields[size_t(field)];
    // Ctrl + Alt + Shift + V: none of the defaults.
    const ShortcutConfig shortcut{
        9, ShortcutConfig::controlMask | ShortcutConfig::optionMask | ShortcutConfig::shiftMask, false,
        false};
    (settings.get()->*changed.set)(shortcut);
    QCOMPARE(v->shortcutRows().at(field).second, settings->shortcutText(shortcut));
}

void TestMenuBarView::recordingBlockFollowsTheRecorder()
{
    MenuBarView* v = makeView();
    // The recorder checks permission first, so access is granted before starting.
    microphone->current = MicrophoneAccess::Status::authorized;
    recorder->checkPermission();
    capture->average = -30; // level 0.5
    capture->peak = -12;    // 0.8
    QVERIFY(!recorder->startRecording().isEmpty());
    // The view follows the state's recording flag.
    state->setIsRecording(true);
    QVERIFY(v->showsRecordingBlock());
    QVERIFY(!v->showsHeader());
    // The manual clock drives the duration: 3 s shows as minutes and seconds.
    clock->advance(3s);
    QCOMPARE(v->durationText(), QStringLiteral("00:03"));
    QCOMPARE(v->levelMeter()->level(), 0.5f);
    QCOMPARE(v->levelMeter()->peakLevel(), 0.8f);
    QVERIFY(!v->showsLongRecording());
    shoot(v, QStringLiteral("menubar-recording.png"));
    // 3 + 297 = 300 s.
    clock->advance(297s); // exactly 300 s: no note yet
    QVERIFY(!v->showsLongRecording());
    // 301 s is past the limit; the note needs strictly more than 300 s.
    clock->advance(1s);
    QVERIFY(v->showsLongRecording());
    // Ends the recording started above before cleanup.
    recorder->cancelRecording();
}

void TestMenuBarView::stopHintFollowsTheTranscribeShortcut_data()
{
    QTest::addColumn<ShortcutConfig>("transcribe");
    QTest::addColumn<QString>("hint");
    // A modifier tap without push-to-talk stops on a second press.
    QTest::newRow("tap of Ctrl") << ShortcutConfig{ShortcutConfig::controlKey, 0, true, false}
                                 << QStringLiteral("Press again to transcribe");
    QTest::newRow("push-to-talk on Ctrl") << ShortcutConfig{ShortcutConfig::controlKey, 0, true, true}
                                          << QStringLiteral("Release to transcribe");
    // Push-to-talk counts only for a modifier tap: a combination is pressed again.
    QTest::newRow("combination") << ShortcutConfig{49, ShortcutConfig::optionMask, false, true}
                                 << QStringLiteral("Press again to transcribe");
}

void TestMenuBarView::stopHintFollowsTheTranscribeShortcut()
{
    QFETCH(ShortcutConfig, transcribe);
    QFETCH(QString, hint);
    // Push-to-talk on Fn at first.
    settings->setTranscribeShortcut(ShortcutConfig{ShortcutConfig::fnKey, 0, true, true});
    MenuBarView* v = makeView();
    state->setRecordingStartTime(clock->now());
    state->setIsRecording(true);
    // Shows and expands the floating card so it also has a stopHint label to compare.
    manager->show(*state);
    manager->view()->toggleExpanded();
    const auto hints = [&] {
        const auto* tray = v->findChild<QLabel*>(QStringLiteral("stopHint"));
        const auto* card = manager->view()->findChild<QLabel*>(QStringLiteral("stopHint"));
        // A missing label gives an empty string, so the comparison fails instead of dereferencing
        // null.
        return QStringList{tray ? tray->text() : QString(), card ? card->text() : QString()};
    };
    QCOMPARE(hints(), QStringList(2, QStringLiteral("Release to transcribe")));

    // Changed while recording: both follow at once.
    settings->setTranscribeShortcut(transcribe);
    QCOMPARE(hints(), QStringList(2, hint));
    // The data tag's spaces become dashes in the file name.
    shoot(v, QStringLiteral("menubar-recording-hint-%1.png").arg(QTest::currentDataTag()).replace(' ', '-'));
    // Polls until the panel has finished resizing.
    QTRY_VERIFY(!manager->panel()->isResizing()); // the card's full size, for the picture
    shoot(manager->view(),
          QStringLiteral("card-recording-hint-%1.png").arg(QTest::currentDataTag()).replace(' ', '-'));
}

void TestMenuBarView::processingWithPreview()
{
    MenuBarView* v = makeView();
    state->setProcessingStage(QStringLiteral("Translating..."));
    // 0.999 must show as 99%, so the percentage is cut down, not rounded up to 100.
    state->setProcessingProgress(0.999);
    state->setIsProcessing(true);
    QVERIFY(v->showsHeader());
    QCOMPARE(v->headerStatusText(), QStringLiteral("Processing..."));
    QVERIFY(v->showsProcessingBlock());
    QCOMPARE(v->percentText(), QStringLiteral("99%"));
    QVERIFY(!v->showsPreview());
    state->setPartialTranscription(
        QString(400, QLatin1Char('x')).replace(QLatin1Char('x'), QStringLiteral("word ")));
    QVERIFY(v->showsPreview());
    QVERIFY(v->previewText().count(QLatin1Char('\n')) <= 3); // at most four lines
    QVERIFY(v->previewText().endsWith(QChar(0x2026)));
    shoot(v, QStringLiteral("menubar-processing.png"));
}

void TestMenuBarView::signedInShowsAccountAndSignOut()
{
    signedIn = true;
    MenuBarView* v = makeView();
    QVERIFY(v->showsAccount());
    QCOMPARE(v->accountText(),
             QStringLiteral("Not signed in")); // token but no cached record
    phone = QStringLiteral("138****0000");
    // The view is rebuilt so a fresh view reads the new phone.
    signedIn = true;
    view.reset();
    v = makeView();
    QCOMPARE(v->accountText(), QStringLiteral("138****0000"));
    QVERIFY(v->commands().contains(Row{"Sign Out", ""}));
    shoot(v, QStringLiteral("menubar-signed-in.png"));
    // One language: in this English session no label but the product's name is Chinese.
    for (const QLabel* label : v->findChildren<QLabel*>()) {
        // The product name is the only label allowed to fail the check below.
        if (label->text() == QStringLiteral("声笺"))
            continue;
        for (const QChar c : label->text())
            QVERIFY2(c.unicode() < 0x2E80, qPrintable(label->text()));
    }
    for (const auto& [title, hint] : v->commands())
        QVERIFY2(std::all_of(title.begin(), title.end(), [](QChar c) { return c.unicode() < 0x2E80; }),
                 qPrintable(title));
    // And every one of its texts is in the other two languages' tables.
    for (const char* key : {"My Account", "Not signed in", "Sign Out", "Sign In", "Shortcuts", "Transcribe",
                            "Translate", "AI Rewrite", "AI Chat", "Recent Transcriptions", "Settings...",
                            "Quit Talvori", "Ready", "Show Floating Window", "Hide Floating Window"}) {
        // Both the Chinese and Japanese tables must hold every key.
        QVERIFY2(L10n::zh().contains(QString::fromLatin1(key)), key);
        QVERIFY2(L10n::ja().contains(QString::fromLatin1(key)), key);
    }
    QVERIFY(v->clickCommand(QStringLiteral("Sign Out")));
    QCOMPARE(calls, QStringList{"signOut"});
    // The sign-out handler flipped signedIn, so the account block goes and Sign In returns.
    QVERIFY(!v->showsAccount());
    QVERIFY(v->commands().contains(Row{"Sign In", ""}));
}

void TestMenuBarView::messageLinePrefersTheError()
{
    MenuBarView* v = makeView();
    state->setLastNotice(QStringLiteral("Too short"));
    // With no error set, the notice is the line shown.
    QCOMPARE(v->shownMessageLine(), Line::notice);
    QCOMPARE(v->messageText(), QStringLiteral("Too short"));
    state->setLastError(QString());
    QCOMPARE(v->shownMessageLine(), Line::error); // set, even empty
    state->setLastError(QStringLiteral("Network down"));
    QCOMPARE(v->messageText(), QStringLiteral("Network down"));
    // Clearing with nullopt, unlike an empty string, unsets the message.
    state->setLastError(std::nullopt);
    state->setLastNotice(std::nullopt);
    QCOMPARE(v->shownMessageLine(), Line::none);
}

void TestMenuBarView::panelToggleShowsAndHides()
{
    settings->setShowFloatingWindow(false);
    MenuBarView* v = makeView();
    manager->show(*state);
    QVERIFY(!v->commands().contains(Row{"Hide Floating Window", ""}));
    // With the setting off no toggle row is listed, leaving four commands.
    QCOMPARE(v->commands().size(), 4);
    settings->setShowFloatingWindow(true);
    // Turning the setting on adds the toggle as the first row, titled for the panel's current
    // visibility.
    QCOMPARE(v->commands().first(), (Row{"Hide Floating Window", ""}));
    QVERIFY(v->clickCommand(QStringLiteral("Hide Floating Window")));
    // Clicking the toggle hides the manager's window, and the row then offers to show it again.
    QVERIFY(!manager->isVisible());
    QCOMPARE(v->commands().first(), (Row{"Show Floating Window", ""}));
    QVERIFY(v->clickCommand(QStringLiteral("Show Floating Window")));
    QVERIFY(manager->isVisible());
}

void TestMenuBarView::eachOpeningRestartsTheAccountRefresh()
{
    signedIn = true;
    MenuBarView* v = makeView();
    QCOMPARE(refreshes.size(), 1);
    v->hide();
    v->show();
    QCOMPARE(refreshes.size(), 2);
    // A new opening cancels the previous token before a new request is made.
    QVERIFY(refreshes[0].isCancelled());
    QVERIFY(!refreshes[1].isCancelled());
    v->hide(); // closing cancels nothing
    QVERIFY(!refreshes[1].isCancelled());
    signedIn = false;
    v->show(); // signed out: nothing started, the running one left alone
    QCOMPARE(refreshes.size(), 2);
    QVERIFY(!refreshes[1].isCancelled());
}

void TestMenuBarView::decisions()
{
    QCOMPARE(MenuBarView::statusText(false), QStringLiteral("Ready"));
    QCOMPARE(MenuBarView::statusText(true), QStringLiteral("Processing..."));
    // The long-recording limit is strict: 300.0 gives no note, 300.5 does.
    QVERIFY(!MenuBarView::showsLongRecordingNote(300.0));
    QVERIFY(MenuBarView::showsLongRecordingNote(300.5));
    // With the setting off there is no toggle title at all.
    QCOMPARE(MenuBarView::panelToggleTitle(false, true), std::nullopt);
    QCOMPARE(MenuBarView::panelToggleTitle(true, true), QStringLiteral("Hide Floating Window"));
    // When both an error and a notice are given, the error wins.
    QCOMPARE(MenuBarView::messageLine(QStringLiteral("e"), QStringLiteral("n")), Line::error);
}

// Creates the application and runs the private slots in the order declared.
QTEST_MAIN(TestMenuBarView)
#include "tst_menubarview.moc"
