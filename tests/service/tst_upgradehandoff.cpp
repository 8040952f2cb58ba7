/*
 * Qt Test cases for the minimum-version alert and for handing the signed-in user over to the web
 * site in a browser. UpgradeHarness extends ServiceHarness with a recording alert presenter and
 * URL opener, a ClientUpdatePresenter and a WebHandoff wired to the harness's clock, auth store
 * and API, and it counts quitRequested signals. Hand-off cases take the loopback address the
 * opener received and fetch it over real HTTP. They check the 303 redirect that carries the ticket
 * in the URL fragment, and that the address answers only once. Rows pass behaviour as
 * std::function values registered as metatypes so QFETCH can carry them.
 */
#include "RecordingAlertPresenter.h"
#include "RecordingUrlOpener.h"
#include "ServiceHarness.h"
#include "platform/CancellationToken.h"
#include "service/ClientUpdatePresenter.h"
#include "service/WebHandoff.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using Reply = FakeKovaService::Reply;

namespace {

// A default-constructed Fetched, with status 0 and no location, stands for a fetch that got no
// HTTP answer.
struct Fetched {
    int status = 0; // 0: no answer (refused, reset)
    QByteArray location;
};

// One GET as a browser sends it, without following the redirect.
Fetched fetch(const QUrl& url)
{
    // A fresh QNetworkAccessManager per call, so no connection is reused between fetches. A reply
    // not finished within 5 seconds gives status 0.
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    // The manual policy keeps the 303 and its Location visible instead of following them to the
    // web page.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The reply is declared after the manager, so it is deleted first when fetch returns.
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 5000))
        return {};
    // A refused or reset connection finishes without a status attribute, and toInt on the empty
    // QVariant gives 0.
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->rawHeader("Location")};
}

// Members are initialised in declaration order, so alerts and opener exist before presenter and
// handoff take references to them. clock, auth, connection and api() come from ServiceHarness.
struct UpgradeHarness : ServiceHarness {
    RecordingAlertPresenter alerts;
    RecordingUrlOpener opener;
    int quits = 0;
    ClientUpdatePresenter presenter{alerts, opener, clock, auth, *connection};
    WebHandoff handoff{api(), auth, opener};

    UpgradeHarness()
    {
        // The presenter is the receiver context, so the connection ends when the presenter is
        // destroyed.
        QObject::connect(&presenter, &ClientUpdatePresenter::quitRequested, &presenter, [this] { ++quits; });
    }

    // minimum and download fill two fields of the cached user, and the other fields are fixed.
    void setAccount(std::optional<QString> minimum, std::optional<QString> download)
    {
        auth.setUser(
            AuthStore::CachedUser{QStringLiteral("u"), QStringLiteral("1"), {}, {}, minimum, download, {}});
    }
    // A failing QVERIFY here returns only from check, so callers go on unless they test for
    // failure themselves.
    void check()
    {
        auto out = start(presenter.enforceMinVersionIfNeeded());
        QVERIFY(finish(out));
    }
};

// What a row does to the harness (and, for the hand-off address, with the address given out).
using Setup = std::function<void(UpgradeHarness&)>;
using Visit = std::function<void(UpgradeHarness&, const QUrl& given)>;

// An object of the row's own over the harness, and the wait it has started.
struct Waiting {
    // owner is the presenter or hand-off whose deletion the row exercises. outcome is shared, so
    // it outlives the owner.
    std::unique_ptr<QObject> owner;
    std::shared_ptr<Outcome<void>> outcome;
};
using Begin = std::function<Waiting(UpgradeHarness&)>;

} // namespace

// These declarations let the function types and the optional string live in QVariant, which QTest
// columns need.
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(Begin)
Q_DECLARE_METATYPE(Visit)
Q_DECLARE_METATYPE(std::optional<QString>)

