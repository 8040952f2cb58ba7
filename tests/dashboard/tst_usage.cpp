/*
 * Drives UsagePage against a fake HTTP service from ServiceHarness, checking what the page shows
 * and which requests it sends. Each test builds its own harness and sets or queues replies for GET
 * /api/me/usage. It then constructs the page, which starts the first load at once, and waits with
 * settled() until neither loading flag is set. The helpers in the anonymous namespace build reply
 * bodies and read results back: rowIds() gives row ids in order, and shownState() turns the page
 * into one phrase or the shown error. Stalled replies and replies with held chunks let a test act
 * while a request is still open.
 */
#include "ServiceHarness.h"
#include "dashboard/UsageList.h"
#include "dashboard/UsageLoadMoreStrip.h"
#include "dashboard/UsagePage.h"
#include "dashboard/UsageRow.h"
#include "service/JSONError.h"
#include "ui/PlainTextLabel.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QJsonArray>
#include <QPointer>
#include <QTest>
#include <cstdlib>
#include <ctime>

using Reply = FakeKovaService::Reply;

// Local time is fixed for the whole process before anything reads it: eight hours east of UTC.
static const bool s_timeZoneFixed = [] {
    // tzset() makes the C library take up the new TZ value now; setting the variable alone would
    // not replace a zone the library had already loaded.
    qputenv("TZ", "CST-8");
    tzset();
    return true;
}();

// The usage history page against the fake service: the first page, paging by cursor, the footer,
// errors and retry, and what the rows show.
class TestUsage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each *_data slot fills the table that the test of the same name reads with QFETCH, and QTest
    // runs that test once per row.
    void firstPageShowsItsState_data();
    void firstPageShowsItsState();
    void pagesFollowTheCursorInOrder();
    void failedFurtherLoadKeepsRowsAndRetriesTheSameCursor();
    void furtherLoadTakesOneRequestAtATime();
    void furtherLoadForAReplacedListIsDropped();
    void pageGoneDuringFirstLoadAbortsIt();
    void pageGoneDuringFurtherLoad();
    void timestampInLocalTime_data();
    void timestampInLocalTime();
    void kindsAndCounts_data();
    void kindsAndCounts();
};

namespace {

// In page() only the id varies, so every row of a generated page has the same kind, character
// count and createdAt.
QJsonObject item(const QString& id, const QString& kind = QStringLiteral("ASR"), qint64 chars = 10,
                 const QString& createdAt = QStringLiteral("2026-03-01T10:00:00Z"))
{
    return {{"id", id}, {"kind", kind}, {"charsOut", chars}, {"audioSec", 3}, {"createdAt", createdAt}};
}

// A reply of `count` items named prefix0, prefix1, ... and an optional cursor.
Reply page(const QString& prefix, int count, const std::optional<QString>& cursor = std::nullopt)
{
    QJsonArray items;
    for (int i = 0; i < count; ++i)
        items.append(item(prefix + QString::number(i)));
    QJsonObject body{{"items", items}};
    // With no optional value the key is left out. An empty QString still writes nextCursor with an
    // empty value, which the "empty cursor" row relies on to show it is treated like no cursor.
    if (cursor)
        body.insert("nextCursor", *cursor);
    return Reply::json(body);
}

// With no list, whether the result was empty or an error, this returns an empty list, so a size of
// 0 covers both cases.
QStringList rowIds(const UsagePage& usage)
{
    QStringList ids;
    if (auto* list = usage.list())
        for (int i = 0; i < list->rowCount(); ++i)
            ids << list->row(i)->id();
    return ids;
}

bool settled(const UsagePage& usage)
{
    // Waits up to ten seconds for the first load and any further load to finish. A false result
    // means something was still loading at the timeout, and callers turn that into a failure with
    // QVERIFY.
    return QTest::qWaitFor([&] { return !usage.isLoading() && !usage.isLoadingMore(); }, 10000);
}

QString shownError(const UsagePage& usage)
{
    // The label is found by its object name; if there is no such label, the result reads as empty
    // text.
    auto* label = usage.findChild<PlainTextLabel*>(QStringLiteral("usageError"));
    return label ? label->text() : QString();
}

// What the loaded page shows, in words: "empty", "end", "more: " and the button's text, or the
// error (shown as plain text).
QString shownState(const UsagePage& usage)
{
    // No list and no error means the first page had no items. An error without a list must appear
    // in the usageError label, in plain-text format, with exactly the error's text. With a list,
    // exactly one of the end marker and the load-more strip must be present.
    const UsageList* list = usage.list();
    if (!list && !usage.error())
        return QStringLiteral("empty");
    if (!list) {
        const QString error = *usage.error();
        auto* label = usage.findChild<PlainTextLabel*>(QStringLiteral("usageError"));
        // On a mismatch the returned phrase names what went wrong, so a failing QCOMPARE prints
        // the reason. Plain-text format matters for details such as <b>x</b>, which must show as
        // typed.
        if (!label || label->textFormat() != Qt::PlainText || shownError(usage) != error)
            return QStringLiteral("error not shown as plain text: ") + error;
        return error;
    }
    if (list->showsEndOfList() && !list->loadMoreStrip())
        return QStringLiteral("end");
    if (!list->showsEndOfList() && list->loadMoreStrip())
        return QStringLiteral("more: ") + list->loadMoreStrip()->buttonText();
    // Any other combination returns a sentence that never equals an expected value, so the
    // comparison fails with a readable reason.
    return QStringLiteral("both or neither of the end and the strip");
}

} // namespace

