#include "InternetDateSamples.h"
#include "ServiceHarness.h"
#include "memory/MemorySyncClient.h"
#include "memory/MemorySyncManager.h"
#include "service/JSONError.h"
#include "service/KovaAPIError.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

const QDateTime t0(QDate(2026, 3, 4), QTime(5, 6, 7, 890), Qt::UTC);

QJsonObject ruleJson(const QString& id, const QString& pattern, const QString& replacement,
                     const QJsonValue& deletedAt = QJsonValue::Undefined)
{
    QJsonObject rule{{"id", id},
                     {"pattern", pattern},
                     {"replacement", replacement},
                     {"hits", 3},
                     {"createdAt", "2026-01-01T00:00:00.000Z"},
                     {"updatedAt", "2026-01-02T00:00:00Z"}};
    if (!deletedAt.isUndefined())
        rule.insert("deletedAt", deletedAt);
    return rule;
}

FakeKovaService::Reply pullReply(const QJsonArray& rules,
                                 const QString& serverTime = "2026-05-01T00:00:00.000Z")
{
    return FakeKovaService::Reply::json(QJsonObject{{"rules", rules}, {"serverTime", serverTime}});
}

// Answers a push the way the service would: one merged row per rule, ids "srv-<pattern>".
FakeKovaService::Reply mergeAll(const FakeKovaService::Request& request)
{
    QJsonArray merged;
    for (const QJsonValue& rule : request.json().value("rules").toArray()) {
        const QJsonObject object = rule.toObject();
        merged.append(QJsonObject{{"id", "srv-" + object.value("pattern").toString()},
                                  {"pattern", object.value("pattern")},
                                  {"replacement", object.value("replacement")},
                                  {"hits", object.value("hits")},
                                  {"updatedAt", "2026-05-02T00:00:00.000Z"}});
    }
    return FakeKovaService::Reply::json(
        QJsonObject{{"merged", merged}, {"serverTime", "2026-05-02T00:00:01.000Z"}});
}

// The service's rule table as the service keeps it: one row per pattern with the service time
// of its last change. A pull returns the rows changed after "since" up to its own moment; a push
// stores each rule anew. Every request moves the service's clock on by one second.
struct ServiceRules {
    QDateTime now{QDate(2026, 5, 1), QTime(0, 0), Qt::UTC};
    QMap<QString, QJsonObject> rows;
    std::function<void()> beforePush;

    QDateTime tick() { return now = now.addSecs(1); }
    QJsonObject put(const QString& pattern, const QString& replacement)
    {
        const QString at = MemoryDate::format(tick());
        return rows[pattern] = QJsonObject{
                   {"id", "srv-" + pattern}, {"pattern", pattern}, {"replacement", replacement}, {"hits", 0},
                   {"createdAt", at},        {"updatedAt", at}};
    }
    FakeKovaService::Reply pull(const FakeKovaService::Request& request)
    {
        const auto since =
            MemoryDate::parse(request.query().queryItemValue("since", QUrl::FullyDecoded), true);
        const QDateTime at = tick();
        QJsonArray changed;
        for (const QJsonObject& row : rows) {
            if (!since || *MemoryDate::parse(row.value("updatedAt").toString()) > *since)
                changed.append(row);
        }
        return FakeKovaService::Reply::json(
            QJsonObject{{"rules", changed}, {"serverTime", MemoryDate::format(at)}});
    }
    FakeKovaService::Reply push(const FakeKovaService::Request& request)
    {
        if (beforePush)
            std::exchange(beforePush, nullptr)();
        QJsonArray merged;
        for (const QJsonValue& rule : request.json().value("rules").toArray())
            merged.append(put(rule.toObject().value("pattern").toString(),
                              rule.toObject().value("replacement").toString()));
        return FakeKovaService::Reply::json(
            QJsonObject{{"merged", merged}, {"serverTime", MemoryDate::format(tick())}});
    }
};

QStringList localPatterns(const MemoryStore& store)
{
    QStringList out;
    for (const MemoryRule& rule : store.unsyncedRules())
        out.append(rule.pattern);
    return out;
}