class TestUpgradeHandoff : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void versionComparison_data();
    void versionComparison();
    void upgradeAlert_data();
    void upgradeAlert();
    void alertAtMostOnceIn600Seconds();
    void handoffAddresses_data();
    void handoffAddresses();
    void handoffRedirectAnswersOnce_data();
    void handoffRedirectAnswersOnce();
    void handoffRedirectIgnoresOtherUsers();
    void handoffFallsBackToThePlainPage_data();
    void handoffFallsBackToThePlainPage();
    void openReturnsAtOnce();
    void waitEndsQuietlyOnceItsObjectIsGone_data();
    void waitEndsQuietlyOnceItsObjectIsGone();
};

// Parts split on dots are compared as numbers, with the shorter side padded with zeros: "1.2"
// equals "1.2.0", and "1.2" is older than "1.10" since 2 < 10. Empty, blank or non-numeric parts
// such as "", " 2", "x" or "0-beta" count as 0. "-1" reads as -1, which is older than 0, and "+2"
// reads as 2.
void TestUpgradeHandoff::versionComparison_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("older");
    QTest::newRow("1.2 vs 1.2.0") << "1.2"
                                  << "1.2.0" << false;
    QTest::newRow("1.2 vs 1.10") << "1.2"
                                 << "1.10" << true;
    QTest::newRow("1.2.9 vs 1.3") << "1.2.9"
                                  << "1.3" << true;
    QTest::newRow("2.0 vs 1.9.9") << "2.0"
                                  << "1.9.9" << false;
    QTest::newRow("suffix counts as 0") << "1.0-beta"
                                        << "1.0" << false;
    QTest::newRow("empty vs 0.0.1") << ""
                                    << "0.0.1" << true;
    QTest::newRow("doubled dots") << "1..2"
                                  << "1.3" << true;
    QTest::newRow("letters count as 0") << "1.x"
                                        << "1.1" << true;
    QTest::newRow("signed parts") << "1.-1"
                                  << "1.0" << true;
    QTest::newRow("plus sign") << "1.+2"
                               << "1.2" << false;
    QTest::newRow("blank part counts as 0") << "1. 2"
                                            << "1.1" << true;
    QTest::newRow("equal") << "1.0.0"
                           << "1.0.0" << false;
}

void TestUpgradeHandoff::versionComparison()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, older);
    QCOMPARE(ClientUpdatePresenter::isOlder(a, b), older);
}

// The installed version is 1.0.0, as the alert text shows. A missing, empty or equal minimum shows
// no alert. An older one shows the alert and requests a quit whichever button is pressed. Answer 0
// opens the account's download address. It falls back to the default download page when the
// address is missing or empty, and opens nothing for a file: or javascript: address. Answer 1
// opens nothing.
void TestUpgradeHandoff::upgradeAlert_data()
{
    QTest::addColumn<std::optional<QString>>("minimum");  // none for a record without one
    QTest::addColumn<std::optional<QString>>("download"); // none for a record without one
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("alerted");
    QTest::addColumn<QString>("opened"); // "" for nothing
    const std::optional<QString> none;
    QTest::newRow("equal version") << std::optional<QString>(u"1.0.0"_s) << none << 0 << false << "";
    QTest::newRow("no minimum") << none << none << 0 << false << "";
    QTest::newRow("empty minimum") << std::optional<QString>(u""_s) << none << 0 << false << "";
    QTest::newRow("download, no address")
        << std::optional<QString>(u"1.2.0"_s) << none << 0 << true << "https://web.example/download";
    QTest::newRow("download, empty address")
        << std::optional<QString>(u"1.2.0"_s) << std::optional<QString>(u""_s) << 0 << true
        << "https://web.example/download";
    QTest::newRow("download, account address")
        << std::optional<QString>(u"1.2.0"_s) << std::optional<QString>(u"https://dl.example/kova.deb"_s) << 0
        << true << "https://dl.example/kova.deb";
    QTest::newRow("download, not a web address")
        << std::optional<QString>(u"1.2.0"_s) << std::optional<QString>(u"file:///etc/passwd"_s) << 0 << true
        << "";
    QTest::newRow("download, command address")
        << std::optional<QString>(u"1.2.0"_s) << std::optional<QString>(u"javascript:alert(1)"_s) << 0 << true
        << "";
    QTest::newRow("quit") << std::optional<QString>(u"1.2.0"_s)
                          << std::optional<QString>(u"https://dl.example/kova.deb"_s) << 1 << true << "";
}