// The 3-item rows expect "end" whether the cursor is missing or empty. The 50-item row with cursor
// c1 expects the strip with its button text. Error rows expect zero rows and the shown message: a
// 500 with a detail shows the prefix, the status and the detail, while a 401 and a missing token
// both show the same sign-in message.
void TestUsage::firstPageShowsItsState_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QString>("content"); // as shownState() puts it
    QTest::addColumn<int>("rows");

    QTest::newRow("no usage") << true << page("a", 0) << "empty" << 0;
    QTest::newRow("no cursor") << true << page("a", 3) << "end" << 3;
    QTest::newRow("empty cursor") << true << page("a", 3, QString()) << "end" << 3;
    QTest::newRow("cursor") << true << page("a", 50, QStringLiteral("c1")) << "more: 加载更多" << 50;
    QTest::newRow("service error detail")
        << true << Reply::json(QJsonObject{{"detail", "boom"}}, 500) << "加载失败：500: boom" << 0;
    QTest::newRow("rejected") << true << Reply::json(QJsonObject{{"error", "token_invalid"}}, 401)
                              << "登录已过期，请重新登录" << 0;
    // Not signed in: the page must show the sign-in message without sending any request, which is
    // why the test expects zero requests for this row.
    QTest::newRow("no token") << false << page("a", 3) << "登录已过期，请重新登录" << 0;
    // The expected text is built from JSONError's own description, so this row follows whatever
    // wording that class gives a non-JSON body.
    QTest::newRow("not JSON") << true << Reply::raw("<html>", 200, "text/html")
                              << QString(QStringLiteral("加载失败：") + JSONError::notJSON({}).description())
                              << 0;
    QTest::newRow("markup in the detail is text")
        << true << Reply::json(QJsonObject{{"detail", "<b>x</b>"}}, 500) << "加载失败：500: <b>x</b>" << 0;
}

void TestUsage::firstPageShowsItsState()
{
    QFETCH(bool, signedIn);
    QFETCH(Reply, reply);
    QFETCH(QString, content);
    QFETCH(int, rows);
    ServiceHarness h;
    if (signedIn)
        h.signIn();
    h.service.setReply("GET", "/api/me/usage", reply);

    // The constructor starts the first load, so isLoading() is already true before any event loop
    // has run.
    UsagePage usage(h.api());
    QVERIFY(usage.isLoading());
    QVERIFY(settled(usage));
    QCOMPARE(rowIds(usage).size(), rows);
    QCOMPARE(shownState(usage), content);
    // A signed-in page sends exactly one first request; without a token it sends none.
    QCOMPARE(h.service.requests("GET", "/api/me/usage").size(), signedIn ? 1 : 0);
}

