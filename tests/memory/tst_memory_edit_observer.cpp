#include "FakeFocusedTextReader.h"
#include "ManualClock.h"
#include "memory/MemoryEditObserver.h"
#include "memory/MemoryEngine.h"

#include <QTest>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

struct Report {
    QString ours;
    QString final;
    bool observerWasIdle;
    bool operator==(const Report&) const = default;
};

} // namespace

class TestMemoryEditObserver;
// What a row does to the observer, its reader and the tracked field.
using Step = std::function<void(TestMemoryEditObserver&, FakeTextElement& field)>;

Q_DECLARE_METATYPE(Report)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(Step)

QT_BEGIN_NAMESPACE
namespace QTest {
template <> inline char* toString(const Report& r)
{
    return qstrdup(
        qPrintable(QStringLiteral("(%1 | %2 | idle %3)").arg(r.ours, r.final).arg(r.observerWasIdle)));
}
} // namespace QTest
QT_END_NAMESPACE

class TestMemoryEditObserver : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void reportsTheInsertedRegion_data();
    void reportsTheInsertedRegion();
    void textAddedAfterTheInsertionIsNoPartOfTheEdit_data();
    void textAddedAfterTheInsertionIsNoPartOfTheEdit();
    void nothingFocusedTracksNothing();
    void leavingTheFieldReportsOnceAtNextPoll();
    void typingOnReportsAtSixtySeconds();
    void secondInsertionReportsTheFirstFirst();
    void finishTrackingReportsNowAndIdleDoesNothing();
    void freshReadEndsTheTracking_data();
    void freshReadEndsTheTracking();
    void freshReadIsNotTakenFromANewPaste();
    void aReadInFlightIsNotAskedAgain();
    void silentApplicationKeepsTheTracking_data();
    void silentApplicationKeepsTheTracking();
    void neverAnsweringEndsAtTheLimit_data();
    void neverAnsweringEndsAtTheLimit();
    void answersAfterTheEndAreIgnored_data();
    void answersAfterTheEndAreIgnored();
    void answersForTheOldInsertionAreIgnoredByTheNew();

private:
    // Starts tracking and lets the reader answer.
    void track(const QString& inserted);
    // Moves time on and lets the reader answer whatever the polls asked.
    void poll(std::chrono::milliseconds by = MemoryEditObserver::pollInterval);
    ManualClock m_clock;
    std::unique_ptr<FakeFocusedTextReader> m_reader;
    std::unique_ptr<MemoryEditObserver> m_observer;
    QList<Report> m_reports;
};

void TestMemoryEditObserver::init()
{
    m_reports.clear();
    m_observer.reset();
    m_reader = std::make_unique<FakeFocusedTextReader>();
    m_reader->holdAnswers = true;
    m_observer = std::make_unique<MemoryEditObserver>(*m_reader, m_clock);
    QObject::connect(m_observer.get(), &MemoryEditObserver::editFinished,
                     [this](const QString& ours, const QString& final) {
                         m_reports.append({ours, final, !m_observer->isTracking()});
                     });
}

void TestMemoryEditObserver::track(const QString& inserted)
{
    m_observer->startTracking(inserted);
    m_reader->answerAll();
}

void TestMemoryEditObserver::poll(std::chrono::milliseconds by)
{
    m_clock.advance(by);
    m_reader->answerAll();
}

void TestMemoryEditObserver::reportsTheInsertedRegion_data()
{
    QTest::addColumn<QString>("initial");
    QTest::addColumn<std::optional<int>>("caret"); // none: the reader knows no caret
    QTest::addColumn<QString>("inserted");
    QTest::addColumn<std::optional<QString>>("later"); // none: the field was closed
    QTest::addColumn<QString>("expected");

    QTest::newRow("corrected, text around cut off")
        << "Dear Bob, I love open ai. Cheers" << std::optional(25) << "I love open ai."
        << std::optional<QString>(u"Dear Bob, I love OpenAI. Cheers"_s) << "I love OpenAI.";
    QTest::newRow("typing on after it cut off")
        << "Re: thanks" << std::optional(10) << "thanks"
        << std::optional<QString>(u"Re: thanks Best regards"_s) << "thanks";
    QTest::newRow("caret unknown: last occurrence")
        << "ok ok" << std::optional<int>() << "ok" << std::optional<QString>(u"ok OK"_s) << "OK";
    QTest::newRow("paste not landed yet: splits at the caret")
        << "Dear Bob, " << std::optional(10) << "I love open ai"
        << std::optional<QString>(u"Dear Bob, I love OpenAI"_s) << "I love OpenAI";
    QTest::newRow("text before it edited: nothing to learn")
        << "Dear Bob, I love open ai" << std::optional(24) << "I love open ai"
        << std::optional<QString>(u"Dear Rob, I love OpenAI"_s) << "I love open ai";
    QTest::newRow("region deleted") << "a b c" << std::optional(3) << "b" << std::optional<QString>(u"a  c"_s)
                                    << "";
    QTest::newRow("field closed") << "I love open ai" << std::optional(14) << "I love open ai"
                                  << std::optional<QString>() << "I love open ai";
    QTest::newRow("non-BMP text around") << "👍 张三来了 👍" << std::optional(7) << "张三来了"
                                         << std::optional<QString>(u"👍 张珊来了 👍"_s) << "张珊来了";
}

