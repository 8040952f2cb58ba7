/*
 * Drives the floating panel through a table of states and messages and checks how it lays them out
 * in the running language and font. Each data row fills the shared state through setState, the
 * fixture's manager shows the panel, and the test finds the pill or the expanded card by child
 * type and object name, then compares geometry that Qt reports. The pill tests check that the
 * panel takes the pill's wanted size at the screen corner, that every drawn line stays between
 * icon and chevron, and that the tooltip and accessible name carry the whole text. The card test
 * checks that the text sits below its symbol inside a scroll area. Every case ends by saving a
 * screenshot named after the language and the data tag.
 */
#include "FakePanelPlatform.h"
#include "PanelFixture.h"
#include "Screenshots.h"
#include "app/DictationFlow.h"
#include "foundation/L10n.h"
#include "foundation/RecordingError.h"
#include "foundation/TextInsertionError.h"
#include "panel/FloatingPanel.h"
#include "panel/FloatingPill.h"
#include "panel/FloatingView.h"
#include "panel/MessageCardBody.h"
#include "panel/StatusIndicator.h"
#include "service/AIServiceError.h"
#include "service/AuthStoreError.h"
#include "service/JSONError.h"
#include "service/KovaAPI.h"
#include "service/KovaAPIError.h"
#include "service/NetworkTransferError.h"
#include "service/QwenASRError.h"
#include "service/ResponseTooLargeError.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

// Needed so addColumn and QFETCH can carry these types in data rows; without them the table
// columns do not compile.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(RecordingMode)

// Every message the floating panel can show, in the language the test runs in (ctest runs it in
// English, Chinese and Japanese) at the desktop's default font: the pill shows each whole between
// its icon and its chevron, growing at its corner as far as it needs, and the card shows each error
// and notice whole below its symbol. A screenshot of each goes to $TALVORI_SCREENSHOT_DIR.
class TestPanelMessages : public QObject, private PanelFixture<FakePanelPlatform> {
    Q_OBJECT
private Q_SLOTS:
    // QtTest calls init before, and cleanup after, each test function and each of its data rows,
    // so every row runs on a fixture built anew by buildFixture.
    void init() { buildFixture(); }
    void cleanup() { tearDownFixture(); }
    void pillShowsEveryMessageWhole_data();
    void pillShowsEveryMessageWhole();
    void pillCutsOnlyWhatGoesBeyondItsLines();
    void cardShowsEveryMessageBelowItsSymbol_data();
    void cardShowsEveryMessageBelowItsSymbol();

private:
    // Reads the current row's columns with QFETCH, so it may only run inside a test function whose
    // data function called addColumns; a missing column fails the test.
    void setState();
};

