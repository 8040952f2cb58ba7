/*
 * Feeds hand-made screen lists, a primary index and a pointer position through a fake screen
 * geometry to the window-centring call, then checks where an unshown widget lands. The screen
 * under the pointer is chosen first, then the primary, then the first in the list. The window is
 * centred in that screen's available area by floored halving and is not clamped to it. A geometry
 * with no screens leaves the window where it was.
 */
#include "FakeScreenGeometry.h"
#include "ui/WindowPlacement.h"

#include <QTest>
#include <QWidget>
#include <optional>

using Screen = ScreenGeometry::Screen;

// Registered so that the screen list and the optional primary can be QTest data columns.
Q_DECLARE_METATYPE(QList<ScreenGeometry::Screen>)
Q_DECLARE_METATYPE(std::optional<int>)

// Where a window opens: the centre of the screen under the pointer.
class TestWindowPlacement : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void centreWindow_data();
    void centreWindow();
    void centreWithoutScreenLeavesWindow();
};

void TestWindowPlacement::centreWindow_data()
{
    QTest::addColumn<QList<Screen>>("screens");
    QTest::addColumn<std::optional<int>>("primary");
    QTest::addColumn<QPoint>("pointer");
    QTest::addColumn<QSize>("windowSize");
    QTest::addColumn<QPoint>("expected");

    // Each screen is a full rect followed by an available rect; the laptop's available area starts
    // 25 pixels down and is 800 high.
    const Screen laptop{QRect(0, 0, 1440, 900), QRect(0, 25, 1440, 800)};
    const Screen external{QRect(1440, -200, 2560, 1440), QRect(1440, -200, 2560, 1400)};

    // x = 0 + (1440 - 760) / 2 = 340 and y = 25 + (800 - 620) / 2 = 115.
    QTest::newRow("one screen") << QList<Screen>{laptop} << std::optional<int>(0) << QPoint(10, 10)
                                << QSize(760, 620) << QPoint(340, 115);
    QTest::newRow("pointer on the second screen")
        << QList<Screen>{laptop, external} << std::optional<int>(0) << QPoint(2000, 500) << QSize(760, 620)
        << QPoint(1440 + 900, -200 + 390);
    QTest::newRow("pointer on the first of two") << QList<Screen>{laptop, external} << std::optional<int>(1)
                                                 << QPoint(100, 100) << QSize(560, 520) << QPoint(440, 165);
    QTest::newRow("pointer off every screen: the primary")
        << QList<Screen>{laptop, external} << std::optional<int>(1) << QPoint(-50, 5000) << QSize(480, 440)
        << QPoint(1440 + 1040, -200 + 480);
    QTest::newRow("pointer off every screen, no primary: the first")
        << QList<Screen>{external, laptop} << std::optional<int>() << QPoint(-50, 5000) << QSize(480, 440)
        << QPoint(1440 + 1040, -200 + 480);
    // The laptop spans x 0 to 1439, so a pointer at x 1440 is already on the external screen.
    QTest::newRow("screen's right and bottom edges are outside it")
        << QList<Screen>{laptop, external} << std::optional<int>(0) << QPoint(1440, 899) << QSize(760, 620)
        << QPoint(1440 + 900, -200 + 390);
    // (1440 - 1600) / 2 = -80 and 25 + (800 - 1000) / 2 = -75, so the window is allowed to start
    // outside the area.
    QTest::newRow("window larger than the area: not clamped")
        << QList<Screen>{laptop} << std::optional<int>(0) << QPoint(0, 0) << QSize(1600, 1000)
        << QPoint(-80, 25 - 100);
    QTest::newRow("odd remainder rounds down") << QList<Screen>{laptop} << std::optional<int>(0)
                                               << QPoint(0, 0) << QSize(761, 621) << QPoint(339, 114);
    // (1440 - 1441) / 2 and (800 - 801) / 2 both give -1, not 0, so the halving rounds towards
    // minus infinity rather than truncating.
    QTest::newRow("odd remainder of a larger window rounds down")
        << QList<Screen>{laptop} << std::optional<int>(0) << QPoint(0, 0) << QSize(1441, 801)
        << QPoint(-1, 24);
}

void TestWindowPlacement::centreWindow()
{
    QFETCH(QList<Screen>, screens);
    QFETCH(std::optional<int>, primary);
    QFETCH(QPoint, pointer);
    QFETCH(QSize, windowSize);
    QFETCH(QPoint, expected);

    FakeScreenGeometry geometry;
    geometry.screenList = screens;
    geometry.primary = primary;
    geometry.cursor = pointer;
    QWidget window;
    window.resize(windowSize);
    // Only the position may change, and the size check after it guards that.
    kovaCenterWindow(&window, geometry);
    QCOMPARE(window.pos(), expected);
    QCOMPARE(window.size(), windowSize);
}

void TestWindowPlacement::centreWithoutScreenLeavesWindow()
{
    FakeScreenGeometry geometry;
    geometry.primary = 0; // claimed, but there is no screen at all
    QWidget window;
    window.resize(300, 200);
    window.move(17, 23);
    // With an empty screen list the call finds neither a screen under the pointer nor the claimed
    // primary, so the earlier position stays.
    kovaCenterWindow(&window, geometry);
    QCOMPARE(window.pos(), QPoint(17, 23));
}

QTEST_MAIN(TestWindowPlacement)
#include "tst_window_placement.moc"
