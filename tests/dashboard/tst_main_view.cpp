#include "DashboardFixture.h"
#include "dashboard/AccessibilityBanner.h"
#include "dashboard/DashboardState.h"
#include "dashboard/MainView.h"
#include "dashboard/SidebarItem.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace std::chrono_literals;
using P = DashboardPage;

// The main window's shell: pages and their navigation, the Accessibility banner against a fake
// trust, and the account refresh schedule on a manual clock.
class TestMainView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void rawValuesAreExact_data();
    void rawValuesAreExact();
    void sidebarRowsInThreeGroups();
    void bannerAndStatusFollowTrust();
    void bannerButtonOpensAccessibilitySettings();
    void pagesAreBuiltAnewOnEverySwitch();
    void refreshOnShowEveryMinuteAndOnActivation();
    void noMinuteRefreshWhileSignedOut();
    void minuteRefreshWaitsForTheKeyringsAnswer();

private:
    std::unique_ptr<DashboardFixture> f;
    std::unique_ptr<MainView> view;
    QMap<P, int> built;

    void buildView();
    static void activate() { Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive); }
};

void TestMainView::init()
{
    f = std::make_unique<DashboardFixture>();
    built.clear();
}

void TestMainView::cleanup()
{
    view.reset();
    f.reset();
}

void TestMainView::buildView()
{
    view = std::make_unique<MainView>(f->context());
    // Stand-in pages that count how often they are built.
    for (P page : allDashboardPages()) {
        view->setPageFactory(page, [this, page](const DashboardContext&, DashboardState&) {
            ++built[page];
            auto* label = new QLabel(rawValue(page));
            label->setObjectName(rawValue(page));
            return label;
        });
    }
}

void TestMainView::minuteRefreshWaitsForTheKeyringsAnswer()
{
    // Shown before the keyring has said whether a token is there (at start-up): no minute's
    // refresh is set up on a guess, and none once it says that nobody is signed in.
    f->secrets.hold();
    buildView();
    view->show();
    QVERIFY(f->auth.isKeyringPending());
    QCOMPARE(f->clock.activeTimerCount(), 0);
    f->secrets.release();
    QTRY_VERIFY(!f->auth.isKeyringPending());
    QCoreApplication::processEvents();
    QCOMPARE(f->clock.activeTimerCount(), 0);
    const int before = f->refreshes;
    f->clock.advance(600s);
    QCOMPARE(f->refreshes, before);
}

void TestMainView::rawValuesAreExact_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<int>("page"); // -1: none
    QTest::newRow("home") << "home" << int(P::home);
    QTest::newRow("howto") << "howto" << int(P::howto);
    QTest::newRow("settings") << "settings" << int(P::settings);
    QTest::newRow("capitalised") << "Home" << -1;
    QTest::newRow("upper case") << "DICTIONARY" << -1;
    QTest::newRow("with space") << "usage " << -1;
    QTest::newRow("empty") << "" << -1;
}

void TestMainView::rawValuesAreExact()
{
    QFETCH(QString, raw);
    QFETCH(int, page);
    const auto found = dashboardPageFromRawValue(raw);
    QCOMPARE(found ? int(*found) : -1, page);
    if (found)
        QCOMPARE(rawValue(*found), raw);
}

void TestMainView::sidebarRowsInThreeGroups()
{
    buildView();
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    QCOMPARE(view->size(), QSize(760, 620));
    QStringList titles;
    for (P page : allDashboardPages())
        titles << view->sidebarItem(page)->text();
    QCOMPARE(titles, (QStringList{"首页", "用法", "账号", "用量", "词典", "设置"}));

    // Rows of one group stand 4 apart; a group after the first 12 more.
    const auto gap = [&](P above, P below) {
        return view->sidebarItem(below)->geometry().top() - view->sidebarItem(above)->geometry().bottom() - 1;
    };
    QCOMPARE(gap(P::home, P::howto), 4);
    QCOMPARE(gap(P::howto, P::account), 16);
    QCOMPARE(gap(P::account, P::usage), 4);
    QCOMPARE(gap(P::usage, P::dictionary), 4);
    QCOMPARE(gap(P::dictionary, P::settings), 16);
    QVERIFY(view->sidebarItem(P::home)->isSelected());
    QCOMPARE(view->sidebarItem(P::home)->geometry().left(), 8);
    QCOMPARE(view->sidebarItem(P::home)->width(), 180 - 16);
}

void TestMainView::bannerAndStatusFollowTrust()
{
    f->trust.trusted = false;
    buildView();
    view->show();
    QVERIFY(!view->state().hasAccessibility());
    QCOMPARE(view->statusText(), QStringLiteral("权限未开启"));
    // Above every page, settings included.
    for (P page : {P::home, P::usage, P::settings}) {
        view->selectPage(page);
        QVERIFY(view->banner());
        QVERIFY(view->banner()->isVisible());
        QVERIFY(view->banner()->geometry().bottom() < view->pageWidget()->geometry().top());
    }

    // Trust granted elsewhere: nothing changes until the program becomes active again.
    f->trust.trusted = true;
    QVERIFY(view->banner());
    activate();
    QVERIFY(view->state().hasAccessibility());
    QVERIFY(!view->banner());
    QCOMPARE(view->statusText(), QStringLiteral("就绪"));
    view->selectPage(P::home);
    QVERIFY(!view->banner());

    // And taken away again.
    f->trust.trusted = false;
    activate();
    QVERIFY(view->banner());
    QCOMPARE(view->statusText(), QStringLiteral("权限未开启"));
}