void TestUpgradeHandoff::upgradeAlert()
{
    QFETCH(std::optional<QString>, minimum);
    QFETCH(std::optional<QString>, download);
    QFETCH(int, answer);
    QFETCH(bool, alerted);
    QFETCH(QString, opened);
    UpgradeHarness h;
    h.alerts.answer = answer;
    h.setAccount(minimum, download);
    h.check();
    QCOMPARE(h.alerts.alerts.size(), alerted ? 1 : 0);
    QCOMPARE(h.quits, alerted ? 1 : 0);
    QCOMPARE(h.opener.opened.isEmpty() ? QString() : h.opener.opened.first().toString(), opened);
    if (!alerted)
        return;
    const auto alert = h.alerts.alerts.first();
    QCOMPARE(alert.style, AlertRequest::Style::Critical);
    QVERIFY(alert.floating);
    QCOMPARE(alert.title, QStringLiteral("版本过旧，需要立即升级"));
    QCOMPARE(alert.text, QStringLiteral("当前版本 1.0.0 已不再支持。请立即下载最新版 1.2.0 继续使用。"));
    QCOMPARE(alert.buttons, (QStringList{"下载新版", "退出应用"}));
}

// After an alert, a check exactly 600 s later shows nothing, and 1 ms more lets it show again.
void TestUpgradeHandoff::alertAtMostOnceIn600Seconds()
{
    UpgradeHarness h;
    h.alerts.answer = 1;
    h.setAccount(QStringLiteral("2.0"), std::nullopt);
    h.check();
    h.clock.advance(600s);
    h.check(); // exactly 600 s: not yet
    QCOMPARE(h.alerts.alerts.size(), 1);
    h.clock.advance(1ms);
    h.check();
    QCOMPARE(h.alerts.alerts.size(), 2);

    // A second check while the alert is still open shows nothing more.
    h.clock.advance(601s);
    // holdAnswers leaves the alert unanswered, so the next check runs while it is still open.
    h.alerts.holdAnswers = true;
    auto first = start(h.presenter.enforceMinVersionIfNeeded());
    QTRY_COMPARE(h.alerts.alerts.size(), 3);
    h.check();
    QCOMPARE(h.alerts.alerts.size(), 3);
    // Answering the held alert lets the first enforcement finish.
    h.alerts.answerPending(1);
    QVERIFY(finish(first));
}

// The ticket is percent-encoded inside the fragment, so &, =, + and # cannot split or end it. next
// is the path given to openSignedIn.
void TestUpgradeHandoff::handoffAddresses_data()
{
    QTest::addColumn<QString>("ticket");
    QTest::addColumn<QString>("address");
    QTest::newRow("plain ticket") << "abc-DEF_123"
                                  << "https://web.example/auth/handoff#ticket=abc-DEF_123&next=/account/";
    QTest::newRow("delimiters encoded")
        << "a&b=c+d#e"
        << "https://web.example/auth/handoff#ticket=a%26b%3Dc%2Bd%23e&next=/account/";
}

