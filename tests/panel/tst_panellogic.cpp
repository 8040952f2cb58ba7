/*
 * Table-driven checks of the decisions FloatingStatus and FloatingPanel make. The status tables
 * set a row's values into a real AppState and Settings through decide, then compare the texts,
 * indicator, card body, result body and footer that FloatingStatus derives from them. The
 * remaining tables call static functions directly: percent text, the no-audio warning, corner
 * radius, anchored origin and the screen choice for show and resize. init gives each test a fresh
 * temporary defaults file with a Control-tap transcribe shortcut, which is where the idle subtitle
 * "Ctrl" comes from.
 */
#include "foundation/AppState.h"
#include "foundation/Settings.h"
#include "panel/FloatingPanel.h"
#include "panel/FloatingStatus.h"
#include "platform/UserDefaults.h"

#include <QTemporaryDir>
#include <QTest>
#include <memory>

using Indicator = FloatingStatus::Indicator;
using Body = FloatingStatus::Body;
using ResultBody = FloatingStatus::ResultBody;
using Footer = FloatingStatus::Footer;
using Area = FloatingPanel::ScreenArea;
using Pos = FloatingWindowPosition;

// Registers the optional and list types used as columns, so rows can hold them and QFETCH can read
// them back.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(std::optional<QRect>)
Q_DECLARE_METATYPE(QList<FloatingPanel::ScreenArea>)

namespace {
// What a row sets in the state and the preferences before asking the decisions.
struct Given {
    bool recording = false;
    bool processing = false;
    QString stage;
    double progress = 0;
    QString partial;
    // An empty optional means no error. An optional holding an empty string still counts as an
    // error, as one status row checks.
    std::optional<QString> error;
    std::optional<QString> notice;
    RecordingMode mode = RecordingMode::transcribe;
    // Goes to the settings' preview-before-insert preference, not to the state.
    bool preview = false;
};
} // namespace
// Lets a whole Given be stored as a single column.
Q_DECLARE_METATYPE(Given)

// The decisions behind the floating panel: its texts, indicator, card body and buttons per state,
// and where it sits on one or two screens.
class TestPanelLogic : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void statusTexts_data();
    void statusTexts();
    void cardBodyAndButtons_data();
    void cardBodyAndButtons();
    void percentText_data();
    void percentText();
    void noAudioWarning_data();
    void noAudioWarning();
    void cornerRadius_data();
    void cornerRadius();
    void anchoredOrigin_data();
    void anchoredOrigin();
    void screenChoice_data();
    void screenChoice();

private:
    // The decisions over the real state and preferences, set as the row gives.
    FloatingStatus decide(const Given& given);

    // Settings is built on defaults, and defaults writes into dir, so cleanup resets them in the
    // reverse of this order.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<AppState> state;
};

namespace {
// Stands for no error or no notice in a row.
const std::optional<QString> none;
// Returns a present value even for "", which differs from none.
std::optional<QString> some(const char* s)
{
    return QString::fromUtf8(s);
}

// Positional builder for a row's Given. Rows that only need preview pass {} for mode, which is
// transcribe.
Given status(bool recording, bool processing, const QString& stage, double progress, const QString& partial,
             std::optional<QString> error, std::optional<QString> notice,
             RecordingMode mode = RecordingMode::transcribe, bool preview = false)
{
    return Given{recording,        processing,        stage, progress, partial,
                 std::move(error), std::move(notice), mode,  preview};
}
} // namespace

void TestPanelLogic::init()
{
    dir = std::make_unique<QTemporaryDir>();
    defaults = std::make_unique<UserDefaults>(dir->filePath(QStringLiteral("defaults.json")));
    settings = std::make_unique<Settings>(*defaults);
    // A Control tap, shown as "Ctrl".
    settings->setTranscribeShortcut(ShortcutConfig{ShortcutConfig::controlKey, 0, true, false});
    state = std::make_unique<AppState>();
}

void TestPanelLogic::cleanup()
{
    state.reset();
    settings.reset();
    defaults.reset();
    dir.reset();
}