// A store holding n learned local rules, oldest first in pattern order "r000", "r001", ...
std::shared_ptr<MemoryStore> storeWithRules(const QString& path, int n)
{
    auto store = std::make_shared<MemoryStore>(path, 2);
    QList<MemoryRule> rules;
    for (int i = 0; i < n; ++i)
        rules.append(MemoryRule::newLocal(QStringLiteral("r%1").arg(i, 3, 10, QLatin1Char('0')), "x", 0,
                                          t0.addSecs(i)));
    store->mergeServerRules(rules); // kept as they are: local ids, not yet confirmed
    return store;
}

} // namespace

class TestMemorySync : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void pullRequest();
    void decodePull_data();
    void decodePull();
    void everyReplyDateTheDecoderAcceptsSurvivesTheRuleFile();
    void pushRequestBody();
    void cycleMergesPullsAndConfirmsPushedRules();
    void pushGoesInChunksAndStopsAtFirstFailure();
    void nothingToPushMakesPullOnly();
    void ruleFromAnotherDeviceDuringACycleIsPulledNext();
    void noTokenNoRequest();
    void timerAndQuickPushSchedules();
    void triggerDuringCycleIsDropped();
    void userSwitchStopsAndNothingReachesTheOtherUser();
    void legacyFileMovesOnceToFirstUser();
    void unreadableRuleFileOfABoundUserIsTold();
    void quitPushWaitsAtMostTwoSeconds();
    void quitWithNothingUnsyncedWritesFile();

private:
    std::unique_ptr<ServiceHarness> h;
    QString path(const QString& name) const { return h->dir.filePath(name); }
};

void TestMemorySync::init()
{
    h = std::make_unique<ServiceHarness>();
    h->signIn();
    h->service.setReply("GET", "/api/me/memory", pullReply({}));
    h->service.setHandler("POST", "/api/me/memory/sync", mergeAll);
    QDir(MemoryStore::memoryDir()).removeRecursively();
}

void TestMemorySync::cleanup()
{
    h.reset();
}

void TestMemorySync::pullRequest()
{
    auto plain = start(MemorySyncClient::pull(h->api(), std::nullopt));
    QVERIFY(finish(plain));
    QVERIFY2(!plain->error, qPrintable(errorText(plain)));
    auto since = start(MemorySyncClient::pull(h->api(), t0));
    QVERIFY(finish(since));
    const auto requests = h->service.requests("GET", "/api/me/memory");
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).target, QByteArray("/api/me/memory"));
    QCOMPARE(requests.at(1).target, QByteArray("/api/me/memory?since=2026-03-04T05:06:07.890Z"));
    QCOMPARE(requests.at(0).header("Authorization"), QByteArray("Bearer tok-1"));
}

void TestMemorySync::decodePull_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("outcome");          // "ok", "invalidResponse" or "json"
    QTest::addColumn<int>("deleted");              // deleted rules among those read
    QTest::addColumn<QDateTime>("firstDeletedAt"); // read from the first deleted rule, in UTC

    auto body = [](const QJsonArray& rules, const QJsonValue& serverTime = "2026-05-01T00:00:00.000Z") {
        QJsonObject root{{"rules", rules}};
        if (!serverTime.isUndefined())
            root.insert("serverTime", serverTime);
        return QJsonDocument(root).toJson();
    };
    QTest::newRow("no rules") << body({}) << "ok" << 0 << QDateTime();
    QTest::newRow("deletedAt missing, null or a date")
        << body({ruleJson("1", "a", "A"), ruleJson("2", "b", "B", QJsonValue::Null),
                 ruleJson("3", "c", "C", "2026-02-01T00:00:00.000Z")})
        << "ok" << 1 << QDateTime(QDate(2026, 2, 1), QTime(0, 0), Qt::UTC);
    QTest::newRow("fraction-less date and an offset")
        << body({ruleJson("1", "a", "A", "2026-02-01T08:00:00.123+08:00")}, "2026-05-01T00:00:00Z") << "ok"
        << 1 << QDateTime(QDate(2026, 2, 1), QTime(0, 0, 0, 123), Qt::UTC);
    QTest::newRow("bare date") << body({ruleJson("1", "a", "A", "2026-02-01")}) << "invalidResponse" << 0
                               << QDateTime();
    // The zone carries these past the years the rule file can hold.
    QTest::newRow("rule date past year 9999") << body({ruleJson("1", "a", "A", "9999-12-31T23:59:59-01:00")})
                                              << "invalidResponse" << 0 << QDateTime();
    QTest::newRow("server time before year 1") << body({ruleJson("1", "a", "A")}, "0001-01-01T00:30:00+01:00")
                                               << "invalidResponse" << 0 << QDateTime();
    QTest::newRow("no server time, valid rules")
        << body({ruleJson("1", "a", "A")}, QJsonValue::Undefined) << "json" << 0 << QDateTime();
    QTest::newRow("bad date and no server time: the shape fails first")
        << body({ruleJson("1", "a", "A", "yesterday")}, QJsonValue::Undefined) << "json" << 0 << QDateTime();
    QJsonObject noHits = ruleJson("1", "a", "A");
    noHits.remove("hits");
    QTest::newRow("rule without hits") << body({noHits}) << "json" << 0 << QDateTime();
    QTest::newRow("not json") << QByteArray("<html>") << "json" << 0 << QDateTime();
}

