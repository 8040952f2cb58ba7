#include "ManualClock.h"
#include "foundation/TranscriptionHistory.h"
#include "platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace std::chrono_literals;

namespace {

const QString kValidId = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");

QByteArray entryJson(const QString& fields)
{
    return ("[{" + fields + "}]").toUtf8();
}

} // namespace

class TestHistory : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void firstSaveStoresOneEntryInTheStoredForm();
    void keepsTheNewestFiftyNewestFirst_data();
    void keepsTheNewestFiftyNewestFirst();
    void undecodableStoredListReadsEmptyUntilTheNextSave_data();
    void undecodableStoredListReadsEmptyUntilTheNextSave();
    void storedDatesAreSecondsSince2001_data();
    void storedDatesAreSecondsSince2001();
    void sameAndEmptyTextsAreSavedAsGiven();
    void persistsAcrossReopen();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<TranscriptionHistory> m_history;
};

void TestHistory::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_defaults = std::make_unique<UserDefaults>(m_dir->filePath("Talvori.json"));
    m_clock = std::make_unique<ManualClock>();
    m_history = std::make_unique<TranscriptionHistory>(*m_defaults, *m_clock);
}

void TestHistory::cleanup()
{
    m_history.reset();
    m_clock.reset();
    m_defaults.reset();
    m_dir.reset();
}

void TestHistory::firstSaveStoresOneEntryInTheStoredForm()
{
    QVERIFY(m_history->entries().isEmpty());
    QVERIFY(!m_defaults->contains("transcriptionHistory"));

    const auto entry = m_history->save("你好 world", true);
    QCOMPARE(m_history->entries(), QList<TranscriptionHistory::Entry>{entry});
    QCOMPARE(entry.date, m_clock->now());

    const auto stored = QJsonDocument::fromJson(m_defaults->dataValue("transcriptionHistory"));
    QVERIFY(stored.isArray());
    QCOMPARE(stored.array().size(), 1);
    const auto object = stored.array().at(0).toObject();
    QCOMPARE(object.keys(), (QStringList{"date", "id", "inserted", "text"}));
    QVERIFY(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                .match(object.value("id").toString())
                .hasMatch());
    QCOMPARE(QUuid::fromString(object.value("id").toString()), entry.id);
    QCOMPARE(object.value("text").toString(), QString("你好 world"));
    QVERIFY(object.value("date").isDouble());
    QCOMPARE(object.value("inserted"), QJsonValue(true));
}

void TestHistory::keepsTheNewestFiftyNewestFirst_data()
{
    QTest::addColumn<int>("existing");
    QTest::addColumn<int>("kept");

    QTest::newRow("one") << 1 << 2;
    QTest::newRow("forty-nine") << 49 << 50;
    QTest::newRow("fifty") << 50 << 50;
    QTest::newRow("more than fifty stored") << 60 << 50;
}

void TestHistory::keepsTheNewestFiftyNewestFirst()
{
    QFETCH(int, existing);
    QFETCH(int, kept);

    // An older list may hold more than fifty; it is cut down at the next save.
    QJsonArray stored;
    for (int i = 1; i <= existing; ++i) { // newest first, as stored
        TranscriptionHistory::Entry e{QUuid::createUuid(), QString("old %1").arg(i),
                                      m_clock->now().addSecs(-i), i % 2 == 0};
        stored.append(e.toJson());
    }
    m_defaults->setValue("transcriptionHistory", QJsonDocument(stored).toJson());
    QCOMPARE(m_history->entries().size(), existing);

    const auto entry = m_history->save("new", false);
    const auto entries = m_history->entries();
    QCOMPARE(entries.size(), kept);
    QCOMPARE(entries.first(), entry);
    // The rest keep their order; the oldest are the ones dropped.
    for (int i = 1; i < entries.size(); ++i)
        QCOMPARE(entries[i].text, QString("old %1").arg(i));
}