namespace {

// Maps the widget's origin into the ancestor's coordinates and keeps the widget's own size: a
// label at (10, 4) inside a child placed at (30, 0) of the pill gives QRect(40, 4, w, h).
QRect rectIn(const QWidget* widget, const QWidget* ancestor)
{
    return QRect(widget->mapTo(ancestor, QPoint(0, 0)), widget->size());
}

// The visible look of the status indicator: the waveform or the symbol drawn.
const QWidget* iconLook(const StatusIndicator* indicator)
{
    // Only direct children count, and the first one visible relative to the indicator wins;
    // nullptr means none is shown yet.
    for (const QWidget* look : indicator->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (look->isVisibleTo(indicator))
            return look;
    }
    return nullptr;
}

// What is read of a text once it is put on lines: every character but the spaces where lines
// break.
QString withoutSpaces(QString text)
{
    // Removes every whitespace character, including the newlines that wrapping adds, so
    // "Try\nagain" and "Try again" both become "Tryagain" and compare equal.
    text.removeIf([](QChar c) { return c.isSpace(); });
    return text;
}

// The order here must match the order of values in every newRow: recording, mode, processing,
// stage, error, notice, and then nextStep.
void addColumns()
{
    QTest::addColumn<bool>("recording");
    QTest::addColumn<RecordingMode>("mode");
    QTest::addColumn<bool>("processing");
    QTest::addColumn<QString>("stage");
    QTest::addColumn<std::optional<QString>>("error");
    QTest::addColumn<std::optional<QString>>("notice");
    // What the card adds to the message: the next step, for a missing microphone.
    QTest::addColumn<QString>("nextStep");
}

// A message row is an idle state: not recording, transcribe mode, not processing, no stage, only
// the error set; an empty nextStep means the card must hide its sound settings button.
void addError(const char* tag, const QString& text, const QString& nextStep = {})
{
    QTest::newRow(tag) << false << RecordingMode::transcribe << false << QString() << std::optional(text)
                       << std::optional<QString>() << nextStep;
}

// Like addError but the text goes in the notice column and the error stays empty; a notice never
// has a next step.
void addNotice(const char* tag, const QString& text)
{
    QTest::newRow(tag) << false << RecordingMode::transcribe << false << QString() << std::optional<QString>()
                       << std::optional(text) << QString();
}

// The errors and notices, as the recorder, the inserter, the service client, the dictation flow,
// the account and the application compose them.
void addMessageRows()
{
    using Recording = RecordingError::Kind;
    // The only row with a next step, so the card test expects the description, a newline and this
    // text, and a visible sound settings button.
    addError("no-microphone", RecordingError(Recording::noMicrophone).description(),
             loc("Connect a microphone, or choose one in the sound settings, then try again."));
    addError("no-microphone-access", RecordingError(Recording::noPermission).description());
    addError(
        "recording-setup-failed",
        RecordingError::setupFailed(QStringLiteral("The audio input could not be opened")).description());
    addError("recording-failed", RecordingError(Recording::recordingFailed).description());
    addError("microphone-in-use", RecordingError(Recording::microphoneInUse).description());
    addError("no-recording", loc("No recording to process"));
    addNotice("too-short", loc("Recording too short. Please speak for longer."));
    addNotice("silence",
              loc("No speech detected. Check that the correct microphone is selected in System Settings → "
                  "Sound → Input."));
    addNotice("longest-recording", loc("已达单次最长录音时长（5 分钟），自动结束并开始转写。"));
    addNotice("processing-cancelled", loc("Processing cancelled"));
    // The message names the default AI rewrite shortcut for the windows keyboard type as
    // displayString renders it, so its width follows that string.
    addError("no-selection",
             DictationFlow::noSelectionMessage(
                 Settings::defaultShortcuts(Settings::KeyboardType::windows).aiRewrite.displayString()));
    addError("no-accessibility",
             TextInsertionError(TextInsertionError::Kind::noAccessibilityPermission).description());
    addError("insertion-busy", TextInsertionError(TextInsertionError::Kind::busy).description());

    using Asr = QwenASRError::Kind;
    // Fixed status codes and bodies make each description the same on every run, so screenshots
    // compare across runs.
    addError("asr-http", QwenASRError(Asr::httpError, 502).description());
    addError("asr-invalid", QwenASRError(Asr::invalidResponse).description());
    addError("asr-no-content", QwenASRError(Asr::noContent).description());
    addNotice("asr-nothing-heard", QwenASRError(Asr::emptyRecording).description());
    addNotice("asr-upstream", QwenASRError(Asr::upstreamUnavailable).description());
    using Ai = AIServiceError::Kind;
    addError("ai-http", AIServiceError::httpError(500).description());
    addError("ai-api", AIServiceError::apiError(QStringLiteral("The model is overloaded")).description());
    addError("ai-no-key", AIServiceError(Ai::noAPIKey).description());
    addError("ai-invalid", AIServiceError(Ai::invalidResponse).description());
    addError("ai-no-content", AIServiceError(Ai::noContent).description());
    addError("ai-timeout", AIServiceError(Ai::networkTimeout).description());
    addError("service-http",
             KovaAPIError::httpError(429, QStringLiteral(R"({"detail":"Too many requests"})")).description());
    addError("service-invalid", KovaAPIError::invalidResponse().description());
    // One notice per QNetworkReply code, each passed to networkUnavailable, so every network
    // failure text is laid out on its own.
    addNotice("offline",
              KovaAPIError::networkUnavailable(QNetworkReply::TemporaryNetworkFailureError).description());
    addNotice("network-timeout", KovaAPIError::networkUnavailable(QNetworkReply::TimeoutError).description());
    addNotice("unreachable",
              KovaAPIError::networkUnavailable(QNetworkReply::HostNotFoundError).description());
    addNotice("connection-closed",
              KovaAPIError::networkUnavailable(QNetworkReply::RemoteHostClosedError).description());
    addNotice("network-other",
              KovaAPIError::networkUnavailable(QNetworkReply::UnknownNetworkError).description());
    // 1 << 20 is 1048576.
    addError("reply-too-large", ResponseTooLargeError(1 << 20).description());
    addError("reply-not-json", JSONError::wrongShape(QStringLiteral("text")).description());
    addError("transfer-timeout", NetworkTransferError(QNetworkReply::TimeoutError).description());
    addError("transfer-lost", NetworkTransferError(QNetworkReply::RemoteHostClosedError).description());
    addError("no-keyring", AuthStoreError(AuthStoreError::Kind::noKeyring).description());
    addError("keyring-write", AuthStoreError(AuthStoreError::Kind::keychainWriteFailed).description());
    addError("sign-in-again", KovaAPI::Unauthorized().description());
    addError("something-went-wrong", loc("Something went wrong. Please try again."));
    addError("session-replaced",
             loc("你的账号刚刚在另一台设备上登录了。每个账号只能同时在一台设备使用，声笺会回到登录页面，"
                 "需要重新输入手机号验证。"));
    addError("banned", loc("你的账号已被封禁，无法继续使用。如有疑问请联系客服。"));
    addError("session-expired", loc("登录状态已过期，请重新输入手机号登录。"));
    addError("session-invalid", loc("登录信息无效，请重新输入手机号登录。"));

    // The set-aside paths below have no spaces, so withoutSpaces leaves them intact and every
    // character of a path must still appear after wrapping.
    const QString preferences =
        loc("Your preferences file could not be read and was set aside; the defaults are used.");
    const QString unsaved = loc("Your preferences could not be saved; the file keeps those saved last. "
                                "Saving is tried again with your next change and when you quit.");
    const QString words = loc("Your learned words file could not be read and was set aside as:") +
                          QStringLiteral(" ~/.local/share/Kova/memory_unbound.json.unreadable");
    const QString chats =
        loc("Your conversations file could not be read and was set aside as:") +
        QStringLiteral(" ~/.local/share/Kova/"
                       "chat_sessions_6f1c2d9e-3b4a-4c8e-9f7d-2a5b8c1e0d43.json.unreadable-2");
    addNotice("preferences-set-aside", preferences);
    addNotice("preferences-unsaved", unsaved);
    addNotice("words-set-aside", words);
    addNotice("conversations-set-aside", chats);
    // Told together, each from a line of its own, when they come in one start.
    addNotice("two-files-set-aside", preferences + QLatin1Char('\n') + chats);
    addNotice("three-files-set-aside", preferences + QLatin1Char('\n') + words + QLatin1Char('\n') + chats);
}

// More than the pill takes whole: a long text of the service's own.
QString serviceEssay()
{
    // Forty numbered sentences joined by single spaces, each like "The upstream model returned an
    // error number 1.", passed through apiError so the text has that error's own framing.
    QStringList sentences;
    for (int i = 1; i <= 40; ++i)
        sentences << QStringLiteral("The upstream model returned an error number %1.").arg(i);
    return AIServiceError::apiError(sentences.join(QLatin1Char(' '))).description();
}

} // namespace