void TestMemorySync::decodePull()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, outcome);
    QFETCH(int, deleted);
    QFETCH(QDateTime, firstDeletedAt);
    try {
        const auto response = MemorySyncClient::decodePull(body);
        QCOMPARE(QStringLiteral("ok"), outcome);
        int deletedCount = 0;
        for (const MemoryRule& rule : response.rules)
            deletedCount += rule.isActive() ? 0 : 1;
        QCOMPARE(deletedCount, deleted);
        QCOMPARE(response.serverTime, QDateTime(QDate(2026, 5, 1), QTime(0, 0), Qt::UTC));
        QDateTime firstDeleted;
        for (const MemoryRule& rule : response.rules)
            if (!rule.isActive() && firstDeleted.isNull())
                firstDeleted = rule.deletedAt.value_or(QDateTime());
        QCOMPARE(firstDeleted, firstDeletedAt);
    } catch (const KovaAPIError& e) {
        QCOMPARE(e.kind(), KovaAPIError::Kind::invalidResponse);
        QCOMPARE(QStringLiteral("invalidResponse"), outcome);
    } catch (const JSONError&) {
        QCOMPARE(QStringLiteral("json"), outcome);
    }
}

// Whatever date a reply brings, once the decoder takes it the rule file writes it and reads it
// back as the same moment: one date the reader refused would cost the user the whole file.
void TestMemorySync::everyReplyDateTheDecoderAcceptsSurvivesTheRuleFile()
{
    QList<MemoryRule> live;
    std::optional<QDateTime> latest;
    for (const auto& sample : InternetDateSamples::all()) {
        const QByteArray date = sample.text.toLatin1();
        const QByteArray body =
            R"({"rules":[{"id":"srv","pattern":"p","replacement":"x","hits":3,"createdAt":")" + date +
            R"(","updatedAt":")" + date + R"(","deletedAt":")" + date + R"("}],"serverTime":")" + date +
            R"("})";
        std::optional<MemorySyncClient::PullResponse> response;
        try {
            response = MemorySyncClient::decodePull(body);
        } catch (const KovaAPIError& e) {
            QCOMPARE(e.kind(), KovaAPIError::Kind::invalidResponse);
        }
        if (response.has_value() != sample.expected.has_value())
            QFAIL(
                qPrintable(QStringLiteral("\"%1\" %2").arg(sample.text, response ? "accepted" : "refused")));
        if (!response)
            continue;
        QCOMPARE(response->serverTime, *sample.expected);
        MemoryEngine::Snapshot written;
        written.rules = response->rules; // a tombstone: all three dates are written
        written.lastSyncAt = response->serverTime;
        try {
            if (!(MemoryStore::decodeSnapshot(MemoryStore::encodeSnapshot(written)) == written))
                QFAIL(qPrintable(QStringLiteral("\"%1\" reads back as another moment").arg(sample.text)));
        } catch (const MemoryFormatError& e) {
            QFAIL(qPrintable(QStringLiteral("\"%1\" cannot be read back: %2").arg(sample.text, e.message())));
        }
        MemoryRule kept = response->rules.first();
        kept.deletedAt.reset();
        kept.pattern = QStringLiteral("p%1").arg(live.size());
        live.append(kept);
        latest = std::max(latest.value_or(kept.updatedAt), kept.updatedAt);
    }
    QVERIFY(live.size() > 1000);

    // And through a real file: the next start loads every rule and sets nothing aside.
    QTest::failOnWarning(QRegularExpression("."));
    {
        MemoryStore store(path("dates.json"), 2);
        store.mergeServerRules(live);
        store.setLastSyncAt(*latest);
        store.flushNow();
    }
    MemoryStore loaded(path("dates.json"), 2);
    QCOMPARE(loaded.allRules().size(), live.size());
    QCOMPARE(loaded.lastSyncAt(), latest);
    QCOMPARE(loaded.setAsidePath(), QString());
}