void TestMemoryEditObserver::reportsTheInsertedRegion()
{
    QFETCH(QString, initial);
    QFETCH(std::optional<int>, caret);
    QFETCH(QString, inserted);
    QFETCH(std::optional<QString>, later);
    QFETCH(QString, expected);
    auto field = std::make_shared<FakeTextElement>("field", initial);
    if (caret)
        field->caret = *caret;
    else
        field->caretAtEnd = false;
    m_reader->focused = field;
    track(inserted);
    QVERIFY(m_observer->isTracking());
    QCOMPARE(m_observer->trackedElement(), TextElementRef(field));
    if (later)
        field->value = *later;
    else
        field->gone = true;
    m_reader->focused = std::make_shared<FakeTextElement>("other field");
    poll();
    // The field is read once more when the user has left it.
    QCOMPARE(m_reader->valueQueries, 1);
    QCOMPARE(m_reports, (QList<Report>{{inserted, expected, true}}));
}

void TestMemoryEditObserver::textAddedAfterTheInsertionIsNoPartOfTheEdit_data()
{
    QTest::addColumn<QString>("inserted");
    QTest::addColumn<QString>("edited"); // what stands after "Notes: " when the user is done
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("rule"); // learned after the same edit twice; empty: none

    const QStringList tomcat{"tomcatt", "tomcat"};
    QTest::newRow("corrected, then a space typed") << "Meet tomcatt daily."
                                                   << "Meet tomcat daily. "
                                                   << "Meet tomcat daily." << tomcat;
    QTest::newRow("corrected, then a line break typed") << "Meet tomcatt daily."
                                                        << "Meet tomcat daily.\n"
                                                        << "Meet tomcat daily." << tomcat;
    QTest::newRow("corrected, then the next sentence pasted") << "Meet tomcatt daily."
                                                              << "Meet tomcat daily. Bring the notes."
                                                              << "Meet tomcat daily." << tomcat;
    QTest::newRow("corrected, then typed on without punctuation")
        << "we use kubectel daily"
        << "we use kubectl daily and weekly"
        << "we use kubectl daily" << QStringList{"kubectel", "kubectl"};
    QTest::newRow("last word corrected, then typed on") << "Call Clod"
                                                        << "Call Claude tomorrow"
                                                        << "Call Claude" << QStringList{"Clod", "Claude"};
    QTest::newRow("last word replaced") << "I love OpenAI"
                                        << "I love ChatGPT"
                                        << "I love ChatGPT" << QStringList{"OpenAI", "ChatGPT"};
    QTest::newRow("last word lengthened") << "Call Anthrop"
                                          << "Call Anthropic"
                                          << "Call Anthropic" << QStringList{"Anthrop", "Anthropic"};
    QTest::newRow("last word lengthened, then typed on")
        << "Call Anthrop"
        << "Call Anthropic now"
        << "Call Anthropic" << QStringList{"Anthrop", "Anthropic"};
    QTest::newRow("corrected in the middle") << "I love open ai. Cheers"
                                             << "I love OpenAI. Cheers"
                                             << "I love OpenAI. Cheers" << QStringList{"open ai", "OpenAI"};
    QTest::newRow("only typed on") << "Meet tomcat daily."
                                   << "Meet tomcat daily. See you."
                                   << "Meet tomcat daily." << QStringList{};
    QTest::newRow("the last word deleted") << "Meet tomcatt daily."
                                           << "Meet tomcatt."
                                           << "Meet tomcatt." << QStringList{};
    QTest::newRow("the last word and the full stop deleted") << "Meet tomcatt daily."
                                                             << "Meet tomcatt"
                                                             << "Meet tomcatt" << QStringList{};
    QTest::newRow("all deleted") << "Meet tomcatt daily."
                                 << ""
                                 << "" << QStringList{};
    QTest::newRow("written anew") << "Meet tomcatt daily."
                                  << "Lunch with Bob is on Friday, not Monday."
                                  << "Lunch with Bob is on Friday, not Monday." << QStringList{};
    QTest::newRow("Chinese, then the next sentence") << "我们用汤母猫。"
                                                     << "我们用汤姆猫。明天见。"
                                                     << "我们用汤姆猫。" << QStringList{"汤母", "汤姆"};
    // A combining accent is glued to its letter, never cut off from it.
    QTest::newRow("accent added, then typed on") << "Ask Jose"
                                                 << "Ask Jose\u0301 now"
                                                 << "Ask Jose\u0301" << QStringList{"Jose", "Jos\u00e9"};
}

