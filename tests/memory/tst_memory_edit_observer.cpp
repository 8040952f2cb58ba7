#include "FakeFocusedTextReader.h"
#include "ManualClock.h"
#include "memory/MemoryEditObserver.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

struct Report {
    QString ours;
    QString final;
    bool observerWasIdle;
    bool operator==(const Report&) const = default;
};

} // namespace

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
    void nothingFocusedTracksNothing();
    void leavingTheFieldReportsOnceAtNextPoll();
    void typingOnReportsAtSixtySeconds();
    void secondInsertionReportsTheFirstFirst();
    void finishTrackingReportsNowAndIdleDoesNothing();

private:
    void track(const QString& inserted);
    ManualClock m_clock;
    FakeFocusedTextReader m_reader;
    std::unique_ptr<MemoryEditObserver> m_observer;
    QList<Report> m_reports;
};

void TestMemoryEditObserver::init()
{
    m_reports.clear();
    m_reader = FakeFocusedTextReader();
    m_observer = std::make_unique<MemoryEditObserver>(m_reader, m_clock);
    m_observer->onFinalEdit = [this](const QString& ours, const QString& final) {
        m_reports.append({ours, final, !m_observer->isTracking()});
    };
}

void TestMemoryEditObserver::track(const QString& inserted)
{
    m_observer->startTracking(inserted);
}

void TestMemoryEditObserver::reportsTheInsertedRegion_data()
{
    QTest::addColumn<QString>("initial");
    QTest::addColumn<int>("caret"); // -1: the reader knows no caret
    QTest::addColumn<QString>("inserted");
    QTest::addColumn<QString>("later"); // "<gone>": the field was closed
    QTest::addColumn<QString>("expected");

    QTest::newRow("corrected, text around cut off")
        << "Dear Bob, I love open ai. Cheers" << 25 << "I love open ai."
        << "Dear Bob, I love OpenAI. Cheers"
        << "I love OpenAI.";
    QTest::newRow("typing on stays in the region") << "Re: thanks" << 10 << "thanks"
                                                   << "Re: thanks Best regards"
                                                   << "thanks Best regards";
    QTest::newRow("caret unknown: last occurrence") << "ok ok" << -1 << "ok"
                                                    << "ok OK"
                                                    << "OK";
    QTest::newRow("paste not landed yet: splits at the caret") << "Dear Bob, " << 10 << "I love open ai"
                                                               << "Dear Bob, I love OpenAI"
                                                               << "I love OpenAI";
    QTest::newRow("text before it edited: nothing to learn")
        << "Dear Bob, I love open ai" << 24 << "I love open ai"
        << "Dear Rob, I love OpenAI"
        << "I love open ai";
    QTest::newRow("region deleted") << "a b c" << 3 << "b"
                                    << "a  c"
                                    << "";
    QTest::newRow("field closed") << "I love open ai" << 14 << "I love open ai"
                                  << "<gone>"
                                  << "I love open ai";
    QTest::newRow("non-BMP text around") << "👍 张三来了 👍" << 7 << "张三来了"
                                         << "👍 张珊来了 👍"
                                         << "张珊来了";
}

void TestMemoryEditObserver::reportsTheInsertedRegion()
{
    QFETCH(QString, initial);
    QFETCH(int, caret);
    QFETCH(QString, inserted);
    QFETCH(QString, later);
    QFETCH(QString, expected);
    auto field = std::make_shared<FakeTextElement>("field", initial);
    if (caret >= 0)
        field->caret = caret;
    else
        field->caretAtEnd = false;
    m_reader.focused = field;
    track(inserted);
    QVERIFY(m_observer->isTracking());
    if (later == "<gone>")
        field->gone = true;
    else
        field->value = later;
    m_reader.focused = std::make_shared<FakeTextElement>("other field");
    m_clock.advance(800ms);
    QCOMPARE(m_reports, (QList<Report>{{inserted, expected, true}}));
}

void TestMemoryEditObserver::nothingFocusedTracksNothing()
{
    track("hello");
    QVERIFY(!m_observer->isTracking());
    QCOMPARE(m_clock.activeTimerCount(), 0);
    m_clock.advance(61s);
    QVERIFY(m_reports.isEmpty());
    QCOMPARE(m_reader.focusQueries, 1);
}

void TestMemoryEditObserver::leavingTheFieldReportsOnceAtNextPoll()
{
    auto field = std::make_shared<FakeTextElement>("field", "I love open ai");
    m_reader.focused = field;
    track("I love open ai");
    m_clock.advance(799ms);
    field->value = "I love OpenAI";
    m_clock.advance(1ms); // first poll: same field, keeps watching
    QVERIFY(m_reports.isEmpty());
    m_reader.focused.reset(); // focus went to something that is not a text field
    m_clock.advance(799ms);
    QVERIFY(m_reports.isEmpty());
    m_clock.advance(1ms);
    QCOMPARE(m_reports, (QList<Report>{{"I love open ai", "I love OpenAI", true}}));
    m_reader.focused = field;
    m_clock.advance(10s);
    QCOMPARE(m_reports.size(), 1);
    QVERIFY(!m_observer->isTracking());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(m_clock.activeTimerCount(), 0);
}

void TestMemoryEditObserver::typingOnReportsAtSixtySeconds()
{
    auto field = std::make_shared<FakeTextElement>("field", "thanks");
    m_reader.focused = field;
    track("thanks");
    field->value = "thanks Best";
    m_clock.advance(59'999ms);
    QVERIFY(m_reports.isEmpty());
    field->value = "thanks Best regards";
    m_clock.advance(1ms); // the poll at 60.0 s
    QCOMPARE(m_reports, (QList<Report>{{"thanks", "thanks Best regards", true}}));
}

void TestMemoryEditObserver::secondInsertionReportsTheFirstFirst()
{
    auto field = std::make_shared<FakeTextElement>("field", "Hello world");
    m_reader.focused = field;
    track("Hello world");
    m_clock.advance(2s);
    field->value = "Hello world Second part";
    track("Second part");
    QCOMPARE(m_reports, (QList<Report>{{"Hello world", "Hello world Second part", true}}));
    QVERIFY(m_observer->isTracking());
    QCOMPARE(*m_observer->ourText(), QStringLiteral("Second part"));
    field->value = "Hello world Second Part";
    m_reader.focused.reset();
    m_clock.advance(800ms);
    QCOMPARE(m_reports.last(), (Report{"Second part", "Second Part", true}));
    QCOMPARE(m_reports.size(), 2);
}

void TestMemoryEditObserver::finishTrackingReportsNowAndIdleDoesNothing()
{
    m_observer->finishTracking();
    QVERIFY(m_reports.isEmpty());
    auto field = std::make_shared<FakeTextElement>("field", "open ai");
    m_reader.focused = field;
    track("open ai");
    field->value = "OpenAI";
    m_observer->finishTracking();
    QCOMPARE(m_reports, (QList<Report>{{"open ai", "OpenAI", true}}));
    m_clock.advance(61s);
    QCOMPARE(m_reports.size(), 1);
    // A tracking forgotten without a report stays unreported.
    track("x y");
    m_observer->teardown();
    m_clock.advance(61s);
    QCOMPARE(m_reports.size(), 1);
}

QTEST_GUILESS_MAIN(TestMemoryEditObserver)
#include "tst_memory_edit_observer.moc"