void TestMemorySync::pushRequestBody()
{
    QList<MemoryRule> rules;
    for (const QString p : {"c", "a", "b"})
        rules.append(MemoryRule::newLocal(p, p.toUpper(), 5, t0));
    auto pushed = start(MemorySyncClient::push(h->api(), rules));
    QVERIFY(finish(pushed));
    QVERIFY2(!pushed->error, qPrintable(errorText(pushed)));
    QCOMPARE(pushed->value->merged.size(), 3);
    QCOMPARE(pushed->value->merged.at(0).id, QStringLiteral("srv-c"));
    const auto request = h->service.requests("POST", "/api/me/memory/sync").value(0);
    const QJsonArray sent = request.json().value("rules").toArray();
    QCOMPARE(sent.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QJsonObject object = sent.at(i).toObject();
        QCOMPARE(object.keys(), (QStringList{"hits", "pattern", "replacement", "updatedAt"}));
        QCOMPARE(object.value("pattern").toString(), rules.at(i).pattern);
        QCOMPARE(object.value("hits").toInt(), 5);
        QCOMPARE(object.value("updatedAt").toString(), QStringLiteral("2026-03-04T05:06:07.890Z"));
    }
}

void TestMemorySync::cycleMergesPullsAndConfirmsPushedRules()
{
    auto store = storeWithRules(path("u.json"), 2);
    h->service.setReply(
        "GET", "/api/me/memory",
        pullReply({ruleJson("srv-9", "gpt", "GPT"), ruleJson("srv-8", "r001", "x", "2026-02-01T00:00:00Z")}));
    MemorySyncManager manager(h->clock, h->api(), h->auth, store);
    QSignalSpy finished(&manager, &MemorySyncManager::syncFinished);
    manager.start();
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(h->service.requests("GET", "/api/me/memory").value(0).target, QByteArray("/api/me/memory"));
    // r001 was deleted on the service; r000 went up and came back with its service id.
    const auto pushed = h->service.requests("POST", "/api/me/memory/sync");
    QCOMPARE(pushed.size(), 1);
    QCOMPARE(pushed.first().json().value("rules").toArray().size(), 1);
    QVERIFY(localPatterns(*store).isEmpty());
    QMap<QString, QString> ids;
    for (const MemoryRule& rule : store->allRules())
        ids.insert(rule.pattern, rule.id);
    QCOMPARE(ids, (QMap<QString, QString>{{"gpt", "srv-9"}, {"r000", "srv-r000"}}));
    // The sync moment is the pull's, not the later push's.
    QCOMPARE(store->lastSyncAt(),
             std::optional<QDateTime>(QDateTime(QDate(2026, 5, 1), QTime(0, 0), Qt::UTC)));
    // The next cycle asks only for what changed since.
    h->clock.advance(300s);
    QTRY_COMPARE(finished.size(), 2);
    QCOMPARE(h->service.requests("GET", "/api/me/memory").value(1).target,
             QByteArray("/api/me/memory?since=2026-05-01T00:00:00.000Z"));
}