void TestUsage::pagesFollowTheCursorInOrder()
{
    ServiceHarness h;
    h.signIn();
    // The cursor contains &, = and +, which must be percent-encoded in the query, or the service
    // would read them as separators or a space. The handler decodes the value fully before
    // comparing it.
    const QString cursor = QStringLiteral("a&b=c+d");
    // No cursor gives 50 items plus the cursor, the right cursor gives a last page of 20 with no
    // cursor, and any other value gives a 400. A wrong cursor therefore shows up as an error
    // rather than as a repeated page.
    h.service.setHandler("GET", "/api/me/usage", [&](const FakeKovaService::Request& r) {
        const QString asked = r.query().queryItemValue("cursor", QUrl::FullyDecoded);
        if (asked.isEmpty())
            return page("p1-", 50, cursor);
        if (asked == cursor)
            return page("p2-", 20);
        return Reply::json(QJsonObject{{"detail", "unknown cursor"}}, 400);
    });

    UsagePage usage(h.api());
    QVERIFY(settled(usage));
    QCOMPARE(rowIds(usage).size(), 50);
    // Clicks the strip's button as a user would, so the whole click path is covered and not only
    // loadMore().
    QTest::mouseClick(usage.list()->loadMoreStrip()->button(), Qt::LeftButton);
    QVERIFY(settled(usage));

    QStringList expected;
    for (int i = 0; i < 50; ++i)
        expected << QStringLiteral("p1-%1").arg(i);
    for (int i = 0; i < 20; ++i)
        expected << QStringLiteral("p2-%1").arg(i);
    // Page 2 must follow page 1 in order, p1-0 to p1-49 and then p2-0 to p2-19, 70 ids in all.
    QCOMPARE(rowIds(usage), expected);
    QVERIFY(usage.list()->showsEndOfList());
    const auto requests = h.service.requests("GET", "/api/me/usage");
    QCOMPARE(requests.size(), 2);
    // The first request carries only limit=50. The second adds the cursor, with &, = and + sent as
    // %26, %3D and %2B.
    QCOMPARE(requests[0].target, QByteArray("/api/me/usage?limit=50"));
    QCOMPARE(requests[1].target, QByteArray("/api/me/usage?limit=50&cursor=a%26b%3Dc%2Bd"));
}

void TestUsage::failedFurtherLoadKeepsRowsAndRetriesTheSameCursor()
{
    ServiceHarness h;
    h.signIn();
    h.service.setReply("GET", "/api/me/usage", page("p1-", 50, QStringLiteral("next")));
    UsagePage usage(h.api());
    QVERIFY(settled(usage));

    // The queued 500 is the reply this further load receives, while the earlier first page stays
    // in place.
    h.service.queueReply("GET", "/api/me/usage", Reply::json(QJsonObject{{"detail", "boom"}}, 500));
    usage.loadMore();
    QVERIFY(settled(usage));
    // A failed further load keeps all 50 rows and shows the status and detail in the strip without
    // the first-load prefix. It also leaves the cursor at "next", so a retry asks for the same
    // page.
    QCOMPARE(rowIds(usage).size(), 50);
    QCOMPARE(usage.loadMoreError(), QStringLiteral("500: boom"));
    QCOMPARE(usage.list()->loadMoreStrip()->errorText(), QStringLiteral("500: boom"));
    QCOMPARE(usage.nextCursor(), QStringLiteral("next"));

    // The retry clears the message while it runs and asks for the same page.
    h.service.queueReply("GET", "/api/me/usage", Reply::stall());
    // The stalled reply keeps the retry open, so the strip can be read while the retry is still
    // running.
    usage.loadMore();
    QCOMPARE(usage.list()->loadMoreStrip()->errorText(), QString());
    QVERIFY(QTest::qWaitFor([&] { return h.service.requests("GET", "/api/me/usage").size() == 3; }));
    const auto requests = h.service.requests("GET", "/api/me/usage");
    // The retry's target must equal the failed request's target, cursor included.
    QCOMPARE(requests[2].target, requests[1].target);
    QCOMPARE(requests[2].query().queryItemValue("cursor"), QStringLiteral("next"));
}

void TestUsage::furtherLoadTakesOneRequestAtATime()
{
    ServiceHarness h;
    h.signIn();
    h.service.setReply("GET", "/api/me/usage", page("p1-", 50, QStringLiteral("next")));
    UsagePage usage(h.api());
    QVERIFY(settled(usage));

    // The stalled reply keeps this further load open for the rest of the test, so every later
    // click or call happens while it is running.
    h.service.queueReply("GET", "/api/me/usage", Reply::stall());
    UsageLoadMoreStrip* strip = usage.list()->loadMoreStrip();
    // A screen reader reads the button by what it says.
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(strip->button());
    QCOMPARE(button->role(), QAccessible::Button);
    QCOMPARE(button->text(QAccessible::Name), QStringLiteral("加载更多"));
    // While the load runs, the visible text and the accessible name both change to the loading
    // text, and the button is disabled.
    QTest::mouseClick(strip->button(), Qt::LeftButton);
    QVERIFY(usage.isLoadingMore());
    QCOMPARE(strip->buttonText(), QStringLiteral("加载中…"));
    QCOMPARE(button->text(QAccessible::Name), QStringLiteral("加载中…"));
    QVERIFY(!strip->button()->isEnabled());
    // Both a direct loadMore() and a click on the disabled button are tried, and neither may start
    // a second further load.
    usage.loadMore();
    QTest::mouseClick(strip->button(), Qt::LeftButton);
    // Two requests: the first page and the one stalled further load.
    QVERIFY(QTest::qWaitFor([&] { return h.service.requests("GET", "/api/me/usage").size() == 2; }));
    // No third request may follow: a fixed wait, as nothing is to happen.
    QTest::qWait(50);
    QCOMPARE(h.service.requests("GET", "/api/me/usage").size(), 2);
    QCOMPARE(rowIds(usage).size(), 50);
}