// Writes every field of the row whatever its value. Preview goes to the settings and all other
// fields go to the state.
FloatingStatus TestPanelLogic::decide(const Given& given)
{
    state->setIsRecording(given.recording);
    state->setIsProcessing(given.processing);
    state->setProcessingStage(given.stage);
    state->setProcessingProgress(given.progress);
    state->setPartialTranscription(given.partial);
    state->setLastError(given.error);
    state->setLastNotice(given.notice);
    state->setRecordingMode(given.mode);
    settings->setPreviewBeforeInsert(given.preview);
    // The status is built from the state and settings as they stand after all the writes above.
    return FloatingStatus(*state, *settings);
}

void TestPanelLogic::statusTexts_data()
{
    QTest::addColumn<Given>("given");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("subtitle");
    QTest::addColumn<QString>("pillTitle");
    QTest::addColumn<QString>("pillSubtitle");
    QTest::addColumn<Indicator>("indicator");
    QTest::addColumn<bool>("streaming");

    // Idle shows "Ready" in both places, with the shortcut's label as the subtitle.
    QTest::newRow("idle") << status(false, false, "", 0, "", none, none) << "Ready"
                          << "Ctrl"
                          << "Ready"
                          << "Ctrl" << Indicator::idle << false;
    QTest::newRow("recording transcribe") << status(true, false, "", 0, "", none, none) << "Recording"
                                          << ""
                                          << "Recording"
                                          << "" << Indicator::recordingWaveform << false;
    QTest::newRow("recording translate")
        << status(true, false, "", 0, "", none, none, RecordingMode::translate) << "Recording (Translate)"
        << ""
        << "Recording (Translate)"
        << "" << Indicator::recordingWaveform << false;
    QTest::newRow("recording AI") << status(true, false, "", 0, "", none, none, RecordingMode::aiRewrite)
                                  << "Recording (AI)"
                                  << ""
                                  << "Recording (AI)"
                                  << "" << Indicator::recordingWaveform << false;
    // Partial text while recording is the only case in this table that turns on streaming text.
    QTest::newRow("recording with live text") << status(true, false, "", 0, "你好", none, none) << "Recording"
                                              << ""
                                              << "Recording"
                                              << "" << Indicator::recordingWaveform << true;
    // While recording, the recording texts win over an error.
    QTest::newRow("error during a recording stays hidden")
        << status(true, false, "", 0, "", some("Mic failed"), none) << "Recording"
        << ""
        << "Recording"
        << "" << Indicator::recordingWaveform << false;
    // 0.999 gives 99%, since the percent is truncated rather than rounded.
    QTest::newRow("processing without stage")
        << status(false, true, "", 0.999, "", none, none) << "Thinking..."
        << "99%"
        << "Thinking..."
        << "99%" << Indicator::processingWaveform << false;
    // A stage, when given, replaces the default "Thinking..." title unchanged.
    QTest::newRow("processing with stage, unchanged")
        << status(false, true, "Translating...", 0.427, "", none, none) << "Translating..."
        << "42%"
        << "Translating..."
        << "42%" << Indicator::processingWaveform << false;
    // Processing outranks both an error and a notice.
    QTest::newRow("processing beats an old error")
        << status(false, true, "", 1.0, "", some("Old"), some("Older")) << "Thinking..."
        << "100%"
        << "Thinking..."
        << "100%" << Indicator::processingWaveform << false;
    // With a notice during processing, only the pill changes. The notice becomes its title, and
    // stage and percent join into its subtitle as "Thinking... 30%", while the card keeps them
    // apart.
    QTest::newRow("processing carries a notice given as the recording ended")
        << status(false, true, "", 0.3, "", none, some("Limit reached")) << "Thinking..."
        << "30%"
        << "Limit reached"
        << "Thinking... 30%" << Indicator::processingWaveform << false;
    QTest::newRow("error when idle") << status(false, false, "", 0, "", some("Network down"), none) << "Error"
                                     << ""
                                     << "Network down"
                                     << "" << Indicator::error << false;
    // When both are present, the error's text and indicator are shown and the notice is dropped.
    QTest::newRow("error beats notice")
        << status(false, false, "", 0, "", some("Network down"), some("Too short")) << "Error"
        << ""
        << "Network down"
        << "" << Indicator::error << false;
    QTest::newRow("notice when idle") << status(false, false, "", 0, "", none, some("Too short")) << "Notice"
                                      << ""
                                      << "Too short"
                                      << "" << Indicator::notice << false;
    // A present but empty error still selects the error title and indicator, with an empty pill
    // title.
    QTest::newRow("empty error text still counts")
        << status(false, false, "", 0, "", some(""), none) << "Error"
        << ""
        << ""
        << "" << Indicator::error << false;
    // Waiting text with preview on, while neither recording nor processing, reads as idle in these
    // texts. Only the card's body and buttons tell it apart.
    QTest::newRow("preview waiting") << status(false, false, "Ready to apply", 1, "Hello", none, none, {},
                                               true)
                                     << "Ready"
                                     << "Ctrl"
                                     << "Ready"
                                     << "Ctrl" << Indicator::idle << false;
}

