#include "AtspiProbeClient.h"
#include "DashboardFixture.h"
#include "DesktopHelpers.h"
#include "dashboard/MainView.h"
#include "dashboard/SidebarItem.h"
#include "foundation/L10n.h"

#include <QApplication>
#include <QImage>
#include <QTest>

// The main window used with the keyboard alone, as a screen reader's user does: keys pressed on
// the X server, and the focused control read over AT-SPI from another process.
class TestSidebarKeyboard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void pagesChangeByKeyboardAlone();
};

void TestSidebarKeyboard::initTestCase()
{
    QVERIFY(AtspiProbeClient::waitForAccessibilityBridge());
}

void TestSidebarKeyboard::pagesChangeByKeyboardAlone()
{
    const AtspiProbeClient probe(QStringLiteral(ATSPI_PROBE));
    DashboardFixture f;
    MainView window(f.context());
    window.show();
    // On a loaded machine activation can take longer than the default five seconds.
    QVERIFY(QTest::qWaitForWindowActive(&window, 20000));
    // The pointer away from the window, so no row is drawn as hovered.
    QVERIFY(xdotool({QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")}));
    SidebarItem* account = window.sidebarItem(DashboardPage::account);
    const QImage idleAccount = account->grab().toImage();

    const auto row = [](DashboardPage page) {
        return QStringLiteral("push button: ") + dashboardPageTitle(page);
    };
    struct Step {
        QString key; // as xdotool names it
        QString focused;
        DashboardPage page;
    };
    using P = DashboardPage;
    // The window opens with the keyboard on the row of the page shown.
    const QList<Step> walk{
        {QString(), row(P::home), P::home},
        {QStringLiteral("Up"), row(P::home), P::home}, // the first row: nothing above it
        {QStringLiteral("Down"), row(P::howto), P::home},
        {QStringLiteral("space"), row(P::howto), P::howto},
        {QStringLiteral("Down"), row(P::account), P::howto},
        {QStringLiteral("Down"), row(P::usage), P::howto},
        {QStringLiteral("Down"), row(P::dictionary), P::howto},
        {QStringLiteral("Return"), row(P::dictionary), P::dictionary},
        // Tab goes into the page shown, Shift+Tab back to its row.
        {QStringLiteral("Tab"), QStringLiteral("text: ") + loc(QStringLiteral("New word")), P::dictionary},
        {QStringLiteral("shift+Tab"), row(P::dictionary), P::dictionary},
        {QStringLiteral("Up"), row(P::usage), P::dictionary},
        {QStringLiteral("KP_Enter"), row(P::usage), P::usage},
        {QStringLiteral("Down"), row(P::dictionary), P::usage},
        {QStringLiteral("Down"), row(P::settings), P::usage},
        {QStringLiteral("Down"), row(P::settings), P::usage}, // the last row: nothing below it
        {QStringLiteral("Return"), row(P::settings), P::settings},
    };
    for (const Step& step : walk) {
        const QString label = step.key.isEmpty() ? QStringLiteral("at the start") : step.key;
        if (!step.key.isEmpty()) // one run per key, held as a person holds it
            QVERIFY(xdotool({QStringLiteral("keydown"), step.key, QStringLiteral("sleep"),
                             QStringLiteral("0.08"), QStringLiteral("keyup"), step.key}));
        QString focused;
        QVERIFY2(QTest::qWaitFor([&] { return (focused = probe.focusedControl()) == step.focused; }, 20000),
                 qPrintable(label + QStringLiteral(": ") + focused));
        QVERIFY2(QTest::qWaitFor([&] { return window.page() == step.page; }), qPrintable(label));
        // The row the keyboard is on is marked; the mark goes with the keyboard.
        if (step.focused == row(P::account))
            QVERIFY(account->grab().toImage() != idleAccount);
    }
    QCOMPARE(account->grab().toImage(), idleAccount);
}

QTEST_MAIN(TestSidebarKeyboard)
#include "tst_sidebar_keyboard_x11.moc"
