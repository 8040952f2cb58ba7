/*
 * Tests the home page and its parts on the dashboard fixture's manual clock, so each 25 ms step of
 * a count is advanced by hand. Data rows fix the character and minute formats and the eased values
 * a tile passes through. Further tests drive the page by setting the fixture's cached user. That
 * starts new counts, shows or hides the warning banner and decides what its download opens.
 * Readiness and the shortcut hint are checked to follow their sources while the page stays as
 * built.
 */
#include "DashboardFixture.h"
#include "ServiceHarness.h"
#include "dashboard/AnimatedStatTile.h"
#include "dashboard/DashboardState.h"
#include "dashboard/HeadlineHero.h"
#include "dashboard/HomePage.h"
#include "dashboard/StatusPill.h"
#include "dashboard/WarningBanner.h"
#include "foundation/Theme.h"

#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace std::chrono_literals;

// The home page over the dashboard fixture: the number formats, the count of the tiles on a
// manual clock, the update banner and its download, readiness and the hint.
class TestDashboardHome : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void formats_data();
    void formats();
    void countSteps_data();
    void countSteps();
    void tilesCountUpWhenShownAndToEveryNewValue();
    void newValueMidCountEndsOnIt();
    void pageGoneMidCount();
    void bannerShowsTheFirstKnownCode_data();
    void bannerShowsTheFirstKnownCode();
    void downloadOpensOnlyWebAddresses_data();
    void downloadOpensOnlyWebAddresses();
    void readinessAndHintFollowTheirSources();
};

namespace {
// Builds a cached user whose optional fields stay unset unless given: totalChars drives both
// tiles, warnings the banner, and clientDownloadURL the banner's download.
AuthStore::CachedUser user(std::optional<qint64> chars, std::optional<QStringList> warnings = std::nullopt,
                           std::optional<QString> download = std::nullopt)
{
    AuthStore::CachedUser u;
    u.id = QStringLiteral("u1");
    u.phone = QStringLiteral("138****8000");
    u.totalChars = chars;
    u.warnings = warnings;
    u.clientDownloadURL = download;
    return u;
}

// The numbers a tile shows, one per 25 ms step.
QList<qint64> runCount(ManualClock& clock, const AnimatedStatTile& tile, int steps = AnimatedStatTile::steps)
{
    QList<qint64> seen;
    for (int i = 0; i < steps; ++i) {
        // The clock advances before each read, so element i is the value after step i + 1.
        clock.advance(25ms);
        seen << tile.shown();
    }
    return seen;
}
} // namespace

void TestDashboardHome::formats_data()
{
    QTest::addColumn<qint64>("characters");
    QTest::addColumn<QString>("charactersText");
    QTest::addColumn<QString>("minutesText");
    // The rows fit 50 characters a minute with integer division: 49 gives 0 minutes, 2999 gives
    // 59, and 3000 gives 60, the first whole hour.
    QTest::newRow("0") << qint64(0) << "0"
                       << "0 分钟";
    QTest::newRow("49") << qint64(49) << "49"
                        << "0 分钟";
    QTest::newRow("2999") << qint64(2999) << "2999"
                          << "59 分钟";
    QTest::newRow("3000") << qint64(3000) << "3000"
                          << "1 小时 0 分";
    QTest::newRow("9999") << qint64(9999) << "9999"
                          << "3 小时 19 分";
    // From 10000 the count is shown in 万 with one decimal: 12345 gives 1.2, and 99999 rounds up to
    // 10.0.
    QTest::newRow("10000") << qint64(10000) << "1.0 万"
                           << "3 小时 20 分";
    QTest::newRow("12345") << qint64(12345) << "1.2 万"
                           << "4 小时 6 分";
    QTest::newRow("99999") << qint64(99999) << "10.0 万"
                           << "33 小时 19 分";
}

void TestDashboardHome::formats()
{
    QFETCH(qint64, characters);
    QFETCH(QString, charactersText);
    QFETCH(QString, minutesText);
    QCOMPARE(HomePage::formatCharacters(characters), charactersText);
    QCOMPARE(HomePage::formatMinutes(characters / HomePage::charactersPerMinute), minutesText);
}

void TestDashboardHome::countSteps_data()
{
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("target");
    QTest::addColumn<QList<qint64>>("steps");
    // The target is reached only at the last of the 18 steps, and the eased late steps repeat
    // values, such as 99 three times.
    QTest::newRow("up") << qint64(0) << qint64(100) << QList<qint64>{15, 29, 42, 52, 62, 70, 77, 82, 87,
                                                                     91, 94, 96, 97, 98, 99, 99, 99, 100};
    // The change is cut before it is added: a downward count does not end one short at every step.
    QTest::newRow("down") << qint64(100) << qint64(40) << QList<qint64>{91, 83, 75, 69, 63, 58, 54, 51, 48,
                                                                        46, 44, 43, 42, 41, 41, 41, 41, 40};
    // No change gives 18 zeros, one per step.
    QTest::newRow("zero") << qint64(0) << qint64(0) << QList<qint64>(18, 0);
}