void TestUsage::furtherLoadForAReplacedListIsDropped()
{
    ServiceHarness h;
    h.signIn();
    h.service.setReply("GET", "/api/me/usage", page("p1-", 50, QStringLiteral("next")));
    UsagePage usage(h.api());
    QVERIFY(settled(usage));

    // Page 2 of the old list arrives only after the list was loaded anew.
    Reply late = Reply::events({page("old2-", 50, QStringLiteral("old3")).body});
    late.headers = {{"Content-Type", "application/json"}};
    late.holdChunks = true;
    h.service.queueReply("GET", "/api/me/usage", late);
    usage.loadMore();
    // A held chunk count of 1 shows that the service has received the further load and is holding
    // its answer.
    QVERIFY(QTest::qWaitFor([&] { return h.service.heldChunkCount() == 1; }));

    h.service.queueReply("GET", "/api/me/usage", page("new1-", 50, QStringLiteral("new-next")));
    // loadFirst() replaces the list while the old further load is still open. The queued reply
    // gives the new list 50 rows and the cursor new-next.
    usage.loadFirst();
    QVERIFY(settled(usage));
    // releaseChunks() returns how many chunks it sent; exactly the one held chunk goes out now,
    // after the new list is in place.
    QCOMPARE(h.service.releaseChunks(), 1);
    // The late page must change nothing: a fixed wait, as nothing is to happen.
    QTest::qWait(100);

    const QStringList ids = rowIds(usage);
    QCOMPARE(ids.size(), 50);
    // No old2- row and no old3 cursor may appear, and the loading-more flag must stay clear.
    QVERIFY(ids.first() == QStringLiteral("new1-0") && ids.last() == QStringLiteral("new1-49"));
    QCOMPARE(usage.nextCursor(), QStringLiteral("new-next"));
    QVERIFY(!usage.isLoadingMore());
}

void TestUsage::pageGoneDuringFirstLoadAbortsIt()
{
    ServiceHarness h;
    h.signIn();
    h.service.setReply("GET", "/api/me/usage", Reply::stall());
    // The page is created on the heap so it can be deleted while its request is open; the QPointer
    // becomes null when that happens.
    QPointer<UsagePage> usage = new UsagePage(h.api());
    QVERIFY(QTest::qWaitFor([&] { return h.service.requests("GET", "/api/me/usage").size() == 1; }));
    // The one open connection belongs to the stalled first load.
    QCOMPARE(h.service.connectionCount(), 1);
    delete usage;
    // The request is aborted: its connection closes.
    QVERIFY(QTest::qWaitFor([&] { return h.service.connectionCount() == 0; }));
}

void TestUsage::pageGoneDuringFurtherLoad()
{
    ServiceHarness h;
    h.signIn();
    h.service.setReply("GET", "/api/me/usage", page("p1-", 50, QStringLiteral("next")));
    auto* usage = new UsagePage(h.api());
    QVERIFY(settled(*usage));
    // The answer comes only after the page is gone.
    Reply late = Reply::events({page("p2-", 10).body});
    late.headers = {{"Content-Type", "application/json"}};
    late.holdChunks = true;
    h.service.queueReply("GET", "/api/me/usage", late);
    usage->loadMore();
    QVERIFY(QTest::qWaitFor([&] { return h.service.heldChunkCount() == 1; }));
    delete usage;
    // Deleting the page must close the held request's connection before the chunk is released.
    QVERIFY(QTest::qWaitFor([&] { return h.service.connectionCount() == 0; }));
    // The answer is sent to a connection that is already closed. The test has no check after this
    // point, so it passes as long as the process survives the wait.
    h.service.releaseChunks();
    // The answer reaches nothing that is gone: a fixed wait, as nothing is to happen.
    QTest::qWait(50);
}

