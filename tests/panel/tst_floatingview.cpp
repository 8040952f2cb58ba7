/*
 * Drives the floating panel's manager and view through AppState changes, and checks what the pill
 * and the card show, when the card opens by itself, what Apply, Discard and Cancel do, and where
 * the panel is placed and how it is shaped. init() builds a fresh fixture for every test and data
 * row. It installs a key-synthesizer hook that records the clipboard text at each paste chord. It
 * also installs a handler for cancelRecordingRequested that clears the recording fields. Time
 * moves only through the ManualClock, so timers, the pause before a paste and the no-audio warning
 * are checked at exact moments. Resize animations are run to their end by hand or waited for.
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
#include "Screenshots.h"
#include "foundation/AppState.h"
#include "foundation/AudioRecorder.h"
#include "foundation/L10n.h"
#include "foundation/RecordingError.h"
#include "foundation/Settings.h"
#include "foundation/TextInserter.h"
#include "foundation/TranscriptionHistory.h"
#include "panel/FloatingPanel.h"
#include "panel/FloatingPill.h"
#include "panel/FloatingView.h"
#include "panel/FloatingWindowManager.h"
#include "panel/MessageCardBody.h"
#include "platform/UserDefaults.h"

#include <QAccessible>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace std::chrono_literals;
using Chord = KeySynthesizer::Chord;
using CardBody = FloatingView::CardBody;
using Footer = FloatingStatus::Footer;

// Registered so that QTest data columns can hold an optional string: none for no error or notice.
Q_DECLARE_METATYPE(std::optional<QString>)

// What comes between Apply and the end of its paste.
enum class Meanwhile { panelShownAgain, quitDuringThePause, quitDuringThePaste };
// Registered so that the Meanwhile value can be a data column.
Q_DECLARE_METATYPE(Meanwhile)

namespace {
// The pill's whole title, which its tooltip keeps, once what shows is that text put on lines.
QString wholePillTitle(const FloatingView* view)
{
    // A missing label returns a marker string, so the QCOMPARE fails with a readable value instead
    // of a crash.
    const auto* label = view->findChild<QLabel*>(QStringLiteral("pillTitle"));
    if (!label)
        return QStringLiteral("<no title>");
    const QString whole = label->toolTip();
    const QString shown = view->pillTitleText();
    // Whitespace is dropped on both sides before comparing, so a title shown wrapped as
    // "Mic\nunplugged" still matches the tooltip "Mic unplugged".
    const auto withoutSpaces = [](QString text) {
        text.removeIf([](QChar c) { return c.isSpace(); });
        return text;
    };
    // If the shown text is not the tooltip's text, the returned string names both, so the failing
    // comparison shows the mismatch.
    if (withoutSpaces(shown) != withoutSpaces(whole))
        return QStringLiteral("<%1 is not %2 on lines>").arg(shown, whole);
    return whole;
}

// The first element of the accessible tree under root that is on screen and named name.
QAccessibleInterface* findReadable(QAccessibleInterface* root, const QString& name)
{
    // An invisible element ends the search in its whole subtree, so hidden widgets never match.
    // The search goes depth first and returns the first match in child order.
    if (!root || root->state().invisible)
        return nullptr;
    if (root->text(QAccessible::Name) == name)
        return root;
    for (int i = 0; i < root->childCount(); ++i) {
        if (QAccessibleInterface* found = findReadable(root->child(i), name))
            return found;
    }
    return nullptr;
}
} // namespace

// The floating panel's view and manager over real state, settings, history, recorder and text
// inserter, with fake platform parts underneath: what each state shows, when the card opens by
// itself, Apply and Discard, and where the panel goes.
class TestFloatingView : public QObject, private PanelFixture<FakePanelPlatform> {
    Q_OBJECT
private Q_SLOTS:
    // QTest runs these around every test function, and once per data row.
    void init();
    void cleanup();

    void showBuildsCollapsedPanelAtTheCorner_data();
    void showBuildsCollapsedPanelAtTheCorner();
    void showFollowsThePointerToAnotherScreen();
    void hideKeepsPanelAndNextShowStartsAfresh();
    void pillAndCardPerState_data();
    void pillAndCardPerState();
    void pillTimerAdvancesWithTheClock();
    void everyTimerShowsTheSameSecond();
    void pillGrowsToItsMessageAtItsAnchor_data();
    void pillGrowsToItsMessageAtItsAnchor();
    void showTakesTheMessagesSizeAtOnce();
    void noticeIsReadWholeByScreenReaders();
    void noMicrophoneCardOffersTheSoundSettings();
    void noMicrophoneCardSaysWhereToLookWhereNothingOpens();
    void expandingResizesAroundTheAnchor();
    void shapeFollowsThePanelsSize();
    void showingDuringAResizeLeavesThePill_data();
    void showingDuringAResizeLeavesThePill();
    void tapWithoutPanelOnlyTogglesContent();
    void previewFlowExpandsAndBecomesKeyable();
    void withoutPreviewNothingExpandsByItself();
    void keyableWhileOwnWindowInFrontKeepsPreviousApp();
    void editorWritesBackAndEmptyTextRemovesButtons();
    void applyInsertsEditedTextAndReturnsFocus();
    void applyWhoseInsertionFailsShowsErrorAndKeepsHistory();
    void applyKeepsTheTextWhateverComesMeanwhile_data();
    void applyKeepsTheTextWhateverComesMeanwhile();
    void discardClearsTextErrorAndNotice();
    void cancelButtonCancelsTheRecording();
    void noAudioWarningFollowsTheRecorder();

private:
    FloatingView* showAndExpand();
    QPushButton* button(const QString& objectName) const;

    // Counted by the cancelRecordingRequested handler connected in init.
    int cancelCalls = 0;
    // Clipboard text at the moment of each paste chord, in order.
    QStringList pasted;
};

void TestFloatingView::init()
{
    buildFixture();
    pasted.clear();
    // Only paste chords are recorded, with the clipboard read at that moment; an empty clipboard
    // is recorded as an empty string.
    keys->onPost = [this](Chord chord) {
        if (chord == Chord::paste)
            pasted << clipboard->text().value_or(QString());
    };
    cancelCalls = 0;
    // This mirrors the dictation flow's cancel, so tests see the state change that Cancel causes.
    // The connection belongs to this test's manager and goes away with it at cleanup.
    connect(manager.get(), &FloatingWindowManager::cancelRecordingRequested, this, [this] {
        // What the dictation flow's cancelRecording() leaves behind.
        ++cancelCalls;
        state->setIsRecording(false);
        state->setRecordingStartTime(std::nullopt);
        state->setPartialTranscription(QString());
    });
}

void TestFloatingView::cleanup()
{
    tearDownFixture();
}

FloatingView* TestFloatingView::showAndExpand()
{
    // Expands only when the fresh view is collapsed, because toggling an already open card would
    // close it. Returns null if the manager built no view.
    manager->show(*state);
    FloatingView* view = manager->view();
    if (view && !view->isExpanded())
        view->toggleExpanded();
    return view;
}

QPushButton* TestFloatingView::button(const QString& objectName) const
{
    FloatingView* view = manager->view();
    // Finds the button by object name among the current view's children; null if there is no view
    // or no such button.
    return view ? view->findChild<QPushButton*>(objectName) : nullptr;
}

void TestFloatingView::showBuildsCollapsedPanelAtTheCorner_data()
{
    QTest::addColumn<FloatingWindowPosition>("position");
    QTest::addColumn<QPoint>("origin");
    // Available area (0, 30) 1280 x 770.
    QTest::newRow("bottom right (default)") << FloatingWindowPosition::bottomRight << QPoint(1020, 720);
    QTest::newRow("top left") << FloatingWindowPosition::topLeft << QPoint(20, 50);
    QTest::newRow("bottom centre") << FloatingWindowPosition::bottomCenter << QPoint(520, 720);
}

void TestFloatingView::showBuildsCollapsedPanelAtTheCorner()
{
    QFETCH(FloatingWindowPosition, position);
    QFETCH(QPoint, origin);
    settings->setFloatingWindowPosition(position);
    QVERIFY(!manager->panel());
    QVERIFY(!manager->isVisible());
    // The spy is made before the first show, so exactly one visibility change is expected from it.
    QSignalSpy visible(manager.get(), &FloatingWindowManager::isVisibleChanged);

    manager->show(*state);
    FloatingPanel* panel = manager->panel();
    QVERIFY(panel);
    QVERIFY(panel->isVisible());
    QVERIFY(manager->isVisible());
    QCOMPARE(visible.count(), 1);
    QCOMPARE(panel->geometry(), QRect(origin, QSize(240, 60)));
    // The collapsed pill's radius is half its 60 px height.
    QCOMPARE(panel->cornerRadius(), 30.0);
    QVERIFY(!panel->isKeyable());
    // Never activated by showing: the panel asks not to be.
    QVERIFY(panel->testAttribute(Qt::WA_ShowWithoutActivating));
    QVERIFY(panel->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    QVERIFY(panel->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(manager->view());
    QVERIFY(!manager->view()->isExpanded());
}

void TestFloatingView::showFollowsThePointerToAnotherScreen()
{
    // A second screen to the right with no top bar, so its available area equals its whole rect.
    screens->screenList.append({QRect(1280, 0, 1920, 1080), QRect(1280, 0, 1920, 1080)});
    manager->show(*state);
    QCOMPARE(manager->panel()->pos(), QPoint(1020, 720));
    // The pointer moves to the second screen; the next show follows it.
    screens->cursor = QPoint(2000, 500);
    manager->show(*state);
    // Placement uses the screen under the pointer: x = 1280 + 1920 - 20 - 240 = 2940, y = 1080 -
    // 20 - 60 = 1000.
    QCOMPARE(manager->panel()->pos(), QPoint(1280 + 1920 - 260, 1000));
}

void TestFloatingView::hideKeepsPanelAndNextShowStartsAfresh()
{
    FloatingView* first = showAndExpand();
    QVERIFY(first->isExpanded());
    FloatingPanel* panel = manager->panel();
    manager->hide();
    QVERIFY(!manager->isVisible());
    QVERIFY(!panel->isVisible());
    // Hiding keeps the panel object for reuse.
    QCOMPARE(manager->panel(), panel);
    manager->hide(); // a second hide is harmless
    QVERIFY(!manager->isVisible());

    manager->show(*state);
    QCOMPARE(manager->panel(), panel);
    // Each show builds a new view, so the earlier expansion is not carried over, while the panel
    // itself is reused.
    QVERIFY(manager->view() != first);
    QVERIFY(!manager->view()->isExpanded());
    QCOMPARE(panel->size(), QSize(240, 60));
}

void TestFloatingView::pillAndCardPerState_data()
{
    QTest::addColumn<bool>("recording");
    QTest::addColumn<bool>("processing");
    QTest::addColumn<QString>("stage");
    QTest::addColumn<double>("progress");
    QTest::addColumn<QString>("partial");
    QTest::addColumn<std::optional<QString>>("error");
    QTest::addColumn<std::optional<QString>>("notice");
    QTest::addColumn<bool>("preview");
    QTest::addColumn<QString>("pillTitle");
    QTest::addColumn<QString>("pillSecond");
    QTest::addColumn<QString>("cardTitle");
    QTest::addColumn<QString>("cardSecond");
    QTest::addColumn<CardBody>("body");
    QTest::addColumn<Footer>("footer");
    const std::optional<QString> none;
    // The idle second line is the default transcribe shortcut's display string for the Windows
    // keyboard type.
    const QString shortcut =
        Settings::defaultShortcuts(Settings::KeyboardType::windows).transcribe.displayString();

    // Columns in order: recording, processing, stage, progress, partial, error, notice, preview;
    // then pill title, pill second line, card title, card second line, body and footer.
    QTest::newRow("idle") << false << false << "" << 0.0 << "" << none << none << false << "Ready" << shortcut
                          << "Ready" << shortcut << CardBody::idle << Footer::none;
    QTest::newRow("recording") << true << false << "" << 0.0 << "" << none << none << false << "Recording"
                               << "0:00"
                               << "Recording"
                               << "0:00" << CardBody::recording << Footer::cancel;
    QTest::newRow("recording with streamed text")
        << true << false << "" << 0.0 << "你好世界" << none << none << false << "Recording"
        << "0:00"
        << "" // the header gives way to the live text
        << "" << CardBody::streaming << Footer::cancel;
    // A progress of 0.3 shows as "30%" on both the pill and the card.
    QTest::newRow("processing") << false << true << "Translating..." << 0.3 << "" << none << none << false
                                << "Translating..."
                                << "30%"
                                << "Translating..."
                                << "30%" << CardBody::processing << Footer::none;
    QTest::newRow("error") << false << false << "" << 0.0 << ""
                           << std::optional<QString>("Network unreachable") << none << false
                           << "Network unreachable"
                           << ""
                           << "Error"
                           << "" << CardBody::error << Footer::none;
    QTest::newRow("notice") << false << false << "" << 0.0 << "" << none
                            << std::optional<QString>("Too short") << false << "Too short"
                            << ""
                            << "Notice"
                            << "" << CardBody::notice << Footer::none;
    QTest::newRow("no microphone") << false << false << "" << 0.0 << ""
                                   << std::optional<QString>(
                                          RecordingError(RecordingError::Kind::noMicrophone).description())
                                   << none << false << "No microphone found"
                                   << ""
                                   << "Error"
                                   << "" << CardBody::error << Footer::none;
    // Preview waiting: the text sits in the editor with Apply and Discard, while the pill still
    // reads Ready and the shortcut.
    QTest::newRow("preview waiting") << false << false << "Ready to apply" << 1.0 << "Hello there" << none
                                     << none << true << "Ready" << shortcut << "Ready" << shortcut
                                     << CardBody::editor << Footer::applyDiscard;
    // The error takes the body, but with preview text still pending, Apply and Discard stay so the
    // user can try again.
    QTest::newRow("failed paste of a preview: error with buttons")
        << false << false << "" << 0.0 << "Hello there" << std::optional<QString>("Busy") << none << true
        << "Busy"
        << ""
        << "Error"
        << "" << CardBody::error << Footer::applyDiscard;
}

void TestFloatingView::pillAndCardPerState()
{
    QFETCH(bool, recording);
    QFETCH(bool, processing);
    QFETCH(QString, stage);
    QFETCH(double, progress);
    QFETCH(QString, partial);
    QFETCH(std::optional<QString>, error);
    QFETCH(std::optional<QString>, notice);
    QFETCH(bool, preview);
    QFETCH(QString, pillTitle);
    QFETCH(QString, pillSecond);
    QFETCH(QString, cardTitle);
    QFETCH(QString, cardSecond);
    QFETCH(CardBody, body);
    QFETCH(Footer, footer);

    // Set before show, so the view reads the preview setting from the start.
    settings->setPreviewBeforeInsert(preview);
    manager->show(*state);
    FloatingView* view = manager->view();
    // Set the state while the pill shows, then open the card.
    state->setProcessingStage(stage);
    state->setProcessingProgress(progress);
    state->setLastError(error);
    state->setLastNotice(notice);
    // The start time is set before the flag, so the timer already reads 0:00 when recording
    // begins.
    if (recording) {
        state->setRecordingStartTime(clock->now());
        state->setIsRecording(true);
    }
    state->setIsProcessing(processing);
    state->setPartialTranscription(partial);
    QCOMPARE(wholePillTitle(view), pillTitle);
    QCOMPARE(view->pillSecondLineText(), pillSecond);
    // The state changes above may already have opened the card by themselves, so it is toggled
    // only when still collapsed.
    if (!view->isExpanded())
        view->toggleExpanded();
    QCOMPARE(view->cardTitleText(), cardTitle);
    QCOMPARE(view->cardSecondLineText(), cardSecond);
    QCOMPARE(view->cardBody(), body);
    QCOMPARE(view->cardFooter(), footer);
}

void TestFloatingView::pillTimerAdvancesWithTheClock()
{
    manager->show(*state);
    // The recording mode is part of the pill title, as "Recording (Translate)".
    state->setRecordingMode(RecordingMode::translate);
    state->setRecordingStartTime(clock->now());
    state->setIsRecording(true);
    FloatingView* view = manager->view();
    QCOMPARE(wholePillTitle(view), QStringLiteral("Recording (Translate)"));
    QCOMPARE(view->pillSecondLineText(), QStringLiteral("0:00"));
    clock->advance(1s);
    QCOMPARE(view->pillSecondLineText(), QStringLiteral("0:01"));
    // 1 s + 64 s = 65 s, shown as minutes and two-digit seconds: 1:05.
    clock->advance(64s);
    QCOMPARE(view->pillSecondLineText(), QStringLiteral("1:05"));
    // An error raised during the recording stays out of the pill until it ends.
    state->setLastError(QStringLiteral("Mic unplugged"));
    QCOMPARE(wholePillTitle(view), QStringLiteral("Recording (Translate)"));
    state->setIsRecording(false);
    QCOMPARE(wholePillTitle(view), QStringLiteral("Mic unplugged"));
    // Once the error shows, the second line is empty instead of a timer.
    QCOMPARE(view->pillSecondLineText(), QString());
}

void TestFloatingView::everyTimerShowsTheSameSecond()
{
    state->setRecordingStartTime(clock->now());
    state->setIsRecording(true);
    // The view is built 250 ms into the recording and the card 400 ms later, so all three timers
    // start at different moments.
    clock->advance(250ms); // the panel shows a moment after the recording began
    manager->show(*state);
    FloatingView* view = manager->view();
    clock->advance(400ms);
    view->toggleExpanded(); // the card's large timer is built now
    auto* large = view->findChild<QLabel*>(QStringLiteral("bigTimer"));
    QVERIFY(large);
    for (int step = 1; step <= 25; ++step) {
        clock->advance(100ms);
        // 0.65 s after the start plus the steps taken: whole seconds since the start.
        const int seconds = (650 + step * 100) / 1000;
        const QString expected = QStringLiteral("0:%1").arg(seconds, 2, 10, QLatin1Char('0'));
        QCOMPARE(large->text(), expected);
        QCOMPARE(view->cardSecondLineText(), expected);
        QCOMPARE(view->pillSecondLineText(), expected);
    }
}

void TestFloatingView::pillGrowsToItsMessageAtItsAnchor_data()
{
    QTest::addColumn<FloatingWindowPosition>("position");
    // One row per position, named by its raw value.
    for (const auto position : allFloatingWindowPositions())
        QTest::newRow(qPrintable(rawValue(position))) << position;
}

void TestFloatingView::pillGrowsToItsMessageAtItsAnchor()
{
    QFETCH(FloatingWindowPosition, position);
    settings->setFloatingWindowPosition(position);
    manager->show(*state);
    FloatingPanel* panel = manager->panel();
    FloatingView* view = manager->view();
    const QRect available = screens->screenList[0].available;
    // The expected place comes from the panel's own anchoredOrigin, so each position checks the
    // anchoring rule rather than fixed numbers.
    const auto placed = [&](const QSize& size) {
        return QRect(FloatingPanel::anchoredOrigin(available, size, position), size);
    };
    QCOMPARE(panel->geometry(), placed(FloatingPill::smallestSize));

    // Each message resizes the panel to what the pill asks for, at the same anchor; the shape and
    // the glass follow. The last one takes the pill back to its smallest.
    const QList<std::optional<QString>> errors{
        QStringLiteral("The microphone stopped sending sound"),
        QStringLiteral("The microphone stopped sending sound in the middle of the recording, so nothing "
                       "was sent to be transcribed"),
        QStringLiteral("First line of it\nSecond line of it\nThird line of it\nFourth line of it"),
        std::nullopt,
    };
    QSize previous = FloatingPill::smallestSize;
    // Each message must change the size, otherwise a resize would go untested. The final nullopt
    // takes the pill back to its smallest size.
    for (const auto& error : errors) {
        state->setLastError(error);
        const QSize wanted = view->currentSize();
        QVERIFY(wanted != previous);
        previous = wanted;
        // Checked before the animation runs, then again after it finishes, so both the target and
        // the final geometry are at the anchor.
        QCOMPARE(panel->resizeTarget(), placed(wanted));
        finishAnimations(panel);
        QCOMPARE(panel->geometry(), placed(wanted));
        QCOMPARE(panel->cornerRadius(), FloatingPanel::cornerRadius(wanted.height()));
        QCOMPARE(view->currentCornerRadius(), panel->cornerRadius());
        // The view's pill title must equal a FloatingStatus computed from the same state and
        // settings.
        QCOMPARE(wholePillTitle(view), FloatingStatus(*state, *settings).pillTitle());
    }
    QCOMPARE(panel->geometry(), placed(FloatingPill::smallestSize));

    // The card and back: to the pill's size for what it shows then.
    state->setLastError(errors[1]);
    finishAnimations(panel);
    // The pill's size while errors[1] shows; collapsing must return to this size, not to the
    // smallest.
    const QSize pill = panel->size();
    view->toggleExpanded();
    finishAnimations(panel);
    QCOMPARE(panel->geometry(), placed(FloatingView::expandedSize));
    view->toggleExpanded();
    finishAnimations(panel);
    QCOMPARE(panel->geometry(), placed(pill));
}

void TestFloatingView::showTakesTheMessagesSizeAtOnce()
{
    // An error raised before the show (a recording that could not start): the pill is shown at
    // the size its message needs, placed at its anchor, without a resize after.
    state->setLastError(RecordingError(RecordingError::Kind::noPermission).description());
    manager->show(*state);
    FloatingPanel* panel = manager->panel();
    const QSize wanted = manager->view()->currentSize();
    QVERIFY(wanted.width() > FloatingPill::smallestSize.width());
    // No resize has started: the first geometry was already the right one.
    QVERIFY(!panel->isResizing());
    QCOMPARE(panel->geometry(), QRect(FloatingPanel::anchoredOrigin(screens->screenList[0].available, wanted,
                                                                    settings->floatingWindowPosition()),
                                      wanted));
    QCOMPARE(panel->cornerRadius(), FloatingPanel::cornerRadius(wanted.height()));
    QCOMPARE(wholePillTitle(manager->view()), *state->lastError());
    // Shown again after the message has gone: the smallest pill at once.
    state->setLastError(std::nullopt);
    // Showing again while visible, with no message, must snap to the smallest size without
    // animating.
    manager->show(*state);
    QVERIFY(!panel->isResizing());
    QCOMPARE(panel->size(), FloatingPill::smallestSize);
}

void TestFloatingView::noticeIsReadWholeByScreenReaders()
{
    // Two notices told together: the pill and the card each give a screen reader the whole text,
    // both lines, as the name of a text on screen, and say that it is a notice.
    const QString notice = QStringLiteral("Your preferences file could not be read and was set aside.\n"
                                          "Your conversations file could not be read and was set aside as: "
                                          "~/.local/share/Kova/chat_sessions_frank.json.unreadable");
    state->setLastNotice(notice);
    manager->show(*state);
    FloatingPanel* panel = manager->panel();
    // The accessible tree is queried only once the window is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    QAccessibleInterface* pillText = findReadable(QAccessible::queryAccessibleInterface(panel), notice);
    QVERIFY(pillText);
    QCOMPARE(pillText->role(), QAccessible::StaticText);
    // The role says static text, and the description carries the localized word "Notice".
    QCOMPARE(pillText->text(QAccessible::Description), loc(QStringLiteral("Notice")));

    manager->view()->toggleExpanded();
    QAccessibleInterface* cardText = findReadable(QAccessible::queryAccessibleInterface(panel), notice);
    QVERIFY(cardText);
    // After expanding, the match must be the card's own element, not the pill's.
    QVERIFY(cardText != pillText);
    QCOMPARE(cardText->role(), QAccessible::StaticText);
    QCOMPARE(cardText->text(QAccessible::Description), loc(QStringLiteral("Notice")));
}

void TestFloatingView::noMicrophoneCardOffersTheSoundSettings()
{
    QSignalSpy asked(manager.get(), &FloatingWindowManager::soundSettingsRequested);
    // With any error other than no microphone, the settings button exists but stays hidden.
    state->setLastError(QStringLiteral("Busy"));
    FloatingView* view = showAndExpand();
    QCOMPARE(view->cardBody(), CardBody::error);
    QPushButton* settingsButton = button(QStringLiteral("soundSettingsButton"));
    QVERIFY(settingsButton);
    QVERIFY(!settingsButton->isVisible()); // not for any other error

    // Changing the error while the card is open updates the button's visibility in place.
    state->setLastError(RecordingError(RecordingError::Kind::noMicrophone).description());
    QVERIFY(settingsButton->isVisible());
    QTest::mouseClick(settingsButton, Qt::LeftButton);
    QCOMPARE(asked.count(), 1);
    // Opening the settings leaves the card and its message as they are.
    QVERIFY(view->isExpanded());
    QCOMPARE(view->cardBody(), CardBody::error);
}

// A desktop where no sound settings program is found gets no button that does nothing: the text
// says where to look instead.
void TestFloatingView::noMicrophoneCardSaysWhereToLookWhereNothingOpens()
{
    // The manager is told that no sound settings program can be opened.
    manager->setCanOpenSoundSettings([] { return false; });
    state->setLastError(RecordingError(RecordingError::Kind::noMicrophone).description());
    FloatingView* view = showAndExpand();
    QCOMPARE(view->cardBody(), CardBody::error);
    QPushButton* settingsButton = button(QStringLiteral("soundSettingsButton"));
    QVERIFY(settingsButton);
    QVERIFY(!settingsButton->isVisible());
    auto* body = manager->panel()->findChild<MessageCardBody*>();
    QVERIFY(body);
    // The body is the error's description, a newline, then the localized hint that says where to
    // look.
    QCOMPARE(body->text(),
             RecordingError(RecordingError::Kind::noMicrophone).description() + QLatin1Char('\n') +
                 loc(QStringLiteral("Connect a microphone, or choose one in your desktop's sound "
                                    "settings or volume control (such as pavucontrol), then try "
                                    "again.")));
}

void TestFloatingView::shapeFollowsThePanelsSize()
{
    // The window's rounded shape matches its size after each show, expansion and collapse, the
    // same shape applied again included.
    const auto shapeFits = [](FloatingPanel* panel) {
        // The shape fits when its bounding box is the whole window, the rounded corners leave both
        // corner pixels outside, and the centre is inside.
        const QRegion mask = panel->mask();
        const QRect r = panel->rect();
        return mask.boundingRect() == r && !mask.contains(r.topLeft()) && !mask.contains(r.bottomRight()) &&
               mask.contains(r.center());
    };
    manager->show(*state);
    FloatingPanel* panel = manager->panel();
    QVERIFY(shapeFits(panel));
    const QRegion pillShape = panel->mask();
    // Showing again while already visible gives the same mask.
    manager->show(*state);
    QVERIFY(shapeFits(panel));
    QCOMPARE(panel->mask(), pillShape);
    manager->view()->toggleExpanded();
    // QTRY_VERIFY runs the event loop until the resize animation ends.
    QTRY_VERIFY(!panel->isResizing());
    // The card's size is 380 x 320.
    QCOMPARE(panel->size(), QSize(380, 320));
    QVERIFY(shapeFits(panel));
    manager->view()->toggleExpanded();
    QTRY_VERIFY(!panel->isResizing());
    QVERIFY(shapeFits(panel));
    QCOMPARE(panel->mask(), pillShape);
    // Shown again while the card was open: the pill's shape at once.
    manager->view()->toggleExpanded();
    QTRY_VERIFY(!panel->isResizing());
    // Hidden with the card open, then shown: the pill's shape comes back without waiting for a
    // resize.
    manager->hide();
    manager->show(*state);
    QVERIFY(shapeFits(panel));
    QCOMPARE(panel->mask(), pillShape);
}

void TestFloatingView::expandingResizesAroundTheAnchor()
{
    settings->setFloatingWindowPosition(FloatingWindowPosition::bottomRight);
    manager->show(*state);
    FloatingPanel* panel = manager->panel();
    const QRect pill = panel->geometry();
    manager->view()->toggleExpanded();
    // The bottom-right corner stays 20 px from the edges of the available area.
    QCOMPARE(panel->resizeTarget(), QRect(1280 - 20 - 380, 800 - 20 - 320, 380, 320));
    QCOMPARE(panel->resizeTarget().bottomRight(), pill.bottomRight());
    manager->view()->toggleExpanded();
    QCOMPARE(panel->resizeTarget(), pill);

    settings->setFloatingWindowPosition(FloatingWindowPosition::topLeft);
    // Showing after the setting changes moves the panel, so expanding grows from the new anchor at
    // (20, 50).
    manager->show(*state);
    manager->view()->toggleExpanded();
    QCOMPARE(panel->resizeTarget(), QRect(20, 50, 380, 320));
}

void TestFloatingView::showingDuringAResizeLeavesThePill_data()
{
    QTest::addColumn<bool>("hideFirst");
    QTest::newRow("shown again") << false;
    QTest::newRow("hidden, then shown") << true;
}

void TestFloatingView::showingDuringAResizeLeavesThePill()
{
    QFETCH(bool, hideFirst);
    manager->show(*state);
    FloatingPanel* panel = manager->panel();
    const QRect pill = panel->geometry();
    manager->view()->toggleExpanded();
    QVERIFY(panel->isResizing()); // the card is still growing when the next dictation shows the panel
    if (hideFirst)
        manager->hide();
    manager->show(*state);

    // Whatever resize is still running plays to its end.
    for (auto* animation : panel->findChildren<QPropertyAnimation*>()) {
        if (animation->targetObject() == panel && animation->state() == QAbstractAnimation::Running)
            animation->setCurrentTime(animation->duration());
    }
    // The show collapsed the card, so the finished resize leaves the pill's geometry and its 30 px
    // radius.
    QVERIFY(!manager->view()->isExpanded());
    QVERIFY(!panel->isResizing());
    QCOMPARE(panel->geometry(), pill);
    QCOMPARE(panel->cornerRadius(), 30.0);
}

void TestFloatingView::tapWithoutPanelOnlyTogglesContent()
{
    // A view built by hand, with no panel under it, shown at the pill's size.
    FloatingView view(*state, *settings, *recorder, *manager, *clock);
    view.resize(FloatingPill::smallestSize);
    view.show();
    QVERIFY(!manager->panel());
    // A click at the centre of the 240 x 60 pill toggles the card.
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(120, 30));
    QVERIFY(view.isExpanded());
    // The view reports the card's size, yet the manager still creates no panel: the tap changes
    // only the content.
    QCOMPARE(view.currentSize(), QSize(380, 320));
    QVERIFY(!manager->panel());
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(120, 30));
    QVERIFY(!view.isExpanded());
}

void TestFloatingView::previewFlowExpandsAndBecomesKeyable()
{
    settings->setPreviewBeforeInsert(true);
    // The id the fake reports as the active window; it is remembered when the panel becomes
    // keyable.
    activeWindow->active = 0x4200007;
    manager->show(*state);
    FloatingView* view = manager->view();
    QSignalSpy expanded(view, &FloatingView::expandedChanged);

    // With preview on, starting a recording opens the card.
    state->setIsRecording(true);
    QVERIFY(view->isExpanded()); // opened by the recording
    QCOMPARE(view->cardBody(), CardBody::recording);
    state->setIsRecording(false);
    state->setIsProcessing(true);
    QCOMPARE(view->cardBody(), CardBody::processing);
    QVERIFY(!manager->panel()->isKeyable());
    // The text arrives while processing; when processing ends with text waiting, the editor shows
    // and the panel takes keys.
    state->setPartialTranscription(QStringLiteral("Draft text"));
    state->setIsProcessing(false);
    QVERIFY(manager->panel()->isKeyable());
    QCOMPARE(manager->previousApp(), quint64(0x4200007));
    QVERIFY(view->isExpanded()); // already open: only made keyable
    // Only the recording's expansion was emitted; becoming keyable while open does not toggle the
    // card again.
    QCOMPARE(expanded.count(), 1);
    QCOMPARE(view->cardBody(), CardBody::editor);
    QCOMPARE(view->editor()->toPlainText(), QStringLiteral("Draft text"));

    // Collapsed by the user: a result still opens it again.
    view->toggleExpanded();
    // Processing that ends again with the text still in the state opens the collapsed card.
    state->setIsProcessing(true);
    state->setIsProcessing(false);
    QVERIFY(view->isExpanded());

    // Text streaming in while recording opens a collapsed card too.
    view->toggleExpanded();
    // The text is cleared first, so the recording shows its own body before the user collapses the
    // card.
    state->setPartialTranscription(QString());
    state->setIsRecording(true); // opens it
    view->toggleExpanded();
    state->setPartialTranscription(QStringLiteral("live"));
    QVERIFY(view->isExpanded());
    QCOMPARE(view->cardBody(), CardBody::streaming);
}

void TestFloatingView::withoutPreviewNothingExpandsByItself()
{
    settings->setPreviewBeforeInsert(false);
    manager->show(*state);
    FloatingView* view = manager->view();
    state->setIsRecording(true);
    state->setPartialTranscription(QStringLiteral("live"));
    state->setIsRecording(false);
    state->setIsProcessing(true);
    state->setIsProcessing(false);
    // Without preview, neither a recording, live text nor an ended processing opens the card or
    // takes keys.
    QVERIFY(!view->isExpanded());
    QVERIFY(!manager->panel()->isKeyable());
    // 0 means no window is remembered.
    QCOMPARE(manager->previousApp(), quint64(0));
}

void TestFloatingView::keyableWhileOwnWindowInFrontKeepsPreviousApp()
{
    manager->show(*state);
    activeWindow->active = 0x1111;
    // The active window at this moment is remembered as the one to go back to.
    manager->makeKeyable(true);
    QCOMPARE(manager->previousApp(), quint64(0x1111));
    // Our own panel in front: nothing to go back to, the remembered window stays.
    activeWindow->active = manager->panel()->winId();
    manager->makeKeyable(true);
    QCOMPARE(manager->previousApp(), quint64(0x1111));
    manager->makeKeyable(false);
    QVERIFY(!manager->panel()->isKeyable());
    QCOMPARE(manager->previousApp(), quint64(0x1111));
    // No window active at all: none remembered.
    activeWindow->active = 0;
    manager->makeKeyable(true);
    QCOMPARE(manager->previousApp(), quint64(0));
}

void TestFloatingView::editorWritesBackAndEmptyTextRemovesButtons()
{
    settings->setPreviewBeforeInsert(true);
    state->setPartialTranscription(QStringLiteral("first draft"));
    FloatingView* view = showAndExpand();
    QCOMPARE(view->cardBody(), CardBody::editor);
    QPlainTextEdit* editor = view->editor();
    editor->setPlainText(QStringLiteral("second draft"));
    // Each edit is written straight back to the state's partial transcription.
    QCOMPARE(state->partialTranscription(), QStringLiteral("second draft"));
    editor->clear();
    QCOMPARE(state->partialTranscription(), QString());
    // Once the editor is empty there is nothing to apply, so the body is idle and the footer has
    // no buttons.
    QCOMPARE(view->cardBody(), CardBody::idle);
    QCOMPARE(view->cardFooter(), Footer::none);
}

void TestFloatingView::applyInsertsEditedTextAndReturnsFocus()
{
    settings->setPreviewBeforeInsert(true);
    activeWindow->active = 0x5000001;
    manager->show(*state);
    state->setIsProcessing(true);
    state->setPartialTranscription(QStringLiteral("helo wrld"));
    state->setIsProcessing(false); // keyable, previous window remembered
    FloatingView* view = manager->view();
    view->editor()->setPlainText(QStringLiteral("hello world"));
    QPushButton* apply = button(QStringLiteral("applyButton"));
    QVERIFY(apply);

    activeWindow->active = manager->panel()->winId(); // the user clicked into the panel
    QTest::mouseClick(apply, Qt::LeftButton);
    // At once: the editor is empty, the panel gives the focus back, nothing pasted yet.
    QCOMPARE(state->partialTranscription(), QString());
    // Focus goes back once to the window remembered before the user clicked into the panel, and
    // that memory is cleared.
    QCOMPARE(activeWindow->activated, QList<quint64>{0x5000001});
    QCOMPARE(manager->previousApp(), quint64(0));
    QVERIFY(!manager->panel()->isKeyable());
    QCOMPARE(view->cardBody(), CardBody::idle);
    QCOMPARE(view->cardFooter(), Footer::none);
    QVERIFY(keys->posted.isEmpty());
    QVERIFY(view->isExpanded()); // Apply does not collapse
    QVERIFY(manager->panel()->isVisible());

    // Nothing is posted 149 ms after Apply; by 2149 ms exactly one paste has happened, with the
    // edited text.
    clock->advance(149ms);
    QVERIFY(keys->posted.isEmpty());
    clock->advance(2s);
    QCOMPARE(pasted, QStringList{QStringLiteral("hello world")});
    // Pasted: the card goes with the panel.
    QVERIFY(!manager->isVisible());
    QVERIFY(!manager->panel()->isVisible());
    // The applied text is kept in the history and marked as inserted.
    const auto entries = history->entries();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0].text, QStringLiteral("hello world"));
    QVERIFY(entries[0].inserted);
    QCOMPARE(state->lastError(), std::nullopt);

    // A second Apply with nothing remembered only gives up the focus.
    manager->resignKeyAndActivatePreviousApp();
    // The activation list still has one entry: nothing was activated the second time.
    QCOMPARE(activeWindow->activated.size(), 1);
}

void TestFloatingView::applyWhoseInsertionFailsShowsErrorAndKeepsHistory()
{
    settings->setPreviewBeforeInsert(true);
    // Only the inserter's trust refuses, so insertion fails while everything else goes on.
    insertTrust->trusted = false;
    state->setPartialTranscription(QStringLiteral("keep me"));
    FloatingView* view = showAndExpand();
    // Called directly instead of clicking the button.
    view->applyText();
    clock->advance(2s);
    QVERIFY(keys->posted.isEmpty());
    const auto entries = history->entries();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0].text, QStringLiteral("keep me"));
    // The entry is kept but marked not inserted, and the error names Accessibility.
    QVERIFY(!entries[0].inserted);
    QVERIFY(state->lastError().has_value());
    QVERIFY(state->lastError()->contains(QStringLiteral("Accessibility")));
    QCOMPARE(view->cardBody(), CardBody::error);
    // The card stays to say why.
    QVERIFY(manager->isVisible());
    QVERIFY(manager->panel()->isVisible());
}

void TestFloatingView::applyKeepsTheTextWhateverComesMeanwhile_data()
{
    QTest::addColumn<Meanwhile>("meanwhile");
    QTest::addColumn<QStringList>("pastedText");

    // The next recording's panel replaces the view that asked: the paste goes on.
    QTest::newRow("panel shown again")
        << Meanwhile::panelShownAgain << QStringList{QStringLiteral("keep me")};
    // The quit ends the paste: the text stays in the history, and a quit is no error to show.
    QTest::newRow("quit during the pause") << Meanwhile::quitDuringThePause << QStringList();
    QTest::newRow("quit during the paste") << Meanwhile::quitDuringThePaste << QStringList();
}

void TestFloatingView::applyKeepsTheTextWhateverComesMeanwhile()
{
    QFETCH(Meanwhile, meanwhile);
    QFETCH(QStringList, pastedText);
    settings->setPreviewBeforeInsert(true);
    state->setPartialTranscription(QStringLiteral("keep me"));
    // A QPointer turns null once the view is deleted, which the panel-shown-again case waits for.
    const QPointer<FloatingView> view = showAndExpand();
    view->applyText();

    switch (meanwhile) {
    case Meanwhile::panelShownAgain:
        manager->show(*state);
        // QTRY_VERIFY runs the event loop until the replaced view is gone.
        QTRY_VERIFY(!view);
        break;
    case Meanwhile::quitDuringThePause:
        // Still inside the pause before the paste; cancelSleeps ends the waiting sleep, as a quit
        // would.
        clock->advance(100ms);
        clock->cancelSleeps();
        break;
    case Meanwhile::quitDuringThePaste:
        // At 150 ms the insertion is in flight, while at 149 ms in the Apply test nothing had been
        // posted: the pause ends between the two.
        clock->advance(150ms);
        QVERIFY(inserter->isInFlight());
        clock->cancelSleeps();
        break;
    }
    // Enough time for any remaining step to finish, so the in-flight flag must be clear in every
    // case.
    clock->advance(2s);
    QVERIFY(!inserter->isInFlight());
    QCOMPARE(pasted, pastedText);
    const auto entries = history->entries();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0].text, QStringLiteral("keep me"));
    // The entry is marked inserted only in the case that pasted.
    QCOMPARE(entries[0].inserted, !pastedText.isEmpty());
    QCOMPARE(state->lastError(), std::nullopt);
}

void TestFloatingView::discardClearsTextErrorAndNotice()
{
    settings->setPreviewBeforeInsert(true);
    activeWindow->active = 0x77;
    state->setPartialTranscription(QStringLiteral("unwanted"));
    FloatingView* view = showAndExpand();
    // Makes the panel keyable and remembers window 0x77 before the error and notice arrive.
    manager->makeKeyable(true);
    state->setLastError(QStringLiteral("Busy"));
    state->setLastNotice(QStringLiteral("Too short"));
    // An error and a notice over pending preview text still leave Apply and Discard.
    QCOMPARE(view->cardFooter(), Footer::applyDiscard);

    QTest::mouseClick(button(QStringLiteral("discardButton")), Qt::LeftButton);
    // Nothing is left to show: the card goes with the panel.
    QVERIFY(!manager->isVisible());
    QVERIFY(!manager->panel()->isVisible());
    QCOMPARE(state->partialTranscription(), QString());
    QCOMPARE(state->lastError(), std::nullopt);
    QCOMPARE(state->lastNotice(), std::nullopt);
    QCOMPARE(view->cardBody(), CardBody::idle);
    QCOMPARE(view->cardFooter(), Footer::none);
    clock->advance(2s);
    // Even after 2 s, Discard stores nothing in history and posts no keys.
    QVERIFY(history->entries().isEmpty());
    QVERIFY(keys->posted.isEmpty());
    // The panel stays keyable and keeps the remembered window until the next Apply.
    QVERIFY(manager->panel()->isKeyable());
    QCOMPARE(manager->previousApp(), quint64(0x77));
    QVERIFY(activeWindow->activated.isEmpty());
}

void TestFloatingView::cancelButtonCancelsTheRecording()
{
    state->setRecordingStartTime(clock->now());
    state->setIsRecording(true);
    FloatingView* view = showAndExpand();
    QCOMPARE(view->cardFooter(), Footer::cancel);
    // The click emits cancelRecordingRequested; the handler from init clears the recording, so the
    // card returns to idle.
    QTest::mouseClick(button(QStringLiteral("cancelButton")), Qt::LeftButton);
    QCOMPARE(cancelCalls, 1);
    QCOMPARE(view->cardBody(), CardBody::idle);
    QCOMPARE(view->cardFooter(), Footer::none);
}

void TestFloatingView::noAudioWarningFollowsTheRecorder()
{
    // Authorized access lets checkPermission and startRecording proceed; a non-empty result means
    // the recording started.
    microphone->current = MicrophoneAccess::Status::authorized;
    state->setRecordingStartTime(clock->now());
    state->setIsRecording(true);
    FloatingView* view = showAndExpand();
    QCOMPARE(view->cardBody(), CardBody::recording);
    recorder->checkPermission();
    QVERIFY(!recorder->startRecording().isEmpty());
    auto warningShown = [view] {
        // The warning counts as shown when any label starting with "No audio detected" is visible
        // within the view.
        for (auto* label : view->findChildren<QLabel*>()) {
            if (label->text().startsWith(QStringLiteral("No audio detected")) && label->isVisibleTo(view))
                return true;
        }
        return false;
    };
    clock->advance(1s);
    QVERIFY(!warningShown()); // under 2 s: the hint
    clock->advance(1s);
    QVERIFY(warningShown()); // 2 s of silence
    // Once levels rise to -10 average and -5 peak, the warning is gone 100 ms later.
    capture->average = -10;
    capture->peak = -5;
    clock->advance(100ms);
    QVERIFY(!warningShown());
    // The recording started in this test is cancelled before cleanup tears down the recorder.
    recorder->cancelRecording();
}

QTEST_MAIN(TestFloatingView)
#include "tst_floatingview.moc"