void TestHistory::undecodableStoredListReadsEmptyUntilTheNextSave_data()
{
    QTest::addColumn<QVariant>("stored");

    const QString ok = QString(R"("id":"%1","text":"t","date":10.5)").arg(kValidId);
    QTest::newRow("entry lacks inserted") << QVariant(entryJson(ok));
    QTest::newRow("entry lacks id") << QVariant(entryJson(R"("text":"t","date":1,"inserted":true)"));
    QTest::newRow("inserted as number") << QVariant(entryJson(ok + R"(,"inserted":1)"));
    QTest::newRow("text as number") << QVariant(
        entryJson(QString(R"("id":"%1","text":5,"date":1,"inserted":true)").arg(kValidId)));
    QTest::newRow("date as formatted text") << QVariant(entryJson(
        QString(R"("id":"%1","text":"t","date":"2026-01-01T00:00:00Z","inserted":true)").arg(kValidId)));
    QTest::newRow("date far out of range")
        << QVariant(entryJson(QString(R"("id":"%1","text":"t","date":1e300,"inserted":true)").arg(kValidId)));
    QTest::newRow("id that is no UUID")
        << QVariant(entryJson(R"("id":"not-a-uuid","text":"t","date":1,"inserted":true)"));
    QTest::newRow("id in braces") << QVariant(
        entryJson(QString(R"("id":"{%1}","text":"t","date":1,"inserted":true)").arg(kValidId)));
    QTest::newRow("one good entry and one bad") << QVariant(
        QString(R"([{"id":"%1","text":"a","date":1,"inserted":true},{"id":"%1"}])").arg(kValidId).toUtf8());
    QTest::newRow("entry that is no object") << QVariant(QByteArray(R"(["text"])"));
    QTest::newRow("object instead of list") << QVariant(QByteArray(R"({"entries":[]})"));
    QTest::newRow("not JSON") << QVariant(QByteArray("\x00\x01garbage", 9));
    QTest::newRow("stored as text") << QVariant(QString("[]"));
}

void TestHistory::undecodableStoredListReadsEmptyUntilTheNextSave()
{
    QFETCH(QVariant, stored);
    m_defaults->setValue("transcriptionHistory", stored);

    QVERIFY(m_history->entries().isEmpty());
    QCOMPARE(m_defaults->value("transcriptionHistory"), stored); // reading leaves it as it is

    const auto entry = m_history->save("after damage", true);
    QCOMPARE(m_history->entries(), QList<TranscriptionHistory::Entry>{entry});
}

void TestHistory::storedDatesAreSecondsSince2001_data()
{
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<double>("seconds");

    QTest::newRow("reference date") << QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC) << 0.0;
    QTest::newRow("with milliseconds") << QDateTime(QDate(2001, 1, 1), QTime(0, 0, 1, 500), Qt::UTC) << 1.5;
    QTest::newRow("before the reference")
        << QDateTime(QDate(2000, 12, 31), QTime(23, 59, 59), Qt::UTC) << -1.0;
    QTest::newRow("2026") << QDateTime(QDate(2026, 1, 1), QTime(9, 0, 0, 250), Qt::UTC) << 788950800.25;
}

void TestHistory::storedDatesAreSecondsSince2001()
{
    QFETCH(QDateTime, date);
    QFETCH(double, seconds);

    m_clock->setWallTime(date);
    const auto entry = m_history->save("t", true);
    const auto object =
        QJsonDocument::fromJson(m_defaults->dataValue("transcriptionHistory")).array().at(0).toObject();
    QCOMPARE(object.value("date").toDouble(), seconds);
    QCOMPARE(m_history->entries().first().date, date);
    QCOMPARE(entry.date, date);
}

void TestHistory::sameAndEmptyTextsAreSavedAsGiven()
{
    const auto first = m_history->save("same", true);
    m_clock->advance(1500ms);
    const auto second = m_history->save("same", true);
    const auto empty = m_history->save("", false);
    const auto spaced = m_history->save("  padded \n", true);

    const auto entries = m_history->entries();
    QCOMPARE(entries, (QList<TranscriptionHistory::Entry>{spaced, empty, second, first}));
    QVERIFY(first.id != second.id);
    QCOMPARE(first.date.msecsTo(second.date), 1500);
    QCOMPARE(entries[0].text, QString("  padded \n"));
    QCOMPARE(entries[1].text, QString());
    QVERIFY(!entries[1].inserted);
}

void TestHistory::persistsAcrossReopen()
{
    const auto a = m_history->save("a", true);
    const auto b = m_history->save("b", false);
    m_defaults->sync();

    UserDefaults reopened(m_defaults->filePath());
    TranscriptionHistory history(reopened, *m_clock);
    QCOMPARE(history.entries(), (QList<TranscriptionHistory::Entry>{b, a}));
}

QTEST_GUILESS_MAIN(TestHistory)
#include "tst_history.moc"