void TestUsage::timestampInLocalTime_data()
{
    QTest::addColumn<QString>("createdAt");
    QTest::addColumn<QString>("shown");
    // With local time at UTC+8, 10:00Z shows as 18:00, and a +08:00 time shows its own clock time.
    // 23:30:05 at -02:00 is 01:30:05 UTC on 03-02, shown as 09:30:05. Fractions of a second are
    // dropped. A value with only a date, with no zone, or with nothing shows a dash.
    QTest::newRow("fraction, Z") << "2026-03-01T10:00:00.123Z"
                                 << "03-01 18:00:00";
    QTest::newRow("no fraction, Z") << "2026-03-01T10:00:00Z"
                                    << "03-01 18:00:00";
    QTest::newRow("offset") << "2026-03-01T10:00:00+08:00"
                            << "03-01 10:00:00";
    QTest::newRow("offset across midnight") << "2026-03-01T23:30:05-02:00"
                                            << "03-02 09:30:05";
    QTest::newRow("date only") << "2026-03-01"
                               << "-";
    QTest::newRow("empty") << ""
                           << "-";
    QTest::newRow("no zone") << "2026-03-01T10:00:00"
                             << "-";
}

void TestUsage::timestampInLocalTime()
{
    QFETCH(QString, createdAt);
    QFETCH(QString, shown);
    // Reading the flag makes the test depend on the static initializer; it is a namespace-scope
    // static, so it runs before QTEST_MAIN's main().
    QVERIFY(s_timeZoneFixed);
    // The braces give the row's fields in the same order item() writes its keys: id, kind, chars,
    // audio seconds and createdAt.
    UsageRow row({"id", "ASR", 1, 0, createdAt});
    QCOMPARE(row.timeText(), shown);
}

void TestUsage::kindsAndCounts_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("chars");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("count");
    // Each of the five known kinds has its own symbol, color and label. Anything else falls back
    // to circle, one grey color and the raw kind as its label; this includes a known code in lower
    // case and text with markup. Counts appear as plain digits with no grouping, including 0 and
    // negative values.
    QTest::newRow("ASR") << "ASR" << qint64(12345) << "mic.fill" << QColor(167, 139, 250) << "转写"
                         << "12345";
    QTest::newRow("ENHANCE") << "ENHANCE" << qint64(0) << "sparkles" << QColor(139, 92, 246) << "润色"
                             << "0";
    QTest::newRow("TRANSLATE") << "TRANSLATE" << qint64(7) << "character.bubble" << QColor(255, 159, 10)
                               << "翻译"
                               << "7";
    QTest::newRow("REWRITE") << "REWRITE" << qint64(1234567) << "wand.and.stars" << QColor(175, 82, 222)
                             << "AI 改写"
                             << "1234567";
    QTest::newRow("CHAT") << "CHAT" << qint64(-3) << "bubble.left.and.bubble.right.fill"
                          << QColor(0, 122, 255) << "AI 对话"
                          << "-3";
    QTest::newRow("lower case") << "asr" << qint64(1) << "circle" << QColor(115, 115, 115) << "asr"
                                << "1";
    QTest::newRow("new code") << "NEW" << qint64(1) << "circle" << QColor(115, 115, 115) << "NEW"
                              << "1";
    QTest::newRow("markup") << "<b>X</b>" << qint64(1) << "circle" << QColor(115, 115, 115) << "<b>X</b>"
                            << "1";
}

void TestUsage::kindsAndCounts()
{
    QFETCH(QString, kind);
    QFETCH(qint64, chars);
    QFETCH(QString, symbol);
    QFETCH(QColor, color);
    QFETCH(QString, label);
    QFETCH(QString, count);
    // kindColor is static on UsagePage and is checked apart from the row.
    QCOMPARE(UsagePage::kindColor(kind), color);
    UsageRow row({"id", kind, chars, 0, "2026-03-01T10:00:00Z"});
    QCOMPARE(row.kindSymbol(), symbol);
    QCOMPARE(row.kindText(), label);
    QCOMPARE(row.charsText(), count);
    // Every QLabel in the row must use plain text, so a kind such as <b>X</b> is shown literally.
    for (auto* shown : row.findChildren<QLabel*>())
        QCOMPARE(shown->textFormat(), Qt::PlainText);
}

QTEST_MAIN(TestUsage)
#include "tst_usage.moc"
