#include "DashboardFixture.h"
#include "FakeKovaService.h"
#include "dashboard/AccessibilityBanner.h"
#include "dashboard/AccountPage.h"
#include "dashboard/DashboardState.h"
#include "dashboard/HowtoPage.h"
#include "dashboard/MainView.h"
#include "dashboard/SidebarItem.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QLabel>
#include <QNetworkReply>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using P = DashboardPage;
using Panes = QSet<SystemSettingsOpener::Pane>;
Q_DECLARE_METATYPE(Panes)

// The main window's shell: pages and their navigation, what a page asks of other windows, the
// Accessibility banner against a fake trust, and the account refresh schedule on a manual clock
// (the refreshes counted where they arrive, at the fake service).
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
    void bannerWithoutSettingsSaysWhatToDo_data();
    void bannerWithoutSettingsSaysWhatToDo();
    void pagesAreBuiltAnewOnEverySwitch();
    void pagesAskOtherWindowsThroughTheView_data();
    void pagesAskOtherWindowsThroughTheView();
    void refreshOnShowEveryMinuteAndOnActivation();
    void noMinuteRefreshWhileSignedOut();
    void minuteRefreshWaitsForTheKeyringsAnswer();

private:
    std::unique_ptr<DashboardFixture> f;
    // The service the view's client reaches, over the fixture's account store and clock.
    std::unique_ptr<FakeKovaService> service;
    std::unique_ptr<ServiceConnection> connection;
    std::unique_ptr<ClientUpdatePresenter> upgrades;
    std::unique_ptr<KovaAPI> api;
    std::unique_ptr<MainView> view;
    QMap<P, int> built;

    void buildView();
    // The account refreshes that reached the service, once every request sent has been answered
    // (a request is sent when the refresh is asked for; -1 when one stays open).
    int refreshes();
    static void activate() { Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive); }
};

void TestMainView::init()
{
    f = std::make_unique<DashboardFixture>();
    service = std::make_unique<FakeKovaService>();
    QVERIFY(service->listen());
    service->installDefaultRoutes();
    connection = std::make_unique<ServiceConnection>(
        f->clock, service->baseUrl(), QUrl(QStringLiteral("https://web.example")), QStringLiteral("1.0.0"));
    upgrades = std::make_unique<ClientUpdatePresenter>(f->upgradeAlerts, f->urlOpener, f->clock, f->auth,
                                                       *connection);
    api = std::make_unique<KovaAPI>(f->auth, *connection, *upgrades);
    f->api = api.get();
    built.clear();
}

void TestMainView::cleanup()
{
    view.reset();
    connection->close();
    api.reset();
    upgrades.reset();
    connection.reset();
    service.reset();
    f.reset();
}

int TestMainView::refreshes()
{
    const bool answered = QTest::qWaitFor([this] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return connection->network().findChildren<QNetworkReply*>().isEmpty();
    });
    return answered ? int(service->requests("GET", "/api/me").size()) : -1;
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
    f->clock.advance(600s);
    QCOMPARE(refreshes(), 0);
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

void TestMainView::bannerWithoutSettingsSaysWhatToDo_data()
{
    QTest::addColumn<Panes>("unavailable"); // what the desktop cannot open
    QTest::addColumn<bool>("button");
    QTest::addColumn<QString>("instead");
    QTest::newRow("settings open") << Panes{} << true << QString();
    // The sound settings do not matter here.
    QTest::newRow("only sound opens")
        << Panes{SystemSettingsOpener::Pane::accessibility} << false
        << QStringLiteral(
               "Text insertion needs the display's XTEST and XInput 2 extensions; no desktop setting "
               "turns them on. Where they are missing, start an X11 session that offers both.");
}