void TestDashboardHome::countSteps()
{
    QFETCH(qint64, start);
    QFETCH(qint64, target);
    QFETCH(QList<qint64>, steps);
    QList<qint64> computed;
    // Steps are numbered from 1 to AnimatedStatTile::steps, which these rows fix at 18.
    for (int i = 1; i <= AnimatedStatTile::steps; ++i)
        computed << AnimatedStatTile::stepValue(start, target, i);
    QCOMPARE(computed, steps);

    // The same numbers on a tile, one every 25 ms.
    DashboardFixture f;
    AnimatedStatTile tile(
        f.clock, [](qint64 n) { return QString::number(n); }, "label", "doc.text.magnifyingglass");
    tile.animateTo(start);
    // 18 steps of 25 ms take 450 ms, so this finishes the count to start before the count under
    // test begins.
    f.clock.advance(450ms);
    QCOMPARE(tile.shown(), start);
    tile.animateTo(target);
    QCOMPARE(runCount(f.clock, tile), steps);
    QCOMPARE(tile.shownText(), QString::number(target));
}

void TestDashboardHome::tilesCountUpWhenShownAndToEveryNewValue()
{
    DashboardFixture f;
    f.auth.setUser(user(12345));
    DashboardState state(true);
    HomePage page(f.context(), state);
    // A page that is not shown has counted nothing: the count starts on show.
    QCOMPARE(page.charactersTile()->shown(), 0);
    page.show();
    f.clock.advance(450ms);
    QCOMPARE(page.charactersTile()->shownText(), QStringLiteral("1.2 万"));
    QCOMPARE(page.minutesTile()->shownText(), QStringLiteral("4 小时 6 分"));

    // The same count again starts nothing; a new one counts from what is shown.
    const int timers = f.clock.activeTimerCount();
    // The same total with other warnings leaves the timer count unchanged, so no count restarts.
    f.auth.setUser(user(12345, QStringList{"x"}));
    QCOMPARE(f.clock.activeTimerCount(), timers);
    f.auth.setUser(user(9000));
    f.clock.advance(25ms);
    // The new count starts from the 12345 still shown, not from 0.
    QCOMPARE(page.charactersTile()->shown(), AnimatedStatTile::stepValue(12345, 9000, 1));
    // 25 + 425 = 450 ms, the whole count.
    f.clock.advance(425ms);
    QCOMPARE(page.charactersTile()->shownText(), QStringLiteral("9000"));
    // 9000 / 50 = 180 minutes, exactly 3 hours.
    QCOMPARE(page.minutesTile()->shownText(), QStringLiteral("3 小时 0 分"));

    // Signed out: both count down to 0.
    f.auth.setUser(std::nullopt);
    f.clock.advance(450ms);
    QCOMPARE(page.charactersTile()->shownText(), QStringLiteral("0"));
    QCOMPARE(page.minutesTile()->shownText(), QStringLiteral("0 分钟"));
}

void TestDashboardHome::newValueMidCountEndsOnIt()
{
    DashboardFixture f;
    AnimatedStatTile tile(
        f.clock, [](qint64 n) { return QString::number(n); }, "label", "doc.text.magnifyingglass");
    tile.show();
    // The tile is shown first, so setValue starts counting at once.
    tile.setValue(100);
    f.clock.advance(200ms);
    const qint64 shownThen = tile.shown();
    // 200 ms is 8 steps of the count from 0 to 100, and the eighth value in the up row is 82.
    QCOMPARE(shownThen, qint64(82));
    tile.setValue(1000);
    // The two counts interleave until the first one's last step; the second one's last step
    // comes last and leaves its value.
    f.clock.advance(250ms);
    // The second count began at 200 ms and ends at 650 ms, so after 649 ms its last step has not
    // run.
    f.clock.advance(199ms);
    QVERIFY(tile.shown() != 1000);
    f.clock.advance(1ms);
    QCOMPARE(tile.shown(), qint64(1000));
    // Nothing is left running to overwrite the final value later.
    f.clock.advance(1s);
    QCOMPARE(tile.shown(), qint64(1000));
}

void TestDashboardHome::pageGoneMidCount()
{
    DashboardFixture f;
    f.auth.setUser(user(5000));
    DashboardState state(true);
    auto* page = new HomePage(f.context(), state);
    page->show();
    f.clock.advance(100ms);
    QVERIFY(f.clock.activeTimerCount() > 0); // the count is running
    // Deleting the page leaves no active timer on the clock, as the next line checks.
    delete page;
    QCOMPARE(f.clock.activeTimerCount(), 0);
    f.clock.advance(1s); // nothing left fires into the freed page
}

