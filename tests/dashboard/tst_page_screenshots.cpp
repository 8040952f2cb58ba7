/*
 * Captures screenshots from a real X server: each case signs in through a ServiceHarness, builds a
 * DashboardFixture whose API and web handoff point at that harness, and opens the main window
 * through a MainWindowController whose factory builds a MainView over the fixture. Cases move the
 * window into a state with page selection, clicks, canned service replies and clock advances, wait
 * for it to be exposed or for loading to end, and save one PNG per state. init builds everything
 * anew for each case and cleanup tears it down in reverse.
 */
#include "DashboardFixture.h"
#include "ServiceHarness.h"
#include "app/Application.h"
#include "app/MainWindowController.h"
#include "dashboard/AccountPage.h"
#include "dashboard/DashboardState.h"
#include "dashboard/MainView.h"
#include "dashboard/PlainTextEditor.h"
#include "dashboard/ReportForm.h"
#include "dashboard/ReportSheet.h"
#include "dashboard/TranscriptionHistoryRow.h"
#include "dashboard/TranscriptionHistoryView.h"
#include "dashboard/UsagePage.h"
#include "platform/linux/QtScreenGeometry.h"
#include "service/WebHandoff.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace std::chrono_literals;
using Reply = FakeKovaService::Reply;

// Screenshots of the main window's home, how-to, account and usage pages, the report sheet in its
// three states and the recent-transcriptions window, read back from a real X server with a window
// manager, one file per state.
class TestPageScreenshots : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void home();
    void howto();
    void accountAndReportSheet();
    void usage();
    void history();

private:
    MainView* openMainWindow();
    // Looks up the page's scroll area by object name in the controller's current window.
    QScrollArea* pageContainer() const
    {
        return controller->window()->findChild<QScrollArea*>(QStringLiteral("pageContainer"));
    }
    // Moves the page to its bottom so a second capture shows the lower part of the page.
    void scrollToEnd()
    {
        QScrollBar* bar = pageContainer()->verticalScrollBar();
        bar->setValue(bar->maximum());
    }
    // Saves the whole main window, not just the page.
    bool save(const QString& name) { return saveScreenshot(controller->window(), name); }

    // Declared in the order init builds them; cleanup resets them in reverse, so the controller
    // and its view go before the fixture, handoff and harness they use.
    std::unique_ptr<ServiceHarness> h;
    std::unique_ptr<WebHandoff> handoff;
    std::unique_ptr<DashboardFixture> f;
    std::unique_ptr<QtScreenGeometry> screens;
    std::unique_ptr<MainWindowController> controller;
};

namespace {

// A loaded machine (the whole suite in parallel) can take a while to map a window.
constexpr int kExposeTimeoutMs = 30000;

// A cached user with a fixed id and masked phone; only the character total and warnings vary per
// screenshot.
AuthStore::CachedUser account(qint64 chars, QStringList warnings = {})
{
    AuthStore::CachedUser u;
    u.id = QStringLiteral("u1");
    u.phone = QStringLiteral("138****8000");
    u.totalChars = chars;
    u.warnings = warnings;
    return u;
}

// Builds count usage items starting at index from: item i is 97·i seconds before 10:00 UTC on the
// fixed date, its kind cycles through the six names by i % 6, and its charsOut is 17 + 131·i (i =
// 0 gives u0, ASR, 17 at 10:00; i = 1 gives u1, ENHANCE, 148 at 09:58:23). nextCursor is added
// only when a cursor is given.
Reply usagePage(int from, int count, const std::optional<QString>& cursor)
{
    static const char* kinds[] = {"ASR", "ENHANCE", "TRANSLATE", "REWRITE", "CHAT", "SUMMARY"};
    QJsonArray items;
    for (int i = from; i < from + count; ++i) {
        const QDateTime at = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC).addSecs(-i * 97);
        items.append(QJsonObject{{"id", QStringLiteral("u%1").arg(i)},
                                 {"kind", kinds[i % 6]},
                                 {"charsOut", 17 + i * 131},
                                 {"audioSec", 3},
                                 {"createdAt", at.toString(Qt::ISODateWithMs)}});
    }
    QJsonObject body{{"items", items}};
    if (cursor)
        body.insert("nextCursor", *cursor);
    return Reply::json(body);
}

// Processes pending events first so the sheet's latest state is painted before capture.
bool saveSheet(ReportSheet* sheet, const QString& name)
{
    QCoreApplication::processEvents();
    return saveScreenshot(sheet, name);
}

} // namespace

void TestPageScreenshots::initTestCase()
{
    // Fails at once outside a desktop session, since every case needs a display to map and read
    // back windows.
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "runs inside the desktop session");
    Application::applyLightAppearance(*qApp);
}