void TestMainView::bannerWithoutSettingsSaysWhatToDo()
{
    QFETCH(Panes, unavailable);
    QFETCH(bool, button);
    QFETCH(QString, instead);

    f->trust.trusted = false;
    f->systemSettings.unavailable = unavailable;
    buildView();
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    // Above every page, built anew with each.
    for (P page : {P::home, P::settings}) {
        view->selectPage(page);
        QVERIFY(view->banner());
        QCOMPARE(view->banner()->grantButton()->isVisible(), button);
        QCOMPARE(view->banner()->insteadText(), instead);
    }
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
    QCOMPARE(refreshes(), 0);
    view->show();
    QCOMPARE(refreshes(), 1);
    QCOMPARE(service->requests("GET", "/api/me").first().header("Authorization"), "Bearer tok-1");
    QCOMPARE(f->auth.user()->phone, QStringLiteral("13800138000")); // the record the service gave
    f->clock.advance(59s);
    QCOMPARE(refreshes(), 1);
    f->clock.advance(1s);
    QCOMPARE(refreshes(), 2);
    // (A minute at a time: a request still open when the clock moves on would time out.)
    f->clock.advance(60s);
    QCOMPARE(refreshes(), 3);
    f->clock.advance(60s);
    QCOMPARE(refreshes(), 4);

    activate();
    QCOMPARE(refreshes(), 5);
    QCOMPARE(f->trust.checks, 2); // once when built, once on activation

    view->hide();
    QCOMPARE(f->clock.activeTimerCount(), 0);
    f->clock.advance(600s);
    QCOMPARE(refreshes(), 5);

    view->show();
    QCOMPARE(refreshes(), 6);
    view->hide();
    view->show();
    QCOMPARE(refreshes(), 7);
    QCOMPARE(f->clock.activeTimerCount(), 1); // one timer, however often it appeared
    f->clock.advance(60s);
    QCOMPARE(refreshes(), 8);
}

void TestMainView::noMinuteRefreshWhileSignedOut()
{
    f->auth.writeSecret(QStringLiteral("tok-1"), AuthStore::jwtAccount);
    f->auth.deleteSecret(AuthStore::jwtAccount);
    buildView();
    view->show();
    QCOMPARE(refreshes(), 0);                 // the window's own refresh sends nothing signed out
    QCOMPARE(f->clock.activeTimerCount(), 0); // nothing wakes the program once a minute
    f->clock.advance(600s);
    QCOMPARE(refreshes(), 0);

    // Signing in with the window open starts the minute's refresh; signing out ends it.
    f->auth.writeSecret(QStringLiteral("tok-1"), AuthStore::jwtAccount);
    f->auth.notifyLoginStateChanged();
    QTRY_COMPARE(f->clock.activeTimerCount(), 1);
    // (The window's activation, where the platform gives it, refreshes too: counted from here.)
    const int signedIn = refreshes();
    f->clock.advance(60s);
    QCOMPARE(refreshes(), signedIn + 1);
    f->auth.deleteSecret(AuthStore::jwtAccount);
    f->auth.notifyLoginStateChanged();
    QTRY_COMPARE(f->clock.activeTimerCount(), 0);
    const int signedOut = refreshes();
    f->clock.advance(600s);
    QCOMPARE(refreshes(), signedOut);
}

void TestMainView::pagesAskOtherWindowsThroughTheView_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("wizards");
    QTest::addColumn<int>("signOuts");
    QTest::newRow("how-to: the setup wizard again") << int(P::howto) << "replayButton" << 1 << 0;
    QTest::newRow("account: log out") << int(P::account) << "logOutButton" << 0 << 1;
}

void TestMainView::pagesAskOtherWindowsThroughTheView()
{
    QFETCH(int, page);
    QFETCH(QString, button);
    QFETCH(int, wizards);
    QFETCH(int, signOuts);
    view = std::make_unique<MainView>(f->context()); // the program's own pages
    QSignalSpy wizardSpy(view.get(), &MainView::wizardRequested);
    QSignalSpy signOutSpy(view.get(), &MainView::signOutRequested);
    view->show();
    view->selectPage(P(page));
    auto* pressed = view->pageWidget()->findChild<QAbstractButton*>(button);
    QVERIFY(pressed);
    QTest::mouseClick(pressed, Qt::LeftButton);
    QCOMPARE(wizardSpy.size(), wizards);
    QCOMPARE(signOutSpy.size(), signOuts);

    // A page built again asks the same way, once per press.
    view->selectPage(P::home);
    view->selectPage(P(page));
    QTest::mouseClick(view->pageWidget()->findChild<QAbstractButton*>(button), Qt::LeftButton);
    QCOMPARE(wizardSpy.size(), 2 * wizards);
    QCOMPARE(signOutSpy.size(), 2 * signOuts);
}

QTEST_MAIN(TestMainView)
#include "tst_main_view.moc"