void TestPanelLogic::statusTexts()
{
    QFETCH(Given, given);
    const FloatingStatus s = decide(given);
    QFETCH(QString, title);
    QFETCH(QString, subtitle);
    QFETCH(QString, pillTitle);
    QFETCH(QString, pillSubtitle);
    QFETCH(Indicator, indicator);
    QFETCH(bool, streaming);
    QCOMPARE(s.statusTitle(), title);
    QCOMPARE(s.statusSubtitle(), subtitle);
    QCOMPARE(s.pillTitle(), pillTitle);
    QCOMPARE(s.pillSubtitle(), pillSubtitle);
    QCOMPARE(s.indicator(), indicator);
    QCOMPARE(s.showStreamingText(), streaming);
}

void TestPanelLogic::cardBodyAndButtons_data()
{
    QTest::addColumn<Given>("given");
    QTest::addColumn<Body>("body");
    QTest::addColumn<ResultBody>("result");
    QTest::addColumn<Footer>("footer");

    // Idle with preview on and no text gives no buttons.
    QTest::newRow("idle") << status(false, false, "", 0, "", none, none, {}, true) << Body::idle
                          << ResultBody::editor << Footer::none;
    QTest::newRow("recording: cancel") << status(true, false, "", 0, "", none, none) << Body::recording
                                       << ResultBody::editor << Footer::cancel;
    // While recording, an error already picks the error result body, yet the footer stays cancel.
    QTest::newRow("recording with text: cancel")
        << status(true, false, "", 0, "abc", some("e"), none, {}, true) << Body::recording
        << ResultBody::error << Footer::cancel;
    // Processing shows no buttons, even with text waiting and preview on.
    QTest::newRow("processing: no buttons") << status(false, true, "", 0.3, "abc", none, none, {}, true)
                                            << Body::processing << ResultBody::editor << Footer::none;
    // Text, preview on and nothing running: the text is shown for editing, with apply and discard.
    QTest::newRow("preview: editor, apply and discard")
        << status(false, false, "", 0, "abc", none, none, {}, true) << Body::result << ResultBody::editor
        << Footer::applyDiscard;
    // Without preview the text still shows in the editor, but there is nothing to apply or
    // discard.
    QTest::newRow("text without preview: editor, no buttons")
        << status(false, false, "", 0, "abc", none, none, {}, false) << Body::result << ResultBody::editor
        << Footer::none;
    // An error keeps apply and discard while text waits, so that text can still be applied or
    // dropped.
    QTest::newRow("error with waiting text: error body, buttons")
        << status(false, false, "", 0, "abc", some("Paste failed"), none, {}, true) << Body::result
        << ResultBody::error << Footer::applyDiscard;
    QTest::newRow("notice alone") << status(false, false, "", 0, "", none, some("Too short"), {}, true)
                                  << Body::result << ResultBody::notice << Footer::none;
    // An error and a notice without text: the error wins, and no buttons show.
    QTest::newRow("error and notice: error")
        << status(false, false, "", 0, "", some("E"), some("N"), {}, true) << Body::result
        << ResultBody::error << Footer::none;
}

void TestPanelLogic::cardBodyAndButtons()
{
    QFETCH(Given, given);
    const FloatingStatus s = decide(given);
    QFETCH(Body, body);
    QFETCH(ResultBody, result);
    QFETCH(Footer, footer);
    QCOMPARE(s.body(), body);
    QCOMPARE(s.resultBody(), result);
    QCOMPARE(s.footer(), footer);
    // Action buttons show exactly when there is any footer, cancel included.
    QCOMPARE(s.showActionButtons(), footer != Footer::none);
}