void TestPageScreenshots::init()
{
    // The harness is signed in before anything else is built, so the pages see an account.
    h = std::make_unique<ServiceHarness>();
    h->signIn();
    handoff = std::make_unique<WebHandoff>(h->api(), h->auth, h->urlOpener);
    f = std::make_unique<DashboardFixture>();
    f->api = &h->api();
    // The web pages open as the application opens them.
    f->webHandoff = handoff.get();
    screens = std::make_unique<QtScreenGeometry>();
    controller = std::make_unique<MainWindowController>(f->settings, *screens);
    // The controller builds its MainView only when shown, each time through this factory.
    controller->setMainViewFactory([this] { return new MainView(f->context()); });
}

void TestPageScreenshots::cleanup()
{
    controller.reset();
    screens.reset();
    f.reset();
    handoff.reset();
    h.reset();
}

// Returns nullptr when the controller has no window or it is not exposed within the timeout; the
// caller's QVERIFY then fails the case.
MainView* TestPageScreenshots::openMainWindow()
{
    controller->show();
    QWidget* window = controller->window();
    if (!window || !QTest::qWaitForWindowExposed(window, kExposeTimeoutMs))
        return nullptr;
    return window->findChild<MainView*>();
}

void TestPageScreenshots::home()
{
    f->settings.applyShortcuts(Settings::KeyboardType::windows,
                               Settings::defaultShortcuts(Settings::KeyboardType::windows));
    f->auth.setUser(account(12345, {"client_update_available"}));
    MainView* view = openMainWindow();
    QVERIFY(view);
    QCOMPARE(view->page(), DashboardPage::home);
    f->clock.advance(450ms);
    QVERIFY(save("main-home.png"));
    // The second capture reopens the window with the untrusted state and a user with zero
    // characters.
    controller->close();

    f->trust.trusted = false;
    f->auth.setUser(account(0));
    view = openMainWindow();
    QVERIFY(view);
    f->clock.advance(450ms);
    QVERIFY(save("main-home-untrusted.png"));
}

void TestPageScreenshots::howto()
{
    f->settings.applyShortcuts(Settings::KeyboardType::windows,
                               Settings::defaultShortcuts(Settings::KeyboardType::windows));
    MainView* view = openMainWindow();
    QVERIFY(view);
    view->selectPage(DashboardPage::howto);
    QVERIFY(save("main-howto.png"));
    scrollToEnd();
    QVERIFY(save("main-howto-bottom.png"));
}

void TestPageScreenshots::accountAndReportSheet()
{
    f->settings.applyShortcuts(Settings::KeyboardType::windows,
                               Settings::defaultShortcuts(Settings::KeyboardType::windows));
    f->auth.setUser(account(0));
    MainView* view = openMainWindow();
    QVERIFY(view);
    view->selectPage(DashboardPage::account);
    QVERIFY(save("main-account.png"));

    auto* page = qobject_cast<AccountPage*>(view->pageWidget());
    QVERIFY(page);
    // The sheet is created by the page's report button and waited for as its own window.
    QTest::mouseClick(page->reportButton(), Qt::LeftButton);
    ReportSheet* sheet = page->reportSheet();
    QVERIFY(sheet && QTest::qWaitForWindowExposed(sheet, kExposeTimeoutMs));
    QVERIFY(saveSheet(sheet, "report-form.png"));

    // The next submit is answered with a 429 error, so the sheet shows its error state.
    h->service.setReply("POST", "/api/me/report",
                        Reply::json(QJsonObject{{"error", "report_daily_limit_reached"}}, 429));
    sheet->form()->editor()->insertPlainText(
        QStringLiteral("按 Ctrl 录音之后没有出文字，\n再按一次也没反应。"));
    QTest::keyClicks(sheet->form()->contactField(), QStringLiteral("wx_talvori"));
    QTest::mouseClick(sheet->form()->submitButton(), Qt::LeftButton);
    // Submitting is asynchronous; up to 10 s for the reply before the error is checked.
    QVERIFY(QTest::qWaitFor([&] { return !sheet->isBusy(); }, 10000));
    QVERIFY(sheet->error());
    QVERIFY(saveSheet(sheet, "report-error.png"));

    // The next submit succeeds; the capture waits both for the done state and for the sheet to
    // settle at its success height.
    h->service.setReply("POST", "/api/me/report", Reply::json(QJsonObject{{"ok", true}}));
    QTest::mouseClick(sheet->form()->submitButton(), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return sheet->isDone(); }, 10000));
    QVERIFY(QTest::qWaitFor([&] { return sheet->height() == ReportSheet::successHeight; }));
    QVERIFY(saveSheet(sheet, "report-success.png"));
}