void TestPanelMessages::setState()
{
    QFETCH(bool, recording);
    QFETCH(RecordingMode, mode);
    QFETCH(bool, processing);
    QFETCH(QString, stage);
    QFETCH(std::optional<QString>, error);
    QFETCH(std::optional<QString>, notice);
    // Mode, stage and messages are set before the two flags, and the start time, read from the
    // fixture clock, before the recording flag; progress is fixed at 0.42 so each run draws the
    // same.
    state->setRecordingMode(mode);
    state->setProcessingStage(stage);
    state->setProcessingProgress(0.42);
    state->setLastError(error);
    state->setLastNotice(notice);
    if (recording)
        state->setRecordingStartTime(clock->now());
    state->setIsRecording(recording);
    state->setIsProcessing(processing);
}

// State rows with no message come first, then every message row; only no-microphone carries a next
// step.
void TestPanelMessages::pillShowsEveryMessageWhole_data()
{
    addColumns();
    const std::optional<QString> none;
    QTest::newRow("ready") << false << RecordingMode::transcribe << false << "" << none << none << "";
    QTest::newRow("recording") << true << RecordingMode::transcribe << false << "" << none << none << "";
    QTest::newRow("recording-translate")
        << true << RecordingMode::translate << false << "" << none << none << "";
    QTest::newRow("recording-ai") << true << RecordingMode::aiRewrite << false << "" << none << none << "";
    QTest::newRow("thinking") << false << RecordingMode::transcribe << true << "" << none << none << "";
    QTest::newRow("translating") << false << RecordingMode::translate << true << loc("Translating...") << none
                                 << none << "";
    QTest::newRow("ai-processing") << false << RecordingMode::aiRewrite << true << loc("AI Processing...")
                                   << none << none << "";
    // The processing that the length limit started carries its notice.
    QTest::newRow("thinking-after-the-limit")
        << false << RecordingMode::transcribe << true << loc("Thinking...") << none
        << std::optional(loc("已达单次最长录音时长（5 分钟），自动结束并开始转写。")) << "";
    // Message rows after the state rows, so the pill is checked for each error and notice as well
    // as each plain state.
    addMessageRows();
}