void TestMemorySync::pushGoesInChunksAndStopsAtFirstFailure()
{
    auto store = storeWithRules(path("u.json"), 250);
    int pushes = 0;
    h->service.setHandler("POST", "/api/me/memory/sync", [&pushes](const FakeKovaService::Request& request) {
        return ++pushes == 2 ? FakeKovaService::Reply::json(QJsonObject{{"error", "busy"}}, 503)
                             : mergeAll(request);
    });
    MemorySyncManager manager(h->clock, h->api(), h->auth, store);
    QSignalSpy finished(&manager, &MemorySyncManager::syncFinished);
    manager.start();
    QTRY_COMPARE(finished.size(), 1);
    const auto requests = h->service.requests("POST", "/api/me/memory/sync");
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).json().value("rules").toArray().size(), 100);
    QCOMPARE(requests.at(1).json().value("rules").toArray().size(), 100);
    QCOMPARE(requests.at(0).json().value("rules").toArray().first().toObject().value("pattern").toString(),
             QStringLiteral("r000"));
    const QStringList local = localPatterns(*store);
    QCOMPARE(local.size(), 150);
    QCOMPARE(local.first(), QStringLiteral("r100"));
    QCOMPARE(store->lastSyncAt(),
             std::optional<QDateTime>(QDateTime(QDate(2026, 5, 1), QTime(0, 0), Qt::UTC)));

    // The next cycle sends the rest: 100 and 50.
    h->clock.advance(300s);
    QTRY_COMPARE(finished.size(), 2);
    const auto later = h->service.requests("POST", "/api/me/memory/sync");
    QCOMPARE(later.size(), 4);
    QCOMPARE(later.at(3).json().value("rules").toArray().size(), 50);
    QVERIFY(localPatterns(*store).isEmpty());
}

void TestMemorySync::nothingToPushMakesPullOnly()
{
    auto store = std::make_shared<MemoryStore>(path("u.json"), 2);
    MemorySyncManager manager(h->clock, h->api(), h->auth, store);
    QSignalSpy finished(&manager, &MemorySyncManager::syncFinished);
    manager.start();
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(h->service.requests().size(), 1);
    // An empty pull still moves the sync moment.
    QCOMPARE(store->lastSyncAt(),
             std::optional<QDateTime>(QDateTime(QDate(2026, 5, 1), QTime(0, 0), Qt::UTC)));
}

// A rule another device pushes between this cycle's pull and push comes with the next pull. That
// pull also brings back this device's own pushed rules, which must not undo what the user did
// here since (a rule undone, a rule learned anew).
void TestMemorySync::ruleFromAnotherDeviceDuringACycleIsPulledNext()
{
    ServiceRules service;
    h->service.setHandler("GET", "/api/me/memory",
                          [&](const auto& request) { return service.pull(request); });
    h->service.setHandler("POST", "/api/me/memory/sync",
                          [&](const auto& request) { return service.push(request); });
    auto store = std::make_shared<MemoryStore>(path("u.json"), 1);
    QCOMPARE(store->observe("I love open ai", "I love OpenAI"), MemoryEngine::ObserveEvent::learned);
    QCOMPARE(store->observe("use Kubernets now", "use Kubernetes now"), MemoryEngine::ObserveEvent::learned);
    service.beforePush = [&] { service.put("gpt", "GPT"); };
    MemorySyncManager manager(h->clock, h->api(), h->auth, store);
    QSignalSpy finished(&manager, &MemorySyncManager::syncFinished);
    manager.start();
    QTRY_COMPARE(finished.size(), 1);
    QVERIFY(localPatterns(*store).isEmpty());
    QCOMPARE(store->apply("use gpt"), QStringLiteral("use gpt")); // pushed after our pull
    const QDateTime pulledAt(QDate(2026, 5, 1), QTime(0, 0, 1), Qt::UTC);
    QCOMPARE(store->lastSyncAt(), std::optional<QDateTime>(pulledAt));

    QCOMPARE(store->observe("we use OpenAI", "we use open ai"), MemoryEngine::ObserveEvent::reverted);
    QCOMPARE(store->observe("ask Kubernets", "ask K8s"), MemoryEngine::ObserveEvent::learned);
    h->clock.advance(300s);
    QTRY_COMPARE(finished.size(), 2);
    QCOMPARE(h->service.requests("GET", "/api/me/memory").value(1).target,
             QByteArray("/api/me/memory?since=2026-05-01T00:00:01.000Z"));
    QCOMPARE(store->apply("use gpt"), QStringLiteral("use GPT"));
    QCOMPARE(store->apply("we use open ai"), QStringLiteral("we use open ai"));
    QCOMPARE(store->apply("ask Kubernets"), QStringLiteral("ask K8s"));
    QCOMPARE(service.rows.value("Kubernets").value("replacement").toString(), QStringLiteral("K8s"));
    QVERIFY(localPatterns(*store).isEmpty());

    // A version changed on the service after our push is news again, also for a pushed rule.
    h->clock.advance(300s);
    QTRY_COMPARE(finished.size(), 3);
    service.put("Kubernets", "k8s");
    h->clock.advance(300s);
    QTRY_COMPARE(finished.size(), 4);
    QCOMPARE(store->apply("ask Kubernets"), QStringLiteral("ask k8s"));
}