void TestPanelLogic::percentText_data()
{
    // Progress is a fraction from 0 to 1, and the percent is the whole part of it times 100: 0.427
    // gives 42.7, which gives 42%.
    QTest::addColumn<double>("progress");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << "0%";
    QTest::newRow("truncated, not rounded") << 0.427 << "42%";
    QTest::newRow("almost done") << 0.999 << "99%";
    QTest::newRow("done") << 1.0 << "100%";
    QTest::newRow("three quarters") << 0.75 << "75%";
    // 0.3, 0.7 and 0.95 have no exact binary form. These rows expect the intended percent, so
    // truncation must not fall one below it.
    QTest::newRow("ladder 0.3") << 0.3 << "30%";
    QTest::newRow("ladder 0.7") << 0.7 << "70%";
    QTest::newRow("ladder 0.95") << 0.95 << "95%";
}

void TestPanelLogic::percentText()
{
    QFETCH(double, progress);
    QFETCH(QString, text);
    QCOMPARE(FloatingStatus::percentText(progress), text);
}

void TestPanelLogic::noAudioWarning_data()
{
    // The warning needs at least 2 s and a peak below 0.05. Exactly 2.0 s at 0.01 warns, 1.999 s
    // does not, and a peak of exactly 0.05 does not.
    QTest::addColumn<double>("duration");
    QTest::addColumn<float>("maxLevel");
    QTest::addColumn<bool>("warning");
    QTest::newRow("2 s of near silence") << 2.0 << 0.01f << true;
    QTest::newRow("under 2 s") << 1.999 << 0.0f << false;
    QTest::newRow("exactly the threshold level") << 5.0 << 0.05f << false;
    QTest::newRow("loud") << 10.0 << 0.6f << false;
}

void TestPanelLogic::noAudioWarning()
{
    QFETCH(double, duration);
    QFETCH(float, maxLevel);
    QFETCH(bool, warning);
    QCOMPARE(FloatingStatus::showsNoAudioWarning(duration, maxLevel), warning);
}

void TestPanelLogic::cornerRadius_data()
{
    // Heights up to 80 draw as a capsule with a fixed radius of 30, and heights from 81 up use the
    // card radius of 18.
    QTest::addColumn<int>("height");
    QTest::addColumn<qreal>("radius");
    QTest::newRow("pill") << 60 << 30.0;
    QTest::newRow("80 is still a capsule") << 80 << 30.0;
    QTest::newRow("81 is a card") << 81 << 18.0;
    QTest::newRow("card") << 320 << 18.0;
}

void TestPanelLogic::cornerRadius()
{
    QFETCH(int, height);
    QFETCH(qreal, radius);
    QCOMPARE(FloatingPanel::cornerRadius(height), radius);
}

void TestPanelLogic::anchoredOrigin_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<Pos>("position");
    QTest::addColumn<QPoint>("origin");
    // A 1440 x 900 screen with a 25 px panel on top.
    const QRect laptop(0, 25, 1440, 875);
    const QSize pill(240, 60);
    const QSize card(380, 320);
    // Margin of 20 from the available edges: x = (1440 − 240) / 2 = 600, and y = 25 + 875 − 60 −
    // 20 = 820.
    QTest::newRow("bottom centre") << laptop << pill << Pos::bottomCenter << QPoint(600, 820);
    // x = 1440 − 240 − 20 = 1180.
    QTest::newRow("bottom right") << laptop << pill << Pos::bottomRight << QPoint(1180, 820);
    // y = 25 + 20 = 45, which is below the 25 px top bar.
    QTest::newRow("top right") << laptop << pill << Pos::topRight << QPoint(1180, 45);
    QTest::newRow("top left") << laptop << pill << Pos::topLeft << QPoint(20, 45);
    QTest::newRow("bottom left") << laptop << pill << Pos::bottomLeft << QPoint(20, 820);
    // Expanded: the anchored corner stays put.
    QTest::newRow("card bottom right") << laptop << card << Pos::bottomRight << QPoint(1040, 560);
    QTest::newRow("card top left") << laptop << card << Pos::topLeft << QPoint(20, 45);
    // x = (1440 − 380) / 2 = 530, with the same bottom edge as the pill.
    QTest::newRow("card bottom centre") << laptop << card << Pos::bottomCenter << QPoint(530, 560);
    // A second screen to the left, in negative coordinates.
    QTest::newRow("screen left of the primary")
        << QRect(-1920, 0, 1920, 1040) << pill << Pos::topRight << QPoint(-260, 20);
}