void TestPanelMessages::pillShowsEveryMessageWhole()
{
    setState();
    // Shown from the state setState filled; the panel is then waited on until the window manager
    // exposes it.
    manager->show(*state);
    FloatingPanel* panel = manager->panel();
    // Long enough for a loaded machine's window manager.
    QVERIFY(QTest::qWaitForWindowExposed(panel, 20000));
    // The pill is looked up under the view by type; the test fails if it is missing or hidden.
    auto* pill = manager->view()->findChild<FloatingPill*>();
    QVERIFY(pill && pill->isVisible());

    // The panel has the size the pill asks for, within the pill's bounds, at its corner.
    QCOMPARE(panel->size(), pill->wantedSize());
    QCOMPARE(pill->size(), panel->size());
    // Width is bounded on both sides, height only from below, since more lines make the pill
    // taller.
    QVERIFY(pill->width() >= FloatingPill::smallestSize.width() &&
            pill->width() <= FloatingPill::widestWidth);
    QVERIFY(pill->height() >= FloatingPill::smallestSize.height());
    const QRect available = screens->screenList[0].available;
    // QRect's bottomRight is inclusive, so with an available area ending at (1919, 1039) the
    // panel's bottom right is at (1899, 1019), 20 px in from each edge.
    QCOMPARE(panel->geometry().bottomRight(), available.bottomRight() - QPoint(20, 20));

    const auto* indicator = pill->findChild<StatusIndicator*>();
    QVERIFY(indicator);
    // Polls until some look of the indicator is visible, since it may appear only after the event
    // loop runs.
    QTRY_VERIFY(iconLook(indicator));
    const QRect icon = rectIn(iconLook(indicator), pill);
    const auto* chevronView = pill->findChild<QWidget*>(QStringLiteral("pillChevron"));
    QVERIFY(chevronView);
    const QRect chevron = rectIn(chevronView, pill);
    QVERIFY(icon.right() < chevron.left());

    // The expected text comes from FloatingStatus built on the same state and settings, not from
    // the label, so the label is checked against an independent source.
    const FloatingStatus status(*state, *settings);
    const QString whole = status.pillTitle();
    auto* title = pill->findChild<QLabel*>(QStringLiteral("pillTitle"));
    QVERIFY(title);
    QCOMPARE(pill->titleText(), title->text());
    // Whole: nothing left out or cut, only put on lines.
    QCOMPARE(withoutSpaces(title->text()), withoutSpaces(whole));
    QCOMPARE(title->toolTip(), whole);
    // A screen reader reads the whole message too.
    QAccessibleInterface* readable = QAccessible::queryAccessibleInterface(title);
    QVERIFY(readable);
    QCOMPARE(readable->text(QAccessible::Name), whole);

    // The title plus any other visible, non-empty label in the pill; there must be exactly two
    // only when secondLineText is non-empty.
    QList<const QLabel*> lines{title};
    for (const QLabel* label : pill->findChildren<QLabel*>()) {
        if (label != title && label->isVisibleTo(pill) && !label->text().isEmpty())
            lines << label;
    }
    QCOMPARE(lines.size(), pill->secondLineText().isEmpty() ? 1 : 2);
    for (const QLabel* line : lines) {
        const QRect box = rectIn(line, pill);
        // Every line of the text as drawn, centred in its label, fits its label (which would clip
        // it) and the label the pill.
        QVERIFY2(line->sizeHint().height() <= box.height(), qPrintable(line->text()));
        QVERIFY2(QRect(QPoint(0, 0), pill->size()).contains(box), qPrintable(line->text()));
        for (const QString& text : line->text().split(QLatin1Char('\n'))) {
            const int advance = line->fontMetrics().horizontalAdvance(text);
            QVERIFY2(advance <= box.width(), qPrintable(text));
            const QRect drawn(box.center().x() - advance / 2, box.top(), advance, box.height());
            for (const QRect& r : {box, drawn}) {
                QVERIFY2(r.left() > icon.right(), qPrintable(QStringLiteral("%1 over the icon").arg(text)));
                QVERIFY2(r.right() < chevron.left(),
                         qPrintable(QStringLiteral("%1 over the chevron").arg(text)));
            }
        }
    }
    // Short lines stay in the middle of the whole pill.
    if (pill->width() == FloatingPill::smallestSize.width()) {
        // Checked only at the smallest width and for lines under 100 px; the 1 px slack allows for
        // halving odd widths.
        int widest = 0;
        for (const QLabel* line : lines)
            widest = std::max(widest, line->fontMetrics().horizontalAdvance(line->text()));
        if (widest < 100) {
            for (const QLabel* line : lines)
                QVERIFY(qAbs(rectIn(line, pill).center().x() - pill->width() / 2) <= 1);
        }
    }

    // Named pill-<language>-<tag>.png; a failed save fails the row.
    QVERIFY(saveScreenshot(
        panel,
        QStringLiteral("pill-%1-%2.png").arg(L10n::lang(), QString::fromLatin1(QTest::currentDataTag()))));
}