void TestMemorySync::noTokenNoRequest()
{
    h->auth.deleteSecret(AuthStore::jwtAccount);
    auto store = storeWithRules(path("u.json"), 3);
    MemorySyncManager manager(h->clock, h->api(), h->auth, store);
    QSignalSpy finished(&manager, &MemorySyncManager::syncFinished);
    manager.start();
    QTRY_COMPARE(finished.size(), 1);
    QVERIFY(h->service.requests().isEmpty());
}

void TestMemorySync::timerAndQuickPushSchedules()
{
    auto store = std::make_shared<MemoryStore>(path("u.json"), 2);
    MemorySyncManager manager(h->clock, h->api(), h->auth, store);
    QSignalSpy finished(&manager, &MemorySyncManager::syncFinished);
    manager.start();
    manager.start(); // twice: the first cycle is cancelled, and one schedule is left
    QTRY_COMPARE(finished.size(), 1);
    QTRY_COMPARE(h->clock.activeTimerCount(), 1);
    h->service.clearRequests();

    // Three learned rules one second apart: one quick cycle, 3 s after the last.
    manager.notifyLearned();
    h->clock.advance(1s);
    manager.notifyLearned();
    h->clock.advance(1s);
    manager.notifyLearned();
    h->clock.advance(2999ms);
    // Nothing more may happen: a fixed wait, as there is no sign to wait for.
    QTest::qWait(50);
    QCOMPARE(finished.size(), 1);
    h->clock.advance(1ms);
    QTRY_COMPARE(finished.size(), 2);
    QCOMPARE(h->service.requests().size(), 1);

    // The timer keeps its own 300 s rhythm from start().
    h->clock.advance(300s - 5s - 1ms);
    // Nothing more may happen: a fixed wait, as there is no sign to wait for.
    QTest::qWait(50);
    QCOMPARE(finished.size(), 2);
    h->clock.advance(1ms);
    QTRY_COMPARE(finished.size(), 3);

    manager.stop();
    h->clock.advance(900s);
    manager.notifyLearned();
    manager.stop();
    h->clock.advance(10s);
    // Nothing more may happen: a fixed wait, as there is no sign to wait for.
    QTest::qWait(50);
    QCOMPARE(finished.size(), 3);
    QCOMPARE(h->clock.activeTimerCount(), 0);
}

void TestMemorySync::triggerDuringCycleIsDropped()
{
    auto store = storeWithRules(path("u.json"), 1);
    h->service.queueReply("GET", "/api/me/memory", FakeKovaService::Reply::stall());
    MemorySyncManager manager(h->clock, h->api(), h->auth, store);
    QSignalSpy finished(&manager, &MemorySyncManager::syncFinished);
    manager.start();
    QTRY_COMPARE(h->service.requests().size(), 1);
    QVERIFY(manager.isSyncing());
    manager.notifyLearned();
    h->clock.advance(3s); // the quick sync comes while the first cycle still waits
    // Nothing more may happen: a fixed wait, as there is no sign to wait for.
    QTest::qWait(50);
    QCOMPARE(h->service.requests().size(), 1);
    // The stalled pull times out (15 s idle); the same cycle still pushes.
    h->clock.advance(15s);
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(h->service.requests("GET", "/api/me/memory").size(), 1);
    QCOMPARE(h->service.requests("POST", "/api/me/memory/sync").size(), 1);
    QVERIFY(localPatterns(*store).isEmpty());
    // Without a pull there is no sync moment: the next pull still asks for everything.
    QCOMPARE(store->lastSyncAt(), std::nullopt);
}