void TestPageScreenshots::usage()
{
    // A request without a cursor gets items 0–49 with cursor "p2"; any request with a cursor gets
    // 50–99, so one loadMore gives exactly 100 entries.
    h->service.setHandler("GET", "/api/me/usage", [](const FakeKovaService::Request& r) {
        if (r.query().queryItemValue("cursor").isEmpty())
            return usagePage(0, 50, QStringLiteral("p2"));
        return usagePage(50, 50, QStringLiteral("p3"));
    });
    MainView* view = openMainWindow();
    QVERIFY(view);
    view->selectPage(DashboardPage::usage);
    auto* page = qobject_cast<UsagePage*>(view->pageWidget());
    QVERIFY(page);
    QVERIFY(QTest::qWaitFor([&] { return !page->isLoading(); }, 10000));
    page->loadMore();
    QVERIFY(QTest::qWaitFor([&] { return !page->isLoadingMore(); }, 10000));
    QCOMPARE(page->entries().size(), 100);
    QVERIFY(save("main-usage-list.png"));
    // The queued stall keeps the next loadMore pending, so the capture shows the loading-more
    // state at the bottom of the list.
    h->service.queueReply("GET", "/api/me/usage", Reply::stall());
    page->loadMore();
    scrollToEnd();
    QVERIFY(save("main-usage-loading-more.png"));

    // Another visit: an account without usage, then a failing service.
    h->service.setReply("GET", "/api/me/usage", Reply::json(QJsonObject{{"items", QJsonArray()}}));
    // Switching away and back builds a fresh page, which loads again under the newly set reply.
    view->selectPage(DashboardPage::home);
    view->selectPage(DashboardPage::usage);
    page = qobject_cast<UsagePage*>(view->pageWidget());
    QVERIFY(QTest::qWaitFor([&] { return !page->isLoading(); }, 10000));
    QVERIFY(save("main-usage-empty.png"));

    // A 502 reply makes the fresh page end loading with an error.
    h->service.setReply("GET", "/api/me/usage",
                        Reply::json(QJsonObject{{"detail", "upstream timeout"}}, 502));
    view->selectPage(DashboardPage::home);
    view->selectPage(DashboardPage::usage);
    page = qobject_cast<UsagePage*>(view->pageWidget());
    QVERIFY(QTest::qWaitFor([&] { return !page->isLoading(); }, 10000));
    QVERIFY(page->error());
    QVERIFY(save("main-usage-error.png"));
}

void TestPageScreenshots::history()
{
    controller->setHistoryViewFactory(
        [this] { return new TranscriptionHistoryView(f->history, f->clipboard, f->clock); });
    // The first capture shows an empty history; the window is then closed and the controller must
    // drop it before the next show builds a new one.
    controller->showHistory();
    QWidget* window = controller->historyWindow();
    QVERIFY(window && QTest::qWaitForWindowExposed(window, kExposeTimeoutMs));
    QVERIFY(saveScreenshot(window, "history-empty.png"));
    window->close();
    QVERIFY(QTest::qWaitFor([&] { return !controller->historyWindow(); }));

    // Entries are saved at 0 s, 95 s and 3815 s and captured at 3822 s, so the rows are 7 s, 3727
    // s and 3822 s old, newest first.
    f->history.save(QStringLiteral("今天下午三点和产品组开会，讨论新版本的发布计划。"), true);
    f->clock.advance(95s);
    QString longText;
    // Eight repetitions make a text long enough to be cut at four lines in the list.
    for (int i = 0; i < 8; ++i)
        longText += QStringLiteral("这是一段很长的转写文字，用来看列表里最多显示四行之后的省略效果。");
    f->history.save(longText, false);
    f->clock.advance(3720s);
    f->history.save(QStringLiteral("<b>Markup</b> stays as typed."), true);
    f->clock.advance(7s);
    controller->showHistory();
    window = controller->historyWindow();
    QVERIFY(window && QTest::qWaitForWindowExposed(window, kExposeTimeoutMs));
    auto* view = window->findChild<TranscriptionHistoryView*>();
    QVERIFY(view && view->rows().size() == 3);
    // rows[1] is the long entry saved as not inserted; copying it puts its copied mark into the
    // capture.
    QTest::mouseClick(view->rows()[1]->copyButton(), Qt::LeftButton);
    QVERIFY(saveScreenshot(window, "history-list.png"));
}

QTEST_MAIN(TestPageScreenshots)
#include "tst_page_screenshots.moc"
