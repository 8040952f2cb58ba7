/*
 * Tests the panel's widgets and the pure helpers behind them with Qt Test, passing a ManualClock
 * to each widget so the test moves time itself with advance. The static helpers (bar heights,
 * pulse phase, history step, bar opacity, meter states, timer text, progress width) are checked
 * row by row through _data tables. The widget tests build a view on the manual clock, show it,
 * advance the clock and read back heights, values, paint counts or timer counts. Several tests
 * also check that hiding or deactivating a widget stops its timers, so each view is shown before
 * any advance that expects motion.
 */
#include "ManualClock.h"
#include "panel/AudioLevelMeter.h"
#include "panel/FloatingProgressStyle.h"
#include "panel/LiveWaveformView.h"
#include "panel/MenuBarIcon.h"
#include "panel/PulsingDot.h"
#include "panel/RecordingTimer.h"
#include "panel/WaveformBar.h"
#include "panel/WaveformView.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

using namespace std::chrono_literals;
using BarState = AudioLevelMeter::BarState;

namespace {

// Counts the paint events a widget gets.
class PaintCount : public QObject {
public:
    // Counting starts when the filter is installed, so paints delivered before this constructor
    // runs are not included.
    explicit PaintCount(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        // Returning the base result lets every event, paint included, reach the widget, so
        // counting never changes what gets drawn.
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

// Registers std::optional<QColor> with the meta-type system, which QTest::addColumn and QFETCH
// need for the panelText column of the menu-bar icon table.
Q_DECLARE_METATYPE(std::optional<QColor>)

// The drawing pieces of the panel and the menu-bar window: bar heights from levels, the scrolling
// history, the level meter, the elapsed-time text, the progress fill and the tray icon.
class TestPanelWidgets : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void barHeights_data();
    void barHeights();
    void barsShimmerOnlyWhileQuietAndAnimating();
    void barsEaseOnOneTickThatStopsWhenStill();
    void pulsePhase_data();
    void pulsePhase();
    void liveHistoryKeepsLengthAndRange();
    void liveHistoryDrawsOnlyWhatMoves_data();
    void liveHistoryDrawsOnlyWhatMoves();
    void liveHistoryStopsAndResets();
    void liveBarOpacity_data();
    void liveBarOpacity();
    void levelMeterBars_data();
    void levelMeterBars();
    void timerText_data();
    void timerText();
    void timerTicksEverySecond();
    void timerEarlyTick_data();
    void timerEarlyTick();
    void progressFill_data();
    void progressFill();
    void menuBarIcon_data();
    void menuBarIcon();
    void menuBarIconWithoutPanelColourReadsOnAnyPanel_data();
    void menuBarIconWithoutPanelColourReadsOnAnyPanel();
};

// The expected heights below show what these metrics give: five bars, a floor of 4 at silence, and
// a centre bar reaching 24 at full level with the outer bars lower.
static const WaveformView::Metrics kPanelBars{5, 4, 24, 3, 3};

void TestPanelWidgets::barHeights_data()
{
    QTest::addColumn<float>("level");
    QTest::addColumn<bool>("animating");
    QTest::addColumn<QList<qreal>>("heights");
    QTest::newRow("full level") << 1.0f << true << QList<qreal>{16, 20, 24, 20, 16};
    QTest::newRow("silence") << 0.0f << true << QList<qreal>{4, 4, 4, 4, 4};
    // Half level halves each bar's rise above the floor: centre 4 + 20 / 2 = 14, neighbour 4 + 16
    // / 2 = 12, outer 4 + 12 / 2 = 10.
    QTest::newRow("half level") << 0.5f << true << QList<qreal>{10, 12, 14, 12, 10};
    QTest::newRow("not animating ignores level") << 1.0f << false << QList<qreal>{4, 4, 4, 4, 4};
    // The level is not clamped to 1 before scaling: 1.5 lifts the outer bars to 4 + 12 * 1.5 = 22
    // and pushes the inner three past 24, where the cap holds them, which differs from the
    // full-level row.
    QTest::newRow("over-range level is capped") << 1.5f << true << QList<qreal>{22, 24, 24, 24, 22};
}

void TestPanelWidgets::barHeights()
{
    QFETCH(float, level);
    QFETCH(bool, animating);
    QFETCH(QList<qreal>, heights);
    QList<qreal> got;
    // Indices 0 to 4 match the five bars these metrics give; the expected rows are symmetric
    // around index 2.
    for (int i = 0; i < 5; ++i)
        got << WaveformView::barHeight(i, level, animating, kPanelBars);
    QCOMPARE(got, heights);
}

void TestPanelWidgets::barsShimmerOnlyWhileQuietAndAnimating()
{
    ManualClock clock;
    // Level 0 with animation on is the state in which every bar shimmers, as the loop below
    // checks.
    WaveformView view(0.0f, true, kPanelBars, clock);
    view.show();
    const auto bars = view.bars();
    QCOMPARE(bars.size(), 5);
    for (auto* bar : bars)
        QVERIFY(bar->isShimmering());

    // Quiet: every tick of a bar's own pace moves it somewhere in 4...8.
    for (int step = 0; step < 30; ++step) {
        // Thirty 100 ms steps with a check after each one, so a bar that left the 4 to 8 band at
        // any point would be caught.
        clock.advance(100ms);
        for (auto* bar : bars) {
            QVERIFY2(bar->currentHeight() >= 4 && bar->currentHeight() <= 8,
                     qPrintable(QString::number(bar->currentHeight())));
        }
    }

    // Loud: the level wins over the shimmer at every tick.
    view.setAudioLevel(1.0f);
    // A full second is enough for any shimmer tick and the ease to settle, so the row must equal
    // the full-level heights from barHeights exactly.
    clock.advance(1s);
    QList<qreal> shown;
    for (auto* bar : bars)
        shown << bar->currentHeight();
    QCOMPARE(shown, (QList<qreal>{16, 20, 24, 20, 16}));

    // Quiet again: the shimmer resumes at the next tick.
    view.setAudioLevel(0.1f); // targets 6.4 ... 6: below 8
    clock.advance(600ms);
    for (auto* bar : bars)
        QVERIFY(bar->currentHeight() >= 4 && bar->currentHeight() <= 8);

    // Off: every bar drops to 4 and no timer is left.
    view.setAudioLevel(1.0f);
    // The level is set to 1.0 first so the drop is visible: with animation off, the bars must show
    // 4 at once, before any clock advance, even though the level asks for 24.
    view.setAnimating(false);
    for (auto* bar : bars) {
        QCOMPARE(bar->currentHeight(), 4.0);
        QVERIFY(!bar->isShimmering());
    }
    // Two more seconds with no running timer must leave every bar at the floor.
    clock.advance(2s);
    for (auto* bar : bars)
        QCOMPARE(bar->currentHeight(), 4.0);

    // On again, then hidden: hiding stops the timers.
    view.setAnimating(true);
    for (auto* bar : bars)
        QVERIFY(bar->isShimmering());
    // Hiding must stop each bar's shimmer timer, so a hidden panel wakes nothing.
    view.hide();
    for (auto* bar : bars)
        QVERIFY(!bar->isShimmering());
}

void TestPanelWidgets::barsEaseOnOneTickThatStopsWhenStill()
{
    ManualClock clock;
    // Loud: the shimmer leaves the bars alone, so only the level moves them.
    WaveformView view(1.0f, true, kPanelBars, clock);
    view.show();
    // The bars already stand at the full-level heights and do not shimmer, so there is nothing to
    // ease and no tick runs.
    QVERIFY(!view.isTicking());
    view.setAudioLevel(0.5f);
    QVERIFY(view.isTicking());
    const auto bars = view.bars();
    clock.advance(66ms); // two frames into the 150 ms ease
    // Mid-ease the drawn height lies between the old 24 and the new 14, while currentHeight
    // already reports the 14 target; the two agree only once the ease ends.
    QVERIFY(bars[2]->drawnHeight() < 24 && bars[2]->drawnHeight() > 14);
    QCOMPARE(bars[2]->currentHeight(), 14.0);
    // 66 + 100 = 166 ms is past the 150 ms ease, so every drawn height has reached its target and
    // the tick has stopped itself.
    clock.advance(100ms);
    // The ease is over: every bar stands at its height and nothing ticks any more.
    QList<qreal> drawn;
    for (auto* bar : bars)
        drawn << bar->drawnHeight();
    QCOMPARE(drawn, (QList<qreal>{10, 12, 14, 12, 10}));
    QVERIFY(!view.isTicking());
    // A still row must not restart the tick on its own.
    clock.advance(2s);
    QVERIFY(!view.isTicking());
    // Hidden in the middle of an ease: the tick stops with it.
    view.setAudioLevel(1.0f);
    QVERIFY(view.isTicking());
    // Hiding mid-ease stops the tick even though the bars have not reached the full-level heights.
    view.hide();
    QVERIFY(!view.isTicking());
}

void TestPanelWidgets::pulsePhase_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<qreal>("phase");
    // 0.8 s towards the pulsing look, 0.8 s back, each half eased in and out.
    QTest::newRow("start: resting") << qint64(0) << 0.0;
    QTest::newRow("half-way there") << qint64(400) << 0.5;
    QTest::newRow("pulsing") << qint64(800) << 1.0;
    QTest::newRow("half-way back") << qint64(1200) << 0.5;
    QTest::newRow("resting again") << qint64(1600) << 0.0;
    // phaseAt repeats every 1600 ms, twice the 800 passed in, so 2400 falls at the same point as
    // 800.
    QTest::newRow("the next pulse") << qint64(2400) << 1.0;
}

void TestPanelWidgets::pulsePhase()
{
    QFETCH(qint64, ms);
    QFETCH(qreal, phase);
    // Compared within 1e-9 rather than exactly, since the eased curve is computed in floating
    // point.
    QVERIFY(qAbs(PulsingDot::phaseAt(ms, 800) - phase) < 1e-9);
}

void TestPanelWidgets::liveHistoryKeepsLengthAndRange()
{
    ManualClock clock;
    // A history of twenty values, all starting at the floor of 0.1.
    LiveWaveformView view(0.0f, true, QList<qreal>(20, 0.1), 2, 2, 32, clock);
    view.show();
    QVERIFY(view.isUpdating());
    for (float level : {0.0f, 0.05f, 0.5f, 0.95f, 1.0f}) {
        view.setAudioLevel(level);
        for (int i = 0; i < 25; ++i) {
            // Each 50 ms advance is one history step, as liveHistoryStopsAndResets checks, so
            // every assertion below sees a newly appended value.
            clock.advance(50ms);
            const auto values = view.waveformValues();
            QCOMPARE(values.size(), 20);
            for (qreal v : values)
                QVERIFY2(v >= 0.1 && v <= 1.0, qPrintable(QString::number(v)));
            // The newest value is the level within the jitter.
            QVERIFY(qAbs(values.last() - qBound(0.1, qreal(level), 1.0)) <= 0.1 + 1e-9);
        }
    }
    // One step drops the first value and appends at the right.
    const QList<qreal> before{0.1, 0.2, 0.3};
    // advanced drops the first entry and appends level plus jitter, kept inside 0.1 to 1.0: 0.0 -
    // 0.1 becomes the 0.1 floor, and 1.0 + 0.1 becomes the 1.0 cap.
    QCOMPARE(LiveWaveformView::advanced(before, 0.5f, 0.0), (QList<qreal>{0.2, 0.3, 0.5}));
    QCOMPARE(LiveWaveformView::advanced(before, 0.0f, -0.1), (QList<qreal>{0.2, 0.3, 0.1}));
    QCOMPARE(LiveWaveformView::advanced(before, 1.0f, 0.1), (QList<qreal>{0.2, 0.3, 1.0}));
}

void TestPanelWidgets::liveHistoryDrawsOnlyWhatMoves_data()
{
    QTest::addColumn<float>("level");
    QTest::addColumn<bool>("drawn");
    // Silence: every new value is the floor, the row stays as it was.
    QTest::newRow("silence") << 0.0f << false;
    QTest::newRow("speech") << 0.6f << true;
}

void TestPanelWidgets::liveHistoryDrawsOnlyWhatMoves()
{
    QFETCH(float, level);
    QFETCH(bool, drawn);
    ManualClock clock;
    LiveWaveformView view(level, true, QList<qreal>(20, 0.1), 2, 2, 32, clock);
    view.resize(view.sizeHint());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Flushes the paints that showing the window queued before the counter is installed, so only
    // paints caused by history steps are counted.
    QCoreApplication::processEvents();
    PaintCount paints(&view);
    // 500 ms at one step per 50 ms is ten steps: ten paints with speech, and none in silence,
    // where each step appends the floor again.
    clock.advance(500ms);
    // Every step that moves the row is on screen at once, in the step's own wake-up.
    QCOMPARE(paints.count, drawn ? 10 : 0);
    // At level 0.6 the newest value stays within 0.1 of 0.6, so it is above 0.4; in silence it
    // stays at 0.1.
    QCOMPARE(view.waveformValues().last() > 0.4, drawn);
}

void TestPanelWidgets::liveHistoryStopsAndResets()
{
    ManualClock clock;
    LiveWaveformView view(0.8f, true, QList<qreal>(20, 0.1), 2, 2, 32, clock);
    view.show();
    clock.advance(500ms);
    QVERIFY(view.waveformValues().last() > 0.5);

    // Deactivating both stops the timer and resets every value to the 0.1 floor at once, and the
    // reset row holds while the clock moves on.
    view.setActive(false);
    QVERIFY(!view.isUpdating());
    QCOMPARE(view.waveformValues(), QList<qreal>(20, 0.1));
    clock.advance(1s);
    QCOMPARE(view.waveformValues(), QList<qreal>(20, 0.1));

    // On again: exactly one timer, one step per 50 ms.
    view.setActive(true);
    QVERIFY(view.isUpdating());
    // An extra off-and-on cycle must not leave a second timer behind, so the active timer count
    // must stay the same.
    const int timersBefore = clock.activeTimerCount();
    view.setActive(false);
    view.setActive(true);
    QCOMPARE(clock.activeTimerCount(), timersBefore);
    // One 50 ms step appends exactly one value near the 0.8 level after the reset row, leaving the
    // first nineteen at the floor.
    clock.advance(50ms);
    QCOMPARE(view.waveformValues().mid(0, 19), QList<qreal>(19, 0.1));
    QVERIFY(view.waveformValues().last() > 0.5);

    view.hide();
    QVERIFY(!view.isUpdating());
}

void TestPanelWidgets::liveBarOpacity_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("count");
    QTest::addColumn<qreal>("opacity");
    QTest::newRow("middle of 20") << 10 << 20 << 1.0;
    QTest::newRow("first of 20") << 0 << 20 << 0.6;
    // The rows fit opacity = 1 - 0.4 * distance from index count / 2, divided by count / 2: index
    // 19 of 20 is 9 away, giving 0.64, and index 9 is 1 away, giving 0.96.
    QTest::newRow("last of 20") << 19 << 20 << 1.0 - 0.4 * 9 / 10.0;
    QTest::newRow("one left of middle") << 9 << 20 << 0.96;
    // With two values the middle is index 1, so index 0 is a whole half away and gets the 0.6
    // minimum.
    QTest::newRow("two values") << 0 << 2 << 0.6;
}