void TestPanelMessages::pillCutsOnlyWhatGoesBeyondItsLines()
{
    // Set straight on the state, not through a data row, so the rest of the state is whatever the
    // fixture built.
    const QString whole = serviceEssay();
    state->setLastError(whole);
    manager->show(*state);
    FloatingPanel* panel = manager->panel();
    QVERIFY(QTest::qWaitForWindowExposed(panel, 20000));
    auto* pill = manager->view()->findChild<FloatingPill*>();
    QVERIFY(pill);
    QCOMPARE(panel->size(), pill->wantedSize());
    QVERIFY(pill->width() <= FloatingPill::widestWidth);

    // As many lines as the pill takes, the last cut at its tail; the whole text kept where it is
    // read in full: the tooltip, the screen reader's name, the card.
    const auto* title = pill->findChild<QLabel*>(QStringLiteral("pillTitle"));
    QVERIFY(title);
    const QStringList lines = title->text().split(QLatin1Char('\n'));
    // The title splits into exactly maxTitleLines lines, the last ending in a horizontal ellipsis.
    QCOMPARE(lines.size(), FloatingPill::maxTitleLines);
    QVERIFY(lines.last().endsWith(QChar(0x2026)));
    // chopped(1) drops the ellipsis, and what remains must be a prefix of the whole text once
    // spaces are gone, so cutting only removes the tail.
    QVERIFY(withoutSpaces(whole).startsWith(withoutSpaces(title->text()).chopped(1)));
    for (const QString& line : lines)
        QVERIFY2(title->fontMetrics().horizontalAdvance(line) <= title->width(), qPrintable(line));
    QVERIFY(title->sizeHint().height() <= title->height());
    QVERIFY(QRect(QPoint(0, 0), pill->size()).contains(rectIn(title, pill)));
    QCOMPARE(title->toolTip(), whole);
    // queryAccessibleInterface takes a non-const object, hence the const_cast.
    QCOMPARE(QAccessible::queryAccessibleInterface(const_cast<QLabel*>(title))->text(QAccessible::Name),
             whole);

    QVERIFY(saveScreenshot(panel, QStringLiteral("pill-%1-service-essay.png").arg(L10n::lang())));
}

void TestPanelMessages::cardShowsEveryMessageBelowItsSymbol_data()
{
    // Only message rows plus the essay, so every card row has an error or a notice to show.
    addColumns();
    addMessageRows();
    addError("service-essay", serviceEssay());
}