// The user corrects the inserted text and writes on after it, as people dictate on: what they
// added is not part of the correction, and only the corrected term is learned.
void TestMemoryEditObserver::textAddedAfterTheInsertionIsNoPartOfTheEdit()
{
    QFETCH(QString, inserted);
    QFETCH(QString, edited);
    QFETCH(QString, expected);
    QFETCH(QStringList, rule);
    MemoryEngine engine(2);
    QList<MemoryEngine::ObserveEvent> events;
    QObject::connect(
        m_observer.get(), &MemoryEditObserver::editFinished,
        [&](const QString& ours, const QString& final) { events.append(engine.observe(ours, final)); });
    for (int time = 0; time < 2; ++time) {
        auto field = std::make_shared<FakeTextElement>("field", "Notes: " + inserted);
        m_reader->focused = field;
        track(inserted);
        field->value = "Notes: " + edited;
        m_reader->focused.reset();
        poll();
        QCOMPARE(m_reports.size(), time + 1);
        QCOMPARE(m_reports.last(), (Report{inserted, expected, true}));
    }
    QList<QStringList> rules;
    for (const MemoryRule& learned : engine.allRules())
        rules.append({learned.pattern, learned.replacement});
    QCOMPARE(rules, rule.isEmpty() ? QList<QStringList>{} : QList<QStringList>{rule});
    QCOMPARE(events.last() == MemoryEngine::ObserveEvent::learned, !rule.isEmpty());
}

void TestMemoryEditObserver::nothingFocusedTracksNothing()
{
    m_observer->startTracking("hello");
    QVERIFY(m_observer->isTracking()); // until the reader has answered
    m_reader->answerAll();
    QVERIFY(!m_observer->isTracking());
    QCOMPARE(m_clock.activeTimerCount(), 0);
    poll(61s);
    QVERIFY(m_reports.isEmpty());
    QCOMPARE(m_reader->focusQueries, 1);
}

void TestMemoryEditObserver::leavingTheFieldReportsOnceAtNextPoll()
{
    auto field = std::make_shared<FakeTextElement>("field", "I love open ai");
    m_reader->focused = field;
    track("I love open ai");
    poll(799ms);
    field->value = "I love OpenAI";
    poll(1ms); // first poll: same field, keeps watching
    QVERIFY(m_reports.isEmpty());
    m_reader->focused.reset(); // focus went to something that is not a text field
    poll(799ms);
    QVERIFY(m_reports.isEmpty());
    poll(1ms);
    QCOMPARE(m_reports, (QList<Report>{{"I love open ai", "I love OpenAI", true}}));
    m_reader->focused = field;
    poll(10s);
    QCOMPARE(m_reports.size(), 1);
    QVERIFY(!m_observer->isTracking());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(m_clock.activeTimerCount(), 0);
}