void TestPanelWidgets::liveBarOpacity()
{
    QFETCH(int, index);
    QFETCH(int, count);
    QFETCH(qreal, opacity);
    QVERIFY(qFuzzyCompare(LiveWaveformView::barOpacity(index, count), opacity));
}

void TestPanelWidgets::levelMeterBars_data()
{
    QTest::addColumn<float>("level");
    QTest::addColumn<float>("peak");
    QTest::addColumn<QString>("bars"); // . inactive, # active, P peak
    QTest::newRow("silent") << 0.0f << 0.0f << "....................";
    // Level 0.5 over 20 bars lights the first ten.
    QTest::newRow("half, no peak") << 0.5f << 0.0f << "##########..........";
    QTest::newRow("full") << 1.0f << 0.0f << "####################";
    QTest::newRow("peak at half") << 0.0f << 0.5f << ".........P..........";
    // In these rows the peak bar is index ceil(peak * 20) - 1: 0.5 gives 10 - 1 = 9, 0.52 gives 11
    // - 1 = 10, and 1.0 gives 19; a peak of 0 marks no bar.
    QTest::newRow("peak just above half") << 0.0f << 0.52f << "..........P.........";
    QTest::newRow("peak at top") << 0.0f << 1.0f << "...................P";
    // A peak at 0.3, index 5, inside the ten lit bars still reports Peak rather than Active.
    QTest::newRow("peak inside the lit part keeps its colour") << 0.5f << 0.3f << "#####P####..........";
}