void TestMemorySync::userSwitchStopsAndNothingReachesTheOtherUser()
{
    MemorySyncManager manager(h->clock, h->api(), h->auth,
                              std::make_shared<MemoryStore>(MemoryStore::defaultStoreURL(std::nullopt), 2));
    manager.setCurrentUser(QStringLiteral("alice"));
    auto alice = manager.store();
    alice->observe("I love open ai", "I love OpenAI");
    alice->observe("I love open ai", "I love OpenAI");
    QCOMPARE(localPatterns(*alice), QStringList{"open ai"});
    h->service.queueReply("GET", "/api/me/memory", FakeKovaService::Reply::stall());
    manager.start();
    QTRY_COMPARE(h->service.requests().size(), 1);

    // The same id again changes nothing: the schedule and the cycle keep running.
    manager.setCurrentUser(QStringLiteral("alice"));
    QVERIFY(manager.isStarted());
    QCOMPARE(manager.store(), alice);

    manager.setCurrentUser(QStringLiteral("bob"));
    QVERIFY(!manager.isStarted());
    QVERIFY(!manager.isSyncing());
    QVERIFY(manager.store() != alice);
    QVERIFY(QFile::exists(MemoryStore::defaultStoreURL(QStringLiteral("alice")))); // flushed at the switch
    QVERIFY(manager.store()->allRules().isEmpty());
    // Alice's cancelled cycle sends nothing more, even after its pull would have timed out.
    h->clock.advance(400s);
    // Nothing more may happen: a fixed wait, as there is no sign to wait for.
    QTest::qWait(100);
    QVERIFY(h->service.requests("POST", "/api/me/memory/sync").isEmpty());
    QCOMPARE(localPatterns(*alice), QStringList{"open ai"});
    QVERIFY(!alice->lastSyncAt());

    // Bob's own cycle pushes only Bob's rules.
    manager.store()->observe("use Kubernets now", "use Kubernetes now");
    manager.store()->observe("use Kubernets now", "use Kubernetes now");
    QSignalSpy finished(&manager, &MemorySyncManager::syncFinished);
    manager.start();
    QTRY_COMPARE(finished.size(), 1);
    const auto pushed = h->service.requests("POST", "/api/me/memory/sync");
    QCOMPARE(pushed.size(), 1);
    QCOMPARE(pushed.first().json().value("rules").toArray().first().toObject().value("pattern").toString(),
             QStringLiteral("Kubernets"));
    QVERIFY(alice->allRules().first().isLocal());
}