void TestUpgradeHandoff::handoffAddresses()
{
    QFETCH(QString, ticket);
    QFETCH(QString, address);
    UpgradeHarness h;
    h.signIn();
    h.service.setReply("POST", "/api/me/web-ticket",
                       Reply::json(QJsonObject{{QStringLiteral("ticket"), ticket}}));
    auto out = start(h.handoff.openSignedIn(QStringLiteral("/account/")));
    QVERIFY(finish(out));
    QCOMPARE(h.opener.opened.size(), 1);
    // The browser's command line holds a loopback address of ours and no ticket.
    const QUrl given = h.opener.opened.first();
    QCOMPARE(given.scheme(), QStringLiteral("http"));
    QCOMPARE(given.host(), QStringLiteral("127.0.0.1"));
    // Neither the encoded ticket nor the word ticket may appear in the address handed to the
    // opener.
    QVERIFY(!given.toEncoded().contains(QUrl::toPercentEncoding(ticket)));
    QVERIFY(!given.toEncoded().contains("ticket"));
    // Fetching it once sends the browser on to the hand-off page.
    const Fetched first = fetch(given);
    QCOMPARE(first.status, 303);
    QCOMPARE(QString::fromLatin1(first.location), address);
    // The fragment still holds exactly the two pairs.
    const auto pairs = QUrl::fromEncoded(first.location).fragment(QUrl::FullyEncoded).split(u'&');
    QCOMPARE(pairs.size(), 2);
}

// Each row spends or expires the address before the final fetch, which must then get no HTTP
// answer at all.
void TestUpgradeHandoff::handoffRedirectAnswersOnce_data()
{
    QTest::addColumn<Visit>("before");
    QTest::newRow("fetched once already")
        << Visit([](UpgradeHarness&, const QUrl& given) { QCOMPARE(fetch(given).status, 303); });
    QTest::newRow("expired unused") << Visit([](UpgradeHarness& h, const QUrl&) {
        // Advanced by 60 s in total, after which the unused address no longer answers.
        h.clock.advance(59s);
        h.clock.advance(1s);
    });
    QTest::newRow("a wrong path first") << Visit([](UpgradeHarness&, const QUrl& given) {
        QUrl guessed = given;
        guessed.setPath(QStringLiteral("/account/"));
        const Fetched wrong = fetch(guessed);
        // A wrong path gets a 404 with no Location, so no ticket leaks.
        QCOMPARE(wrong.status, 404);
        QVERIFY(wrong.location.isEmpty());
        // A wrong guess does not spend the address.
        QCOMPARE(fetch(given).status, 303);
    });
}

void TestUpgradeHandoff::handoffRedirectAnswersOnce()
{
    QFETCH(Visit, before);
    UpgradeHarness h;
    h.signIn();
    h.service.setReply("POST", "/api/me/web-ticket",
                       Reply::json(QJsonObject{{QStringLiteral("ticket"), QStringLiteral("secret-1")}}));
    auto out = start(h.handoff.openSignedIn(QStringLiteral("/account/")));
    QVERIFY(finish(out));
    QCOMPARE(h.opener.opened.size(), 1);
    const QUrl given = h.opener.opened.first();
    before(h, given);
    // A failed check inside the lambda returns only from the lambda, so the test must stop here
    // itself.
    if (QTest::currentTestFailed())
        return;
    const Fetched again = fetch(given);
    // Status 0 means the connection was refused or dropped, not answered with an error page.
    QCOMPARE(again.status, 0);
    QVERIFY(again.location.isEmpty());
}