void TestPanelLogic::anchoredOrigin()
{
    QFETCH(QRect, available);
    QFETCH(QSize, size);
    QFETCH(Pos, position);
    QFETCH(QPoint, origin);
    const QPoint got = FloatingPanel::anchoredOrigin(available, size, position);
    QCOMPARE(got, origin);
    // Every origin must also keep the whole panel inside the available area.
    QVERIFY(available.contains(QRect(got, size)));
}

void TestPanelLogic::screenChoice_data()
{
    QTest::addColumn<QList<Area>>("screens");
    QTest::addColumn<QPoint>("point"); // the cursor for show, the panel's centre for resize
    QTest::addColumn<std::optional<int>>("panelScreen");
    QTest::addColumn<std::optional<int>>("primary");
    QTest::addColumn<std::optional<QRect>>("forShow");
    QTest::addColumn<std::optional<QRect>>("forResize");

    // Each Area pairs a screen's frame with its available part. The left screen loses 30 px at the
    // top, and the right screen loses 40 px at the bottom.
    const Area left{QRect(0, 0, 1280, 800), QRect(0, 30, 1280, 770)};
    const Area right{QRect(1280, 0, 1920, 1080), QRect(1280, 0, 1920, 1040)};
    const QList<Area> two{left, right};
    QTest::newRow("one screen") << QList<Area>{left} << QPoint(100, 100) << std::optional<int>(0)
                                << std::optional<int>(0) << std::optional<QRect>(left.available)
                                << std::optional<QRect>(left.available);
    // A point inside a screen's available area picks that screen for both show and resize.
    QTest::newRow("point on the second screen")
        << two << QPoint(2000, 500) << std::optional<int>(0) << std::optional<int>(0)
        << std::optional<QRect>(right.available) << std::optional<QRect>(right.available);
    // The point lies in the left screen's top bar. Show picks the left screen, while resize keeps
    // the panel's own right screen.
    QTest::newRow("point on the first screen, panel on the second")
        << two << QPoint(10, 10) << std::optional<int>(1) << std::optional<int>(0)
        << std::optional<QRect>(left.available) << std::optional<QRect>(right.available);
    // The top bar of the first screen is inside its frame, not its available area.
    QTest::newRow("point in the first screen's top bar")
        << two << QPoint(640, 10) << std::optional<int>(1) << std::optional<int>(0)
        << std::optional<QRect>(left.available) << std::optional<QRect>(right.available);
    // Off every screen, both choices fall back to the panel's screen.
    QTest::newRow("point off every screen: the panel's own")
        << two << QPoint(-500, -500) << std::optional<int>(1) << std::optional<int>(0)
        << std::optional<QRect>(right.available) << std::optional<QRect>(right.available);
    // With no panel screen, both fall back to the primary.
    QTest::newRow("point off every screen, no own screen: the primary")
        << two << QPoint(-500, -500) << std::optional<int>() << std::optional<int>(1)
        << std::optional<QRect>(right.available) << std::optional<QRect>(right.available);
    // An empty screen list gives no area at all.
    QTest::newRow("no screens") << QList<Area>{} << QPoint(0, 0) << std::optional<int>()
                                << std::optional<int>() << std::optional<QRect>() << std::optional<QRect>();
    // Index 3 names no screen in a one-screen list, so the primary is used instead.
    QTest::newRow("stale screen index is ignored")
        << QList<Area>{left} << QPoint(-5, -5) << std::optional<int>(3) << std::optional<int>(0)
        << std::optional<QRect>(left.available) << std::optional<QRect>(left.available);
}

void TestPanelLogic::screenChoice()
{
    QFETCH(QList<Area>, screens);
    QFETCH(QPoint, point);
    QFETCH(std::optional<int>, panelScreen);
    QFETCH(std::optional<int>, primary);
    QFETCH(std::optional<QRect>, forShow);
    QFETCH(std::optional<QRect>, forResize);
    // Both choosers get the same inputs. In these rows they differ only for a point in a top bar.
    QCOMPARE(FloatingPanel::areaForShow(screens, point, panelScreen, primary), forShow);
    QCOMPARE(FloatingPanel::areaForResize(screens, point, panelScreen, primary), forResize);
}

QTEST_MAIN(TestPanelLogic)
#include "tst_panellogic.moc"
