#include "FakePanelPlatform.h"
#include "PanelFixture.h"
#include "Screenshots.h"
#include "foundation/L10n.h"
#include "foundation/RecordingError.h"
#include "panel/FloatingPanel.h"
#include "panel/FloatingPill.h"
#include "panel/FloatingView.h"
#include "panel/StatusIndicator.h"

#include <QLabel>
#include <QTest>

Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(RecordingMode)

// The pill at its width with each of its messages, in the language the test runs in (ctest runs
// it in English, Chinese and Japanese): the title and the second line lie between the icon and
// the chevron, a line cut to fit keeps the whole text in the title's tooltip, and a screenshot of
// each goes to $TALVORI_SCREENSHOT_DIR.
class TestPillText : public QObject, private PanelFixture<FakePanelPlatform> {
    Q_OBJECT
private Q_SLOTS:
    void init() { buildFixture(); }
    void cleanup() { tearDownFixture(); }
    void textStaysBetweenIconAndChevron_data();
    void textStaysBetweenIconAndChevron();
};

namespace {

QRect rectIn(const QWidget* widget, const QWidget* ancestor)
{
    return QRect(widget->mapTo(ancestor, QPoint(0, 0)), widget->size());
}

// The visible look of the status indicator: the waveform or the symbol drawn.
const QWidget* iconLook(const StatusIndicator* indicator)
{
    for (const QWidget* look : indicator->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (look->isVisibleTo(indicator))
            return look;
    }
    return nullptr;
}

} // namespace

void TestPillText::textStaysBetweenIconAndChevron_data()
{
    QTest::addColumn<bool>("recording");
    QTest::addColumn<RecordingMode>("mode");
    QTest::addColumn<bool>("processing");
    QTest::addColumn<QString>("stage");
    QTest::addColumn<std::optional<QString>>("error");
    QTest::addColumn<std::optional<QString>>("notice");
    const std::optional<QString> none;
    const auto error = [](RecordingError::Kind kind) {
        return std::optional(RecordingError(kind).description());
    };
    using Kind = RecordingError::Kind;

    QTest::newRow("ready") << false << RecordingMode::transcribe << false << "" << none << none;
    QTest::newRow("recording") << true << RecordingMode::transcribe << false << "" << none << none;
    QTest::newRow("recording-translate") << true << RecordingMode::translate << false << "" << none << none;
    QTest::newRow("recording-ai") << true << RecordingMode::aiRewrite << false << "" << none << none;
    QTest::newRow("thinking") << false << RecordingMode::transcribe << true << "" << none << none;
    QTest::newRow("translating") << false << RecordingMode::translate << true << loc("Translating...") << none
                                 << none;
    QTest::newRow("ai-processing") << false << RecordingMode::aiRewrite << true << loc("AI Processing...")
                                   << none << none;
    QTest::newRow("no-microphone") << false << RecordingMode::transcribe << false << ""
                                   << error(Kind::noMicrophone) << none;
    QTest::newRow("too-short") << false << RecordingMode::transcribe << false << ""
                               << error(Kind::recordingTooShort) << none;
    QTest::newRow("no-access") << false << RecordingMode::transcribe << false << ""
                               << error(Kind::noPermission) << none;
    QTest::newRow("longest-recording")
        << false << RecordingMode::transcribe << false << "" << none
        << std::optional(loc("已达单次最长录音时长（5 分钟），自动结束并开始转写。"));
}

void TestPillText::textStaysBetweenIconAndChevron()
{
    QFETCH(bool, recording);
    QFETCH(RecordingMode, mode);
    QFETCH(bool, processing);
    QFETCH(QString, stage);
    QFETCH(std::optional<QString>, error);
    QFETCH(std::optional<QString>, notice);

    state->setRecordingMode(mode);
    state->setProcessingStage(stage);
    state->setProcessingProgress(0.42);
    state->setLastError(error);
    state->setLastNotice(notice);
    if (recording)
        state->setRecordingStartTime(clock->now());
    state->setIsRecording(recording);
    state->setIsProcessing(processing);
    manager->show(*state);
    FloatingPanel* panel = manager->panel();
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    auto* pill = manager->view()->findChild<FloatingPill*>();
    QVERIFY(pill && pill->isVisible());
    QCOMPARE(pill->size(), FloatingView::pillSize);

    const auto* indicator = pill->findChild<StatusIndicator*>();
    QVERIFY(indicator);
    QTRY_VERIFY(iconLook(indicator));
    const QRect icon = rectIn(iconLook(indicator), pill);
    const auto* chevronView = pill->findChild<QWidget*>(QStringLiteral("pillChevron"));
    QVERIFY(chevronView);
    const QRect chevron = rectIn(chevronView, pill);
    QVERIFY(icon.right() < chevron.left());

    const FloatingStatus status(*state, *settings);
    const QString fullTitle = status.pillTitle();
    auto* title = pill->findChild<QLabel*>(QStringLiteral("pillTitle"));
    QVERIFY(title);
    QCOMPARE(title->toolTip(), fullTitle);
    QCOMPARE(pill->titleText(), title->text());
    // Whole, or cut at the tail.
    const QString shown = title->text();
    QVERIFY(!shown.isEmpty());
    if (shown != fullTitle) {
        QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
        QVERIFY2(fullTitle.startsWith(shown.chopped(1)), qPrintable(shown));
    }

    QList<const QLabel*> lines{title};
    for (const QLabel* label : pill->findChildren<QLabel*>()) {
        if (label != title && label->isVisibleTo(pill) && !label->text().isEmpty())
            lines << label;
    }
    QCOMPARE(lines.size(), pill->secondLineText().isEmpty() ? 1 : 2);
    for (const QLabel* line : lines) {
        const QRect box = rectIn(line, pill);
        // The text as drawn: centred in its label, never wider than it (it would be clipped).
        const int advance = line->fontMetrics().horizontalAdvance(line->text());
        QVERIFY2(advance <= box.width(), qPrintable(line->text()));
        const QRect text(box.center().x() - advance / 2, box.top(), advance, box.height());
        for (const QRect& r : {box, text}) {
            QVERIFY2(r.left() > icon.right(),
                     qPrintable(QStringLiteral("%1 over the icon").arg(line->text())));
            QVERIFY2(r.right() < chevron.left(),
                     qPrintable(QStringLiteral("%1 over the chevron").arg(line->text())));
        }
    }
    // Short lines stay in the middle of the whole pill.
    int widest = 0;
    for (const QLabel* line : lines)
        widest = std::max(widest, line->fontMetrics().horizontalAdvance(line->text()));
    if (widest < 100) {
        for (const QLabel* line : lines)
            QVERIFY(qAbs(rectIn(line, pill).center().x() - pill->width() / 2) <= 1);
    }

    QVERIFY(saveScreenshot(
        panel,
        QStringLiteral("pill-%1-%2.png").arg(L10n::lang(), QString::fromLatin1(QTest::currentDataTag()))));
}

QTEST_MAIN(TestPillText)
#include "tst_pilltext.moc"