// Runs curl as uid and gid 65534 through setpriv, so the connection comes from another local user.
// The case is skipped unless it runs as root with both tools found.
void TestUpgradeHandoff::handoffRedirectIgnoresOtherUsers()
{
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (::geteuid() != 0 || curl.isEmpty() || setpriv.isEmpty())
        QSKIP("Needs root, curl and setpriv to connect as another user");
    UpgradeHarness h;
    h.signIn();
    h.service.setReply("POST", "/api/me/web-ticket",
                       Reply::json(QJsonObject{{QStringLiteral("ticket"), QStringLiteral("secret-2")}}));
    auto out = start(h.handoff.openSignedIn(QStringLiteral("/account/")));
    QVERIFY(finish(out));
    const QUrl given = h.opener.opened.first();
    // Another local user who read the address from the browser's command line gets nothing.
    QProcess other;
    other.start(setpriv, {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                          QStringLiteral("--clear-groups"), curl, QStringLiteral("-s"), QStringLiteral("-i"),
                          QStringLiteral("--max-time"), QStringLiteral("5"), given.toString()});
    QVERIFY(QTest::qWaitFor([&] { return other.state() == QProcess::NotRunning; }, 10000));
    const QByteArray seen = other.readAllStandardOutput();
    // The other user must see neither the ticket nor any HTTP status line. The output is printed
    // if this fails.
    QVERIFY2(!seen.contains("secret-2") && !seen.contains("HTTP/"), seen.constData());
    // The user's own browser still is sent on.
    QCOMPARE(fetch(given).status, 303);
}

// In every row the ticket cannot be used, and the hand-off must open the plain web page with no
// ticket. staysSignedIn tells whether the sign-in survives: a 401 signs the user out, while a 500
// or a non-string ticket does not.
void TestUpgradeHandoff::handoffFallsBackToThePlainPage_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<Setup>("answer");
    QTest::addColumn<Setup>("whileWaiting");
    QTest::addColumn<bool>("staysSignedIn");
    const auto answer = [](Reply reply) {
        return Setup([reply](UpgradeHarness& h) { h.service.setReply("POST", "/api/me/web-ticket", reply); });
    };
    const Setup nothing = [](UpgradeHarness&) {};
    // The ticket is held back until the account has changed, then arrives.
    const auto heldTicket = [] {
        auto held = Reply::events({R"({"ticket":"t-of-the-old-account"})"});
        // holdChunks keeps the event body back until releaseChunks, so the account can change
        // while the request is in flight.
        held.holdChunks = true;
        return held;
    };
    const auto thenArrives = [](Setup change) {
        return Setup([change](UpgradeHarness& h) {
            // One held chunk shows the request has reached the service before the account changes.
            QTRY_COMPARE(h.service.heldChunkCount(), 1);
            change(h);
            h.service.releaseChunks(1);
        });
    };
    QTest::newRow("signed out") << false << nothing << nothing << false;
    QTest::newRow("status") << true << answer(Reply::raw("x", 500)) << nothing << true;
    QTest::newRow("no ticket") << true << answer(Reply::json(QJsonObject{{QStringLiteral("ticket"), 42}}))
                               << nothing << true;
    QTest::newRow("rejected token") << true << answer(Reply::raw("{}", 401)) << nothing << false;
    // Only the hand-off's own time-out on the harness clock ends a stalled request. Nothing is
    // opened at 9 s, and the plain page opens at 10 s.
    QTest::newRow("time-out") << true << answer(Reply::stall()) << Setup([](UpgradeHarness& h) {
        QTRY_COMPARE(h.service.requests().size(), 1);
        h.clock.advance(9s);
        // Nothing may follow before the time-out: a fixed wait, as there is no sign to wait for.
        QTest::qWait(20);
        QVERIFY(h.opener.opened.isEmpty());
        h.clock.advance(1s);
    }) << true;
    QTest::newRow("ticket arrives after a logout")
        << true << answer(heldTicket())
        << thenArrives([](UpgradeHarness& h) { h.auth.logout(AuthStore::LogoutReason::userInitiated); })
        << false;
    // A ticket issued for the old account is dropped after another sign-in, and the new sign-in
    // remains.
    QTest::newRow("ticket arrives after another sign-in")
        << true << answer(heldTicket())
        << thenArrives([](UpgradeHarness& h) { h.signIn(QStringLiteral("tok-of-another-account")); }) << true;
}