void TestPanelWidgets::levelMeterBars()
{
    QFETCH(float, level);
    QFETCH(float, peak);
    QFETCH(QString, bars);
    QString got;
    for (int i = 0; i < 20; ++i) {
        // Each of the 20 bars maps to one character, so a whole row compares as one string and a
        // failure shows which bars differ.
        switch (AudioLevelMeter::barState(i, level, peak, 20)) {
        case BarState::Inactive:
            got += '.';
            break;
        case BarState::Active:
            got += '#';
            break;
        case BarState::Peak:
            got += 'P';
            break;
        }
    }
    QCOMPARE(got, bars);
}

void TestPanelWidgets::timerText_data()
{
    QTest::addColumn<bool>("hasStart");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("nextChangeMs"); // -1: never
    QTest::newRow("start") << true << qint64(0) << "0:00" << qint64(1000);
    QTest::newRow("seven seconds") << true << qint64(7000) << "0:07" << qint64(1000);
    // nextChange is the time left to the next whole second of elapsed time: 1000 - 999 = 1 ms.
    QTest::newRow("just under a second") << true << qint64(999) << "0:00" << qint64(1);
    QTest::newRow("one minute five") << true << qint64(65000) << "1:05" << qint64(1000);
    // Minutes are not carried into hours: 3600000 ms shows as 60:00.
    QTest::newRow("an hour stays minutes") << true << qint64(3600000) << "60:00" << qint64(1000);
    QTest::newRow("75 minutes") << true << qint64(4500000) << "75:00" << qint64(1000);
    // A start 5 s in the future shows 0:00 and waits until elapsed time reaches 1 s: 5000 + 1000 =
    // 6000 ms.
    QTest::newRow("start in the future") << true << qint64(-5000) << "0:00" << qint64(6000);
    // Without a start the text stays 0:00, and untilNextChange returns no value, which the check
    // maps to -1.
    QTest::newRow("no start") << false << qint64(12000) << "0:00" << qint64(-1);
}