void TestMemoryEditObserver::typingOnReportsAtSixtySeconds()
{
    auto field = std::make_shared<FakeTextElement>("field", "we use open ai");
    m_reader->focused = field;
    track("we use open ai");
    field->value = "we use Open ai";
    poll(59'999ms);
    QVERIFY(m_reports.isEmpty());
    field->value = "we use OpenAI";
    poll(1ms); // the poll at 60.0 s
    QCOMPARE(m_reports, (QList<Report>{{"we use open ai", "we use OpenAI", true}}));
}

void TestMemoryEditObserver::secondInsertionReportsTheFirstFirst()
{
    auto field = std::make_shared<FakeTextElement>("field", "Hello world");
    m_reader->focused = field;
    track("Hello world");
    field->value = "Hello World";
    poll(2s);
    // The second dictation pasted into the same field. The first is reported at once with the
    // field as the last poll read it, so the second insertion is not taken for an edit of it.
    field->value = "Hello World Second part";
    m_observer->startTracking("Second part");
    QCOMPARE(m_reports, (QList<Report>{{"Hello world", "Hello World", true}}));
    QVERIFY(m_observer->isTracking());
    QCOMPARE(*m_observer->ourText(), QStringLiteral("Second part"));
    m_reader->answerAll();
    field->value = "Hello World Second Part";
    m_reader->focused.reset();
    poll();
    QCOMPARE(m_reports.last(), (Report{"Second part", "Second Part", true}));
    QCOMPARE(m_reports.size(), 2);
}

void TestMemoryEditObserver::finishTrackingReportsNowAndIdleDoesNothing()
{
    m_observer->finishTracking();
    QVERIFY(m_reports.isEmpty());
    auto field = std::make_shared<FakeTextElement>("field", "open ai");
    m_reader->focused = field;
    track("open ai");
    field->value = "OpenAI";
    poll();
    field->value = "OpenAI!"; // not read yet: the report cannot wait for the application
    m_observer->finishTracking();
    QCOMPARE(m_reports, (QList<Report>{{"open ai", "OpenAI", true}}));
    poll(61s);
    QCOMPARE(m_reports.size(), 1);
    // Finished before any poll read the field: nothing to learn.
    track("x y");
    field->value = "x z";
    m_observer->finishTracking();
    QCOMPARE(m_reports.last(), (Report{"x y", "x y", true}));
    // A tracking forgotten without a report stays unreported.
    track("x y");
    m_observer->teardown();
    poll(61s);
    QCOMPARE(m_reports.size(), 2);
}

void TestMemoryEditObserver::freshReadEndsTheTracking_data()
{
    QTest::addColumn<Step>("then"); // what happens while the last read is on its way
    QTest::addColumn<QList<Report>>("expected");
    const Report edited{"we use kubectel daily", "we use kubectl daily", true};
    const Report lastRead{"we use kubectel daily", "we use kubectel daily", true};
    QTest::newRow("answered: the edit made since the last poll")
        << Step([](TestMemoryEditObserver& t, FakeTextElement&) { t.m_reader->answerAll(); })
        << QList<Report>{edited};
    QTest::newRow("no answer in time: the text last read")
        << Step([](TestMemoryEditObserver& t, FakeTextElement&) { t.m_reader->timeOutAll(); })
        << QList<Report>{lastRead};
    QTest::newRow("finished before the answer: the text last read")
        << Step([](TestMemoryEditObserver& t, FakeTextElement&) { t.m_observer->finishTracking(); })
        << QList<Report>{lastRead};
    QTest::newRow("forgotten before the answer: no report")
        << Step([](TestMemoryEditObserver& t, FakeTextElement&) { t.m_observer->teardown(); })
        << QList<Report>{};
}

// A new dictation ends the tracking of the previous insertion with one more read of its field,
// taken before anything new can be pasted there.
void TestMemoryEditObserver::freshReadEndsTheTracking()
{
    QFETCH(Step, then);
    QFETCH(QList<Report>, expected);
    auto field = std::make_shared<FakeTextElement>("field", "we use kubectel daily");
    m_reader->focused = field;
    track("we use kubectel daily");
    poll();
    field->value = "we use kubectl daily"; // corrected just before the next dictation
    const int focusQueries = m_reader->focusQueries;
    m_observer->finishTrackingWithFreshRead();
    QVERIFY(m_reports.isEmpty());
    QVERIFY(m_observer->isTracking()); // until the answer
    QCOMPARE(m_reader->valueQueries, 1);
    QCOMPARE(m_reader->pendingCount(), 1);
    then(*this, *field);
    field->value = "we use kubectl daily kubectel is great";
    poll(); // a late answer changes nothing
    QCOMPARE(m_reports, expected);
    poll(61s); // polling has stopped
    QCOMPARE(m_reports, expected);
    QVERIFY(!m_observer->isTracking());
    QCOMPARE(m_reader->focusQueries, focusQueries);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(m_clock.activeTimerCount(), 0);
}

// As above, with the new result pasted before the application answers: its answer may hold the
// paste, so the text last read is reported, and the new insertion is tracked.
void TestMemoryEditObserver::freshReadIsNotTakenFromANewPaste()
{
    auto field = std::make_shared<FakeTextElement>("field", "we use kubectel daily");
    m_reader->focused = field;
    track("we use kubectel daily");
    poll();
    field->value = "we use kubectl daily"; // corrected just before the next dictation
    m_observer->finishTrackingWithFreshRead();
    QVERIFY(m_reports.isEmpty());
    QVERIFY(m_observer->isTracking()); // until the answer
    QCOMPARE(m_reader->valueQueries, 1);
    QCOMPARE(m_reader->pendingCount(), 1);
    field->value = "we use kubectl daily kubectel is great";
    m_observer->startTracking(" kubectel is great");
    poll(); // a late answer changes nothing
    QCOMPARE(m_reports, (QList<Report>{{"we use kubectel daily", "we use kubectel daily", true}}));
    QVERIFY(m_observer->isTracking()); // the new insertion
    QCOMPARE(*m_observer->ourText(), QStringLiteral(" kubectel is great"));
}

void TestMemoryEditObserver::aReadInFlightIsNotAskedAgain()
{
    auto field = std::make_shared<FakeTextElement>("field", "open ai");
    m_reader->focused = field;
    m_observer->startTracking("open ai"); // the application is slow to answer
    m_clock.advance(5s);
    QCOMPARE(m_reader->focusQueries, 1);
    QCOMPARE(m_reader->pendingCount(), 1);
    QVERIFY(m_observer->isTracking());
    QVERIFY(!m_observer->trackedElement());

    field->value = "OpenAI"; // the user edits before the answer comes
    m_reader->answerAll();
    QCOMPARE(m_observer->trackedElement(), TextElementRef(field));
    m_clock.advance(800ms);
    QCOMPARE(m_reader->focusQueries, 2);
    m_clock.advance(3s);
    QCOMPARE(m_reader->focusQueries, 2);
    m_reader->focused.reset();
    m_reader->answerAll();
    // The field was first read after the user's edit, so the inserted region cannot be told
    // apart: nothing to learn rather than a made-up deletion.
    QCOMPARE(m_reports, (QList<Report>{{"open ai", "open ai", true}}));
}

void TestMemoryEditObserver::silentApplicationKeepsTheTracking_data()
{
    QTest::addColumn<bool>("silentFromTheStart");
    QTest::newRow("silent after the field was found") << false;
    QTest::newRow("silent from the start") << true;
}

void TestMemoryEditObserver::silentApplicationKeepsTheTracking()
{
    QFETCH(bool, silentFromTheStart);
    auto field = std::make_shared<FakeTextElement>("field", "Dear Bob, I love open ai");
    m_reader->focused = field;
    m_observer->startTracking("I love open ai");
    if (!silentFromTheStart)
        m_reader->answerAll();
    // The application stops answering (stopped, swapping): each read times out.
    for (int i = 0; i < 10; ++i) {
        m_reader->timeOutAll();
        m_clock.advance(800ms);
    }
    m_reader->timeOutAll();
    QVERIFY(m_observer->isTracking());
    QVERIFY(m_reports.isEmpty());
    QCOMPARE(m_reader->focusQueries, 11);
    // It answers again; the user corrects the term and moves on.
    poll();
    QVERIFY(m_reports.isEmpty());
    field->value = "Dear Bob, I love OpenAI";
    poll();
    QVERIFY(m_reports.isEmpty());
    m_reader->focused.reset();
    poll();
    QCOMPARE(m_reports, (QList<Report>{{"I love open ai", "I love OpenAI", true}}));
}

void TestMemoryEditObserver::neverAnsweringEndsAtTheLimit_data()
{
    QTest::addColumn<Step>("answered"); // what is answered before the application falls silent
    QTest::addColumn<QList<Report>>("expected");
    // The field is found and edited; a poll asks and is never answered.
    const auto untilAPoll = [](TestMemoryEditObserver& t, FakeTextElement& field) {
        t.m_reader->answerAll();
        field.value = "I love OpenAI";
        t.poll();
        t.m_clock.advance(800ms); // this poll is never answered
    };
    QTest::newRow("the start: never known to be a text field")
        << Step([](TestMemoryEditObserver&, FakeTextElement&) {}) << QList<Report>{};
    QTest::newRow("a poll: the text last read")
        << Step([untilAPoll](TestMemoryEditObserver& t, FakeTextElement& field) {
               untilAPoll(t, field);
               field.value = "I love OpenAI, really";
           })
        << QList<Report>{{"I love open ai", "I love OpenAI", true}};
    QTest::newRow("the final read: the text last read")
        << Step([untilAPoll](TestMemoryEditObserver& t, FakeTextElement& field) {
               untilAPoll(t, field);
               // The focus has moved on; the field's application stops answering just then.
               t.m_reader->focused.reset();
               QVERIFY(t.m_reader->answerNext());
               QCOMPARE(t.m_reader->valueQueries, 1);
               field.value = "I love OpenAI, really";
           })
        << QList<Report>{{"I love open ai", "I love OpenAI", true}};
}

void TestMemoryEditObserver::neverAnsweringEndsAtTheLimit()
{
    QFETCH(Step, answered);
    QFETCH(QList<Report>, expected);
    auto field = std::make_shared<FakeTextElement>("field", "I love open ai");
    m_reader->focused = field;
    const auto startedAt = std::chrono::milliseconds(m_clock.monotonicMs());
    m_observer->startTracking("I love open ai");
    answered(*this, *field);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(m_reader->pendingCount(), 1);
    QVERIFY(m_observer->isTracking());
    m_clock.advance(startedAt + MemoryEditObserver::maxTracking -
                    std::chrono::milliseconds(m_clock.monotonicMs()) - 1ms);
    QVERIFY(m_reports.isEmpty());
    QVERIFY(m_observer->isTracking());
    m_clock.advance(800ms); // the first poll at or after 60 s
    QCOMPARE(m_reports, expected);
    QVERIFY(!m_observer->isTracking());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(m_clock.activeTimerCount(), 0);
    m_reader->answerAll(); // far too late: ignored
    QCOMPARE(m_reports, expected);
}

void TestMemoryEditObserver::answersAfterTheEndAreIgnored_data()
{
    QTest::addColumn<Step>("end");
    QTest::addColumn<QList<Report>>("expected");
    QTest::newRow("finishTracking") << Step([](TestMemoryEditObserver& t, FakeTextElement&) {
        t.m_observer->finishTracking();
    }) << QList<Report>{{"open ai", "open ai", true}};
    QTest::newRow("teardown") << Step([](TestMemoryEditObserver& t, FakeTextElement&) {
        t.m_observer->teardown();
    }) << QList<Report>{};
    QTest::newRow("observer destroyed")
        << Step([](TestMemoryEditObserver& t, FakeTextElement&) { t.m_observer.reset(); }) << QList<Report>{};
}

void TestMemoryEditObserver::answersAfterTheEndAreIgnored()
{
    QFETCH(Step, end);
    QFETCH(QList<Report>, expected);
    auto field = std::make_shared<FakeTextElement>("field", "open ai");
    m_reader->focused = field;
    track("open ai");
    m_clock.advance(800ms); // a poll asks; its answer is late
    QCOMPARE(m_reader->pendingCount(), 1);
    end(*this, *field);
    field->value = "OpenAI again";
    m_reader->focused = std::make_shared<FakeTextElement>("other field");
    m_reader->answerAll(); // the late answer, then what it leads to
    QCOMPARE(m_reports, expected);
}

// As above, ended by a new insertion: only the new tracking's own answer counts.
void TestMemoryEditObserver::answersForTheOldInsertionAreIgnoredByTheNew()
{
    auto field = std::make_shared<FakeTextElement>("field", "open ai");
    m_reader->focused = field;
    track("open ai");
    m_clock.advance(800ms); // a poll asks; its answer is late
    QCOMPARE(m_reader->pendingCount(), 1);
    field->value = "open ai again";
    m_observer->startTracking("again");
    field->value = "OpenAI again";
    m_reader->focused = std::make_shared<FakeTextElement>("other field");
    m_reader->answerAll(); // the late answer, then what it leads to
    QCOMPARE(m_reports, (QList<Report>{{"open ai", "open ai", true}}));
    // It found the other field.
    QCOMPARE(m_observer->trackedElement()->identity(), QStringLiteral("other field"));
    QCOMPARE(*m_observer->ourText(), QStringLiteral("again"));
}

QTEST_GUILESS_MAIN(TestMemoryEditObserver)
#include "tst_memory_edit_observer.moc"