void TestMemorySync::legacyFileMovesOnceToFirstUser()
{
    QDir().mkpath(MemoryStore::memoryDir());
    {
        MemoryStore legacy(MemoryStore::defaultStoreURL(), 1);
        legacy.observe("I love open ai", "I love OpenAI");
        legacy.flushNow();
    }
    const QByteArray legacyBytes = [] {
        QFile f(MemoryStore::defaultStoreURL());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // Readable by everybody, as an older version may have left it.
    QVERIFY(QFile::setPermissions(MemoryStore::defaultStoreURL(),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                      QFileDevice::ReadOther));
    MemorySyncManager manager(h->clock, h->api(), h->auth,
                              std::make_shared<MemoryStore>(MemoryStore::defaultStoreURL(std::nullopt), 2));
    // Information is written only when asked for (QT_LOGGING_RULES); the test asks.
    QLoggingCategory::setFilterRules(QStringLiteral("talvori.memory.info=true"));
    QTest::ignoreMessage(QtInfoMsg, "[MemorySync] Migrated legacy memory.json → memory_u-1.json");
    manager.setCurrentUser(QStringLiteral("u-1"));
    QVERIFY(!QFile::exists(MemoryStore::defaultStoreURL()));
    // The moved file is the user's alone from then on.
    QCOMPARE(QFile::permissions(MemoryStore::defaultStoreURL(QStringLiteral("u-1"))) &
                 (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                  QFileDevice::WriteOther),
             QFileDevice::Permissions());
    QCOMPARE(manager.store()->apply("use open ai"), QStringLiteral("use OpenAI"));
    // A legacy file seen later is not moved to a second user.
    QFile f(MemoryStore::defaultStoreURL());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(legacyBytes);
    f.close();
    manager.setCurrentUser(QStringLiteral("u-2"));
    QVERIFY(QFile::exists(MemoryStore::defaultStoreURL()));
    QVERIFY(manager.store()->allRules().isEmpty());
}

void TestMemorySync::unreadableRuleFileOfABoundUserIsTold()
{
    QDir().mkpath(MemoryStore::memoryDir());
    const QString path = MemoryStore::defaultStoreURL(QStringLiteral("u-1"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{ not json");
    file.close();
    MemorySyncManager manager(h->clock, h->api(), h->auth,
                              std::make_shared<MemoryStore>(MemoryStore::defaultStoreURL(std::nullopt), 2));
    QSignalSpy told(&manager, &MemorySyncManager::storeFileSetAside);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Failed to load"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("set aside as"));
    manager.setCurrentUser(QStringLiteral("u-1"));
    QCOMPARE(told.size(), 1);
    QCOMPARE(told.at(0).at(0).toString(), path + QStringLiteral(".unreadable"));
    // Once per move: the account bound again finds no unreadable file.
    manager.setCurrentUser(std::nullopt);
    manager.setCurrentUser(QStringLiteral("u-1"));
    QCOMPARE(told.size(), 1);
}

void TestMemorySync::quitPushWaitsAtMostTwoSeconds()
{
    auto store = storeWithRules(path("u.json"), 2);
    h->service.setReply("POST", "/api/me/memory/sync", FakeKovaService::Reply::stall());
    MemorySyncManager manager(h->clock, h->api(), h->auth, store);
    manager.start();
    // The start cycle's push stalls until its 15 s idle time-out.
    QTRY_COMPARE(h->service.requests("POST", "/api/me/memory/sync").size(), 1);
    h->clock.advance(15s);
    QTRY_VERIFY(!manager.isSyncing());
    h->service.clearRequests();

    // The quit: the program's one quit path calls the manager's quit step. While it waits, the
    // clock reaches the 2 s limit.
    bool advanced = false;
    QTimer::singleShot(0, [&] {
        QTRY_COMPARE(h->service.requests("POST", "/api/me/memory/sync").size(), 1);
        h->clock.advance(1999ms);
        advanced = true;
        QCOMPARE(h->service.connectionCount(), 1);
        h->clock.advance(1ms);
    });
    const qint64 before = h->clock.monotonicMs();
    manager.onWillTerminate();
    QVERIFY(advanced);
    QCOMPARE(h->clock.monotonicMs() - before, 2000);
    QCOMPARE(localPatterns(*store).size(), 2);
    QCOMPARE(MemoryStore::decodeSnapshot([&] {
                 QFile f(path("u.json"));
                 f.open(QIODevice::ReadOnly);
                 return f.readAll();
             }())
                 .rules.size(),
             2);
    QTRY_COMPARE(h->service.connectionCount(), 0); // the request was aborted
}

void TestMemorySync::quitWithNothingUnsyncedWritesFile()
{
    auto store = std::make_shared<MemoryStore>(path("u.json"), 2);
    MemorySyncManager manager(h->clock, h->api(), h->auth, store);
    manager.start();
    QTRY_VERIFY(!manager.isSyncing());
    h->service.clearRequests();
    manager.flushSyncOnTerminate();
    QVERIFY(h->service.requests().isEmpty());
    QVERIFY(QFile::exists(path("u.json")));
    // Once stopped, the quit is no longer observed.
    QFile::remove(path("u.json"));
    manager.stop();
    manager.onWillTerminate();
    QVERIFY(!QFile::exists(path("u.json")));
}

QTEST_MAIN(TestMemorySync)
#include "tst_memory_sync.moc"
