#include "AtspiProbeClient.h"
#include "FakePanelPlatform.h"
#include "PanelFixture.h"
#include "app/MenuBarExtra.h"
#include "foundation/L10n.h"
#include "panel/MenuBarView.h"

#include <QAccessibleActionInterface>
#include <QApplication>
#include <QTest>

// The menu-bar window in the tray item's pop-up, as a screen reader reads it over AT-SPI from
// another process: the pop-up is a window of the program, with the window's texts and commands.
class TestMenuBarAccessibility : public QObject, private PanelFixture<FakePanelPlatform> {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init() { buildFixture(); }
    void cleanup() { tearDownFixture(); }
    void popupChildrenAreListed();
};

void TestMenuBarAccessibility::initTestCase()
{
    QVERIFY(AtspiProbeClient::waitForAccessibilityBridge());
}

void TestMenuBarAccessibility::popupChildrenAreListed()
{
    const AtspiProbeClient probe(QStringLiteral(ATSPI_PROBE));
    MenuBarExtra extra(*state, *clock);
    extra.setContentFactory([this] {
        MenuBarView::AccountQueries queries;
        queries.isSignedIn = [] { return false; };
        queries.phone = [] { return std::optional<QString>(); };
        return new MenuBarView(*state, *settings, *recorder, *manager, *auth, queries);
    });
    extra.togglePopup();
    QVERIFY(extra.isPopupVisible());
    QVERIFY(QTest::qWaitForWindowExposed(extra.popup()));

    // Every command row is a button a screen reader can press, each text a label it can read.
    const QStringList commands{loc(QStringLiteral("Recent Transcriptions")),
                               loc(QStringLiteral("Settings...")), loc(QStringLiteral("Sign In")),
                               loc(QStringLiteral("Quit Talvori"))};
    const QStringList texts{loc(QStringLiteral("Ready")), loc(QStringLiteral("Transcribe"))};
    QList<AtspiProbeClient::Node> nodes;
    const auto has = [&](const QString& role, const QString& name) {
        return std::any_of(nodes.cbegin(), nodes.cend(),
                           [&](const AtspiProbeClient::Node& n) { return n.role == role && n.name == name; });
    };
    const auto allListed = [&] {
        return std::all_of(commands.cbegin(), commands.cend(),
                           [&](const QString& c) { return has(QStringLiteral("push button"), c); }) &&
               std::all_of(texts.cbegin(), texts.cend(),
                           [&](const QString& t) { return has(QStringLiteral("label"), t); });
    };
    // The program registers with the accessibility bus in its own time.
    QVERIFY2(QTest::qWaitFor([&] { return (nodes = probe.nodes(), allListed()); }, 20000),
             qPrintable(QString::number(nodes.size()) + QStringLiteral(" nodes")));
    for (const AtspiProbeClient::Node& node : nodes) {
        if (node.role == QLatin1String("push button") && commands.contains(node.name))
            QVERIFY2(node.actions.contains(QAccessibleActionInterface::pressAction(), Qt::CaseInsensitive),
                     qPrintable(node.name));
    }

    // Gone from the list once the pop-up closes.
    extra.popup()->hide();
    QVERIFY(QTest::qWaitFor(
        [&] { return (nodes = probe.nodes(), !has(QStringLiteral("push button"), commands.first())); },
        20000));
}

QTEST_MAIN(TestMenuBarAccessibility)
#include "tst_menubar_a11y_x11.moc"