void TestMainView::bannerButtonOpensAccessibilitySettings()
{
    f->trust.trusted = false;
    buildView();
    view->show();
    QTest::mouseClick(view->banner()->grantButton(), Qt::LeftButton);
    QCOMPARE(f->systemSettings.opened,
             QList<SystemSettingsOpener::Pane>{SystemSettingsOpener::Pane::accessibility});
    QVERIFY(view->banner()); // opening the settings grants nothing by itself
}

void TestMainView::pagesAreBuiltAnewOnEverySwitch()
{
    buildView();
    view->show();
    QCOMPARE(view->page(), P::home);
    QCOMPARE(built.value(P::home), 1);
    view->state().setNewWord(QStringLiteral("声笺"));

    QPointer<QWidget> usage;
    QTest::mouseClick(view->sidebarItem(P::usage), Qt::LeftButton);
    QCOMPARE(view->page(), P::usage);
    QVERIFY(view->sidebarItem(P::usage)->isSelected());
    QVERIFY(!view->sidebarItem(P::home)->isSelected());
    usage = view->pageWidget();
    QCOMPARE(usage->objectName(), QStringLiteral("usage"));

    // The row of the page shown changes nothing.
    QTest::mouseClick(view->sidebarItem(P::usage), Qt::LeftButton);
    QCOMPARE(built.value(P::usage), 1);
    QCOMPARE(view->pageWidget(), usage.data());

    QTest::mouseClick(view->sidebarItem(P::dictionary), Qt::LeftButton);
    QVERIFY(!usage); // the old page is gone with its state
    QTest::mouseClick(view->sidebarItem(P::usage), Qt::LeftButton);
    QCOMPARE(built.value(P::usage), 2);
    QCOMPARE(view->state().newWord(), QStringLiteral("声笺")); // the window's own state stays
}

void TestMainView::refreshOnShowEveryMinuteAndOnActivation()
{
    f->auth.writeSecret(QStringLiteral("tok-1"), AuthStore::jwtAccount);
    buildView();
    QCOMPARE(f->refreshes, 0);
    view->show();
    QCOMPARE(f->refreshes, 1);
    f->clock.advance(59s);
    QCOMPARE(f->refreshes, 1);
    f->clock.advance(1s);
    QCOMPARE(f->refreshes, 2);
    f->clock.advance(120s);
    QCOMPARE(f->refreshes, 4);

    activate();
    QCOMPARE(f->refreshes, 5);
    QCOMPARE(f->trust.checks, 2); // once when built, once on activation

    view->hide();
    QCOMPARE(f->clock.activeTimerCount(), 0);
    f->clock.advance(600s);
    QCOMPARE(f->refreshes, 5);

    view->show();
    QCOMPARE(f->refreshes, 6);
    view->hide();
    view->show();
    QCOMPARE(f->refreshes, 7);
    QCOMPARE(f->clock.activeTimerCount(), 1); // one timer, however often it appeared
    f->clock.advance(60s);
    QCOMPARE(f->refreshes, 8);
}

void TestMainView::noMinuteRefreshWhileSignedOut()
{
    f->auth.writeSecret(QStringLiteral("tok-1"), AuthStore::jwtAccount);
    f->auth.deleteSecret(AuthStore::jwtAccount);
    buildView();
    view->show();
    QCOMPARE(f->refreshes, 1);                // the window's own refresh when it shows
    QCOMPARE(f->clock.activeTimerCount(), 0); // nothing wakes the program once a minute
    f->clock.advance(600s);
    QCOMPARE(f->refreshes, 1);

    // Signing in with the window open starts the minute's refresh; signing out ends it.
    f->auth.writeSecret(QStringLiteral("tok-1"), AuthStore::jwtAccount);
    f->auth.notifyLoginStateChanged();
    QTRY_COMPARE(f->clock.activeTimerCount(), 1);
    // (The window's activation, where the platform gives it, refreshes too: counted from here.)
    const int signedIn = f->refreshes;
    f->clock.advance(60s);
    QCOMPARE(f->refreshes, signedIn + 1);
    f->auth.deleteSecret(AuthStore::jwtAccount);
    f->auth.notifyLoginStateChanged();
    QTRY_COMPARE(f->clock.activeTimerCount(), 0);
    const int signedOut = f->refreshes;
    f->clock.advance(600s);
    QCOMPARE(f->refreshes, signedOut);
}

QTEST_MAIN(TestMainView)
#include "tst_main_view.moc"