void TestUpgradeHandoff::handoffFallsBackToThePlainPage()
{
    QFETCH(bool, signedIn);
    QFETCH(Setup, answer);
    QFETCH(Setup, whileWaiting);
    QFETCH(bool, staysSignedIn);
    UpgradeHarness h;
    if (signedIn)
        h.signIn();
    answer(h);
    auto out = start(h.handoff.openSignedIn(QStringLiteral("/account/")));
    whileWaiting(h);
    // Checks that fail inside whileWaiting only leave the lambda, so the test stops here.
    if (QTest::currentTestFailed())
        return;
    QVERIFY(finish(out));
    // Exactly one address is opened: the plain page on the web base, with the requested path.
    QCOMPARE(h.opener.opened, QList<QUrl>{QUrl(QStringLiteral("https://web.example/account/"))});
    // A signed-out user sends no ticket request at all.
    QCOMPARE(h.service.requests().size(), signedIn ? 1 : 0);
    QCOMPARE(h.signedIn(), staysSignedIn);
}

// open returns before anything is opened. The address appears only once the event loop runs, which
// QTRY_COMPARE provides.
void TestUpgradeHandoff::openReturnsAtOnce()
{
    UpgradeHarness h;
    h.handoff.open(QStringLiteral("/account/"));
    QVERIFY(h.opener.opened.isEmpty());
    QTRY_COMPARE(h.opener.opened.size(), 1);
}

// Each row starts a wait on an object it owns. endWait then supplies the awaited answer after that
// object has been deleted.
void TestUpgradeHandoff::waitEndsQuietlyOnceItsObjectIsGone_data()
{
    QTest::addColumn<Begin>("begin");
    QTest::addColumn<Setup>("endWait");
    QTest::newRow("upgrade alert answered") << Begin([](UpgradeHarness& h) {
        h.setAccount(QStringLiteral("9.0.0"), std::nullopt);
        h.alerts.holdAnswers = true;
        auto presenter =
            std::make_unique<ClientUpdatePresenter>(h.alerts, h.opener, h.clock, h.auth, *h.connection);
        // The counter is tied to the row's own presenter, so quits stays 0 only if the deleted
        // presenter never signals.
        QObject::connect(presenter.get(), &ClientUpdatePresenter::quitRequested, presenter.get(),
                         [&h] { ++h.quits; });
        auto outcome = start(presenter->enforceMinVersionIfNeeded());
        return Waiting{std::move(presenter), outcome};
    }) << Setup([](UpgradeHarness& h) { h.alerts.answerPending(0); });
    QTest::newRow("web ticket arrives") << Begin([](UpgradeHarness& h) {
        h.signIn();
        auto held = Reply::events({R"({"ticket":"t-1"})"});
        held.holdChunks = true;
        h.service.setReply("POST", "/api/me/web-ticket", held);
        auto handoff = std::make_unique<WebHandoff>(h.api(), h.auth, h.opener);
        auto outcome = start(handoff->openSignedIn(QStringLiteral("/account/")));
        return Waiting{std::move(handoff), outcome};
    }) << Setup([](UpgradeHarness& h) {
        QTRY_COMPARE(h.service.heldChunkCount(), 1);
        h.service.releaseChunks(1);
    });
}

// Deleting the owner mid-wait must make the outcome end with CancellationError once the answer
// arrives. No browser may open and no quit may be requested.
void TestUpgradeHandoff::waitEndsQuietlyOnceItsObjectIsGone()
{
    QFETCH(Begin, begin);
    QFETCH(Setup, endWait);
    UpgradeHarness h;
    Waiting waiting = begin(h);
    // The wait must still be pending here, or deleting the owner would prove nothing.
    QVERIFY(!waiting.outcome->done);
    waiting.owner.reset();
    endWait(h);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(finish(waiting.outcome));
    QVERIFY(errorAs<CancellationError>(waiting.outcome));
    QVERIFY(h.opener.opened.isEmpty());
    QCOMPARE(h.quits, 0);
}

QTEST_MAIN(TestUpgradeHandoff)
#include "tst_upgradehandoff.moc"