void TestDashboardHome::bannerShowsTheFirstKnownCode_data()
{
    QTest::addColumn<std::optional<QStringList>>("warnings");
    QTest::addColumn<bool>("shown");
    QTest::newRow("after an unknown code")
        << std::optional(QStringList{"x", "client_update_available"}) << true;
    QTest::newRow("unknown only") << std::optional(QStringList{"x"}) << false;
    // A repeated code still gives one banner widget, as the count of WarningBanner children
    // checks.
    QTest::newRow("twice") << std::optional(QStringList{"client_update_available", "client_update_available"})
                           << true;
    QTest::newRow("none") << std::optional<QStringList>() << false;
}

void TestDashboardHome::bannerShowsTheFirstKnownCode()
{
    QFETCH(std::optional<QStringList>, warnings);
    QFETCH(bool, shown);
    DashboardFixture f;
    f.auth.setUser(user(0, warnings));
    DashboardState state(true);
    HomePage page(f.context(), state);
    page.show();
    QCOMPARE(page.banner()->isVisible(), shown);
    // The page has a single WarningBanner in every row, whether it is shown or hidden.
    QCOMPARE(page.findChildren<WarningBanner*>().size(), 1);
    if (shown) {
        QCOMPARE(page.banner()->code(), QStringLiteral("client_update_available"));
        QCOMPARE(page.banner()->actionButton()->text(), QStringLiteral("下载新版"));
    }
    // It goes with the next refresh that no longer lists it.
    f.auth.setUser(user(0, QStringList{}));
    QVERIFY(!page.banner()->isVisible());
}

void TestDashboardHome::downloadOpensOnlyWebAddresses_data()
{
    QTest::addColumn<std::optional<QString>>("download");
    QTest::addColumn<QString>("opened"); // empty: nothing
    // With no account address, or an empty one, the web host's /download page opens.
    QTest::newRow("absent") << std::optional<QString>() << "https://web.example/download";
    QTest::newRow("account's") << std::optional<QString>("https://dl.example/a") << "https://dl.example/a";
    QTest::newRow("empty") << std::optional<QString>("") << "https://web.example/download";
    // Addresses with a scheme other than the web's, such as file and javascript, open nothing, not
    // even the fallback.
    QTest::newRow("file") << std::optional<QString>("file:///etc/passwd") << "";
    QTest::newRow("script") << std::optional<QString>("javascript:x") << "";
}

void TestDashboardHome::downloadOpensOnlyWebAddresses()
{
    QFETCH(std::optional<QString>, download);
    QFETCH(QString, opened);
    ServiceHarness h; // the web host "https://web.example"
    DashboardFixture f;
    // The harness's api supplies the web host used for the fallback address.
    f.api = &h.api();
    f.auth.setUser(user(0, QStringList{"client_update_available"}, download));
    DashboardState state(true);
    HomePage page(f.context(), state);
    page.show();
    QTest::mouseClick(page.banner()->actionButton(), Qt::LeftButton);
    QCOMPARE(f.urlOpener.opened, opened.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(opened)});
    // Other codes do nothing.
    page.onBannerAction(QStringLiteral("x"));
    QCOMPARE(f.urlOpener.opened.size(), opened.isEmpty() ? 0 : 1);
}

void TestDashboardHome::readinessAndHintFollowTheirSources()
{
    DashboardFixture f;
    f.settings.setTranscribeShortcut({ShortcutConfig::controlKey, 0, true, false});
    // Starts without accessibility, so the pill first reads 等待授权 in orange.
    DashboardState state(false);
    HomePage page(f.context(), state);
    QCOMPARE(page.pill()->text(), QStringLiteral("等待授权"));
    QCOMPARE(page.pill()->dotColor(), Theme::statusOrange());
    state.setHasAccessibility(true);
    QCOMPARE(page.pill()->text(), QStringLiteral("就绪"));
    QCOMPARE(page.pill()->dotColor(), Theme::brand());

    QCOMPARE(page.hintText(),
             QStringLiteral("按 Ctrl 开始说、再按 Ctrl 结束。整理过的、带标点的文字直接出现在光标处。"));
    // Changing the shortcut after the page is built changes the key names in both places of the
    // hint.
    f.settings.setTranscribeShortcut({0, ShortcutConfig::optionMask, false, true});
    QCOMPARE(
        page.hintText(),
        QStringLiteral("按 Alt + A 开始说、再按 Alt + A 结束。整理过的、带标点的文字直接出现在光标处。"));
    QCOMPARE(page.headline()->text(), QStringLiteral("按下说话，AI 帮你写完。"));
}

QTEST_MAIN(TestDashboardHome)
#include "tst_dashboard_home.moc"