void TestPanelWidgets::timerText()
{
    QFETCH(bool, hasStart);
    QFETCH(qint64, elapsedMs);
    QFETCH(QString, text);
    QFETCH(qint64, nextChangeMs);
    // A fixed UTC start keeps every row independent of the machine's clock and time zone.
    const QDateTime start(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
    std::optional<QDateTime> s;
    if (hasStart)
        s = start;
    QCOMPARE(RecordingTimer::textAt(s, start.addMSecs(elapsedMs)), text);
    const auto next = RecordingTimer::untilNextChange(s, start.addMSecs(elapsedMs));
    // An empty optional is mapped to -1 so it can be compared against the -1 column.
    QCOMPARE(next ? next->count() : qint64(-1), nextChangeMs);
}

void TestPanelWidgets::timerTicksEverySecond()
{
    ManualClock clock;
    RecordingTimer timer(clock.now(), QFont(), Qt::white, clock);
    QCOMPARE(timer.text(), QStringLiteral("0:00"));
    // At 999 ms the text is still 0:00; it turns over exactly at 1000 ms, and 64 s more make 65 s,
    // shown as 1:05.
    clock.advance(999ms);
    QCOMPARE(timer.text(), QStringLiteral("0:00"));
    clock.advance(1ms);
    QCOMPARE(timer.text(), QStringLiteral("0:01"));
    clock.advance(64s);
    QCOMPARE(timer.text(), QStringLiteral("1:05"));

    // Built later on the same clock with no start, this timer ignores the ten seconds that pass.
    RecordingTimer noStart(std::nullopt, QFont(), Qt::white, clock);
    clock.advance(10s);
    QCOMPARE(noStart.text(), QStringLiteral("0:00"));
}

void TestPanelWidgets::timerEarlyTick_data()
{
    QTest::addColumn<bool>("early");
    QTest::newRow("coarse tick on time") << false;
    QTest::newRow("coarse tick early") << true;
}

void TestPanelWidgets::timerEarlyTick()
{
    // A tick that comes early still turns the label over, and the label wakes the program once a
    // second, not again a few milliseconds later.
    QFETCH(bool, early);
    ManualClock clock;
    clock.setCoarseTimersEarly(early);
    RecordingTimer timer(clock.now(), QFont(), Qt::white, clock);
    // Both cases reach 10 s in total, either 950 + 9050 or 1000 + 9000.
    clock.advance(early ? 950ms : 1000ms);
    QCOMPARE(timer.text(), QStringLiteral("0:01"));
    clock.advance(early ? 9050ms : 9000ms);
    QCOMPARE(timer.text(), QStringLiteral("0:10"));
    // Ten firings in ten seconds mean one wake-up per second, with no extra firing after an early
    // tick.
    QCOMPARE(clock.firedCount(), 10);
}

void TestPanelWidgets::progressFill_data()
{
    QTest::addColumn<double>("fraction");
    QTest::addColumn<bool>("missing");
    QTest::addColumn<qreal>("width");
    QTest::newRow("half") << 0.5 << false << 150.0;
    QTest::newRow("none") << 0.0 << false << 0.0;
    QTest::newRow("done") << 1.0 << false << 300.0;
    QTest::newRow("missing fraction") << 0.0 << true << 0.0;
    // fillWidth is the fraction times the 300 width, capped at the full width: 1.7 gives 300, not
    // 510, and a missing fraction draws nothing.
    QTest::newRow("beyond the end") << 1.7 << false << 300.0;
}

void TestPanelWidgets::progressFill()
{
    QFETCH(double, fraction);
    QFETCH(bool, missing);
    QFETCH(qreal, width);
    std::optional<double> f;
    if (!missing)
        f = fraction;
    QCOMPARE(FloatingProgressStyle::fillWidth(300, f), width);
}

void TestPanelWidgets::menuBarIcon_data()
{
    QTest::addColumn<bool>("recording");
    QTest::addColumn<bool>("processing");
    QTest::addColumn<std::optional<QColor>>("panelText"); // what the tray names, if anything
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<bool>("rim");
    QTest::addColumn<bool>("pulsing");
    const QColor red(255, 69, 58);
    const QColor orange(255, 159, 10);
    // The colour used when the tray names no panel text colour; the rows with this colour also
    // expect a rim.
    const QColor light(0xF2, 0xF2, 0xF2);
    const std::optional<QColor> none;
    const std::optional<QColor> darkPanelText = QColor(0xEE, 0xEE, 0xEC);
    const std::optional<QColor> lightPanelText = QColor(0x24, 0x1F, 0x31);
    // When idle, the icon takes the panel's text colour as given, without a rim.
    QTest::newRow("idle, a dark panel's text")
        << false << false << darkPanelText << "waveform" << *darkPanelText << false << false;
    QTest::newRow("idle, a light panel's text")
        << false << false << lightPanelText << "waveform" << *lightPanelText << false << false;
    QTest::newRow("idle, the tray names none")
        << false << false << none << "waveform" << light << true << false;
    // In these rows, recording shows red and pulses regardless of the panel colour.
    QTest::newRow("recording") << true << false << none << "waveform.badge.mic" << red << false << true;
    QTest::newRow("recording on a dark panel")
        << true << false << darkPanelText << "waveform.badge.mic" << red << false << true;
    QTest::newRow("processing") << false << true << none << "waveform.circle" << orange << false << false;
    QTest::newRow("processing on a dark panel")
        << false << true << darkPanelText << "waveform.circle" << orange << false << false;
    // With both flags set, the recording look is chosen over processing.
    QTest::newRow("recording wins") << true << true << none << "waveform.badge.mic" << red << false << true;
}

void TestPanelWidgets::menuBarIcon()
{
    QFETCH(bool, recording);
    QFETCH(bool, processing);
    QFETCH(std::optional<QColor>, panelText);
    QFETCH(QString, symbol);
    QFETCH(QColor, color);
    QFETCH(bool, rim);
    QFETCH(bool, pulsing);
    const MenuBarIcon icon(recording, processing, panelText);
    QCOMPARE(icon.symbolName(), symbol);
    QCOMPARE(icon.color(), color);
    QCOMPARE(icon.hasRim(), rim);
    QCOMPARE(icon.isPulsing(), pulsing);
    QVERIFY(!icon.icon().isNull());

    // The drawn icon really carries its colour.
    const QImage img = icon.pixmap(32).toImage();
    // Searches the 32-pixel pixmap for one fully opaque pixel of exactly the icon's colour, so
    // partly transparent edge pixels cannot match.
    bool found = false;
    for (int y = 0; y < img.height() && !found; ++y)
        for (int x = 0; x < img.width() && !found; ++x)
            found = qAlpha(img.pixel(x, y)) == 255 && QColor(img.pixel(x, y)).rgb() == icon.color().rgb();
    QVERIFY(found);
}

// Where the tray names no colour, the idle icon stands out from a dark panel and from a light one.
void TestPanelWidgets::menuBarIconWithoutPanelColourReadsOnAnyPanel_data()
{
    QTest::addColumn<QColor>("panel");
    QTest::newRow("xfce's dark panel") << QColor(0x30, 0x30, 0x30);
    QTest::newRow("black") << QColor(Qt::black);
    QTest::newRow("a light panel") << QColor(0xF6, 0xF5, 0xF4);
    QTest::newRow("white") << QColor(Qt::white);
}

void TestPanelWidgets::menuBarIconWithoutPanelColourReadsOnAnyPanel()
{
    QFETCH(QColor, panel);
    // An opaque RGB32 image filled with the panel colour, so the pixmap's transparent parts show
    // the panel behind them.
    QImage shown(22, 22, QImage::Format_RGB32);
    shown.fill(panel);
    QPainter p(&shown);
    // The two-argument constructor names no panel colour, the case in which the light icon with a
    // rim is expected.
    p.drawPixmap(0, 0, MenuBarIcon(false, false).pixmap(22));
    p.end();
    // Enough pixels far from the panel's lightness to make out the symbol.
    int standingOut = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (std::abs(QColor(shown.pixel(x, y)).lightness() - panel.lightness()) > 120)
                ++standingOut;
    QVERIFY2(standingOut > 20, qPrintable(QString::number(standingOut)));
}

// QTEST_MAIN creates a QApplication, which the widget tests need.
QTEST_MAIN(TestPanelWidgets)
#include "tst_panelwidgets.moc"