void TestPanelMessages::cardShowsEveryMessageBelowItsSymbol()
{
    QFETCH(std::optional<QString>, error);
    QFETCH(std::optional<QString>, notice);
    QFETCH(QString, nextStep);
    setState();
    manager->show(*state);
    FloatingPanel* panel = manager->panel();
    QVERIFY(QTest::qWaitForWindowExposed(panel, 20000));
    // Expands to the card and runs the animations to their end before comparing the size.
    manager->view()->toggleExpanded();
    finishAnimations(panel);
    QCOMPARE(panel->size(), FloatingView::expandedSize);

    MessageCardBody* body = nullptr;
    // Keeps the last body that is visible within the panel, since more than one may exist with
    // only one shown.
    for (auto* candidate : panel->findChildren<MessageCardBody*>()) {
        if (candidate->isVisibleTo(panel))
            body = candidate;
    }
    QVERIFY(body);
    // The error wins over the notice, though each row sets only one; for no-microphone the
    // expected text is the description, a newline, then the next step.
    const QString message = error.value_or(notice.value_or(QString()));
    const QString shown = nextStep.isEmpty() ? message : message + QLatin1Char('\n') + nextStep;
    QCOMPARE(body->text(), shown);
    const auto* text = body->findChild<QLabel*>(QStringLiteral("messageText"));
    const auto* symbol = body->findChild<QWidget*>(QStringLiteral("messageSymbol"));
    const auto* area = body->findChild<QScrollArea*>();
    QVERIFY(text && symbol && area);
    // Put on lines, nothing left out; read whole.
    QCOMPARE(withoutSpaces(text->text()), withoutSpaces(shown));
    for (const QString& line : text->text().split(QLatin1Char('\n')))
        QVERIFY2(text->fontMetrics().horizontalAdvance(line) <= text->width(), qPrintable(line));
    QAccessibleInterface* readable = QAccessible::queryAccessibleInterface(const_cast<QLabel*>(text));
    QVERIFY(readable);
    QCOMPARE(readable->text(QAccessible::Name), shown);

    // The symbol above the text, never over it; the text in the body, all of it on screen or
    // reached by scrolling.
    const QRect bodyRect(QPoint(0, 0), body->size());
    const QRect symbolRect = rectIn(symbol, body);
    const QRect areaRect = rectIn(area, body);
    // Clipped to the scroll area, so only the part of the text that can show on screen is checked
    // against the symbol.
    const QRect textRect = rectIn(text, body).intersected(areaRect);
    QVERIFY(bodyRect.contains(symbolRect));
    QVERIFY(bodyRect.contains(areaRect));
    QVERIFY2(!symbolRect.intersects(textRect),
             qPrintable(QStringLiteral("symbol %1,%2 %3x%4, text %5,%6 %7x%8")
                            .arg(symbolRect.x())
                            .arg(symbolRect.y())
                            .arg(symbolRect.width())
                            .arg(symbolRect.height())
                            .arg(textRect.x())
                            .arg(textRect.y())
                            .arg(textRect.width())
                            .arg(textRect.height())));
    QVERIFY(symbolRect.bottom() < textRect.top());
    QVERIFY(text->sizeHint().height() <= text->height());
    QVERIFY(areaRect.left() >= 0 && areaRect.right() < body->width());
    // The scroll bar must show exactly when the text is taller than the viewport, so long text is
    // reachable and short text gets no bar.
    const bool scrolls = text->height() > area->viewport()->height();
    QCOMPARE(area->verticalScrollBar()->isVisible(), scrolls);
    QVERIFY(text->width() <= area->viewport()->width());

    // The button that opens the sound settings comes with the next step, below the text.
    const auto* button = body->findChild<QPushButton*>(QStringLiteral("soundSettingsButton"));
    QVERIFY(button);
    // Visible exactly when the row has a next step, that is only for no-microphone.
    QCOMPARE(button->isVisibleTo(body), !nextStep.isEmpty());
    if (button->isVisibleTo(body)) {
        const QRect buttonRect = rectIn(button, body);
        QVERIFY(bodyRect.contains(buttonRect));
        // The button sits below the scroll area, not over the text, and its label fits its width.
        QVERIFY(buttonRect.top() > areaRect.bottom());
        QVERIFY(button->fontMetrics().horizontalAdvance(button->text()) <= buttonRect.width());
    }

    QVERIFY(saveScreenshot(
        panel,
        QStringLiteral("card-%1-%2.png").arg(L10n::lang(), QString::fromLatin1(QTest::currentDataTag()))));
}

// QTEST_MAIN builds main around the class, and the moc include is needed because a Q_OBJECT class
// is declared in this source file.
QTEST_MAIN(TestPanelMessages)
#include "tst_panelmessages.moc"
