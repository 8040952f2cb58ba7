/*
 * Checks TranscriptionHistory over a UserDefaults file in a temporary folder and a manual clock;
 * entries live as a JSON array under the transcriptionHistory key, newest first. The helpers and
 * tests write that value directly, sometimes damaged, oversized or in an older form, then read and
 * save through the history to see what it keeps. Reading must leave the stored value alone. A save
 * rewrites it, cuts it to the count, length and byte limits, and first sets aside any damaged
 * value in a private file. Dates are checked as stored numbers and across a reopen of the same
 * file.
 */
#include "ManualClock.h"
#include "foundation/TranscriptionHistory.h"
#include "platform/UserDefaults.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

// An uppercase UUID without braces, the form a stored id must take; tests fill it into
// hand-written entries that should decode.
const QString kValidId = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");

QByteArray entryJson(const QString& fields)
{
    // Wraps the given fields as the only object of a JSON array.
    return ("[{" + fields + "}]").toUtf8();
}

// A stored list as the store writes it, one entry per text, newest first; a text "<bad>" becomes
// "b", a byte that is no UTF-8, "d".
QByteArray listWithTexts(const QStringList& texts)
{
    QByteArrayList entries;
    for (int i = 0; i < texts.size(); ++i) {
        // Dates go back one second per position, so the first text is the newest, as the store
        // keeps them.
        const TranscriptionHistory::Entry entry{QUuid::createUuid(), texts[i],
                                                QDateTime::fromSecsSinceEpoch(1767225600 - i, Qt::UTC), true};
        // Each entry goes through Entry::toJson, so only the bad byte differs from what the store
        // writes.
        entries << QJsonDocument(entry.toJson()).toJson(QJsonDocument::Compact);
    }
    QByteArray list = "[" + entries.join(',') + "]";
    // Only the quoted string "<bad>" is replaced, so a text that merely contains it is left alone,
    // and the result is no longer valid UTF-8 as a whole.
    return list.replace("\"<bad>\"", QByteArray("\"b\xff") + "d\"");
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
    void damagedStoredValueIsKeptAsideBeforeTheNextSave_data();
    void damagedStoredValueIsKeptAsideBeforeTheNextSave();
    void keepsWhatFitsItsLimits_data();
    void keepsWhatFitsItsLimits();
    void storedDatesAreSecondsSince2001_data();
    void storedDatesAreSecondsSince2001();
    void sameAndEmptyTextsAreSavedAsGiven();
    void persistsAcrossReopen();

private:
    // Fields are declared in build order, and cleanup resets them in reverse.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<TranscriptionHistory> m_history;
};

void TestHistory::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The preferences file lives inside the temporary folder, and the set-aside file is looked for
    // beside it there.
    m_defaults = std::make_unique<UserDefaults>(m_dir->filePath("Talvori.json"));
    m_clock = std::make_unique<ManualClock>();
    m_history = std::make_unique<TranscriptionHistory>(*m_defaults, *m_clock);
}

void TestHistory::cleanup()
{
    // The history goes first, before the defaults and clock it was built on, and the folder goes
    // last, once nothing writes into it.
    m_history.reset();
    m_clock.reset();
    m_defaults.reset();
    m_dir.reset();
}

void TestHistory::firstSaveStoresOneEntryInTheStoredForm()
{
    // A fresh store has no entries and writes nothing until the first save.
    QVERIFY(m_history->entries().isEmpty());
    QVERIFY(!m_defaults->contains("transcriptionHistory"));

    const auto entry = m_history->save("你好 world", true);
    QCOMPARE(m_history->entries(), QList<TranscriptionHistory::Entry>{entry});
    // The entry's date is the clock's time at the save.
    QCOMPARE(entry.date, m_clock->now());

    const auto stored = QJsonDocument::fromJson(m_defaults->dataValue("transcriptionHistory"));
    QVERIFY(stored.isArray());
    QCOMPARE(stored.array().size(), 1);
    const auto object = stored.array().at(0).toObject();
    // QJsonObject keeps its keys sorted, so this checks that there are exactly these four keys.
    QCOMPARE(object.keys(), (QStringList{"date", "id", "inserted", "text"}));
    // The id is stored uppercase, without braces.
    QVERIFY(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                .match(object.value("id").toString())
                .hasMatch());
    QCOMPARE(QUuid::fromString(object.value("id").toString()), entry.id);
    QCOMPARE(object.value("text").toString(), QString("你好 world"));
    // The date is stored as a JSON number; storedDatesAreSecondsSince2001 pins down its meaning.
    QVERIFY(object.value("date").isDouble());
    QCOMPARE(object.value("inserted"), QJsonValue(true));
}

void TestHistory::keepsTheNewestFiftyNewestFirst_data()
{
    QTest::addColumn<int>("existing");
    QTest::addColumn<int>("kept");

    // Each row stores `existing` entries and saves one more: up to 49, all are kept; from 50 on,
    // the list stays at 50.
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
    // Entry i is i seconds old, so the list is already newest first, and inserted alternates to
    // vary the stored form.
    for (int i = 1; i <= existing; ++i) { // newest first, as stored
        TranscriptionHistory::Entry e{QUuid::createUuid(), QString("old %1").arg(i),
                                      m_clock->now().addSecs(-i), i % 2 == 0};
        stored.append(e.toJson());
    }
    // The indented toJson form is stored, so reading must not depend on compact output.
    m_defaults->setValue("transcriptionHistory", QJsonDocument(stored).toJson());
    // Reading alone keeps an over-long list whole; only saving cuts it.
    QCOMPARE(m_history->entries().size(), existing);

    const auto entry = m_history->save("new", false);
    const auto entries = m_history->entries();
    QCOMPARE(entries.size(), kept);
    QCOMPARE(entries.first(), entry);
    // The rest keep their order; the oldest are the ones dropped.
    for (int i = 1; i < entries.size(); ++i)
        QCOMPARE(entries[i].text, QString("old %1").arg(i));
}

void TestHistory::damagedStoredValueIsKeptAsideBeforeTheNextSave_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QStringList>("readable"); // texts of the entries that still decode
    QTest::addColumn<QByteArray>("keptAside"); // what the file set aside holds

    // Each row stores json as bytes and expects the same bytes to be set aside.
    const auto row = [](const char* name, const QByteArray& json, const QStringList& readable) {
        QTest::newRow(name) << QVariant(json) << readable << json;
    };
    // A base entry with a valid id, a text and a fractional date, but no inserted; the rows add or
    // change one field.
    const QString ok = QString(R"("id":"%1","text":"t","date":10.5)").arg(kValidId);
    row("entry lacks inserted", entryJson(ok), {});
    row("entry lacks id", entryJson(R"("text":"t","date":1,"inserted":true)"), {});
    // inserted must be a JSON bool; 1 does not count.
    row("inserted as number", entryJson(ok + R"(,"inserted":1)"), {});
    row("text as number", entryJson(QString(R"("id":"%1","text":5,"date":1,"inserted":true)").arg(kValidId)),
        {});
    row("date as formatted text",
        entryJson(
            QString(R"("id":"%1","text":"t","date":"2026-01-01T00:00:00Z","inserted":true)").arg(kValidId)),
        {});
    // 1e300 seconds cannot become a date, so the entry is dropped.
    row("date far out of range",
        entryJson(QString(R"("id":"%1","text":"t","date":1e300,"inserted":true)").arg(kValidId)), {});
    row("id that is no UUID", entryJson(R"("id":"not-a-uuid","text":"t","date":1,"inserted":true)"), {});
    // The braced form is still rejected; only the bare form decodes.
    row("id in braces",
        entryJson(QString(R"("id":"{%1}","text":"t","date":1,"inserted":true)").arg(kValidId)), {});
    // Only the broken middle entry is skipped; the two whole ones decode.
    row("one bad entry among good ones",
        QString(R"([{"id":"%1","text":"a","date":3,"inserted":true},{"id":"%1"},)"
                R"({"id":"%1","text":"b","date":1,"inserted":false}])")
            .arg(kValidId)
            .toUtf8(),
        {"a", "b"});
    row("entry that is no object among good ones",
        QString(R"(["text",{"id":"%1","text":"a","date":3,"inserted":true}])").arg(kValidId).toUtf8(), {"a"});
    row("object instead of list", R"({"entries":[]})", {});
    // The length is given because the data starts with a NUL byte.
    row("not JSON", QByteArray("\x00\x01garbage", 9), {});
    // The list as a whole no longer parses; each entry is read on its own.
    const QStringList nine = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
    // The bad byte stops the whole list from parsing, yet the other nine entries decode one by
    // one.
    row("a byte that is no UTF-8 in one of ten entries",
        listWithTexts(QStringList{"1", "2", "3", "4", "<bad>", "5", "6", "7", "8", "9"}), nine);
    row("a byte that is no UTF-8 in the first entry", listWithTexts(QStringList{"<bad>"} + nine), nine);
    // These texts look like JSON structure, with quotes, braces, brackets, commas and a backslash;
    // each entry must still be read whole around the bad one.
    const QStringList punctuated = {R"(a"},{"b)", "[x, y]", "back\\slash\"", "{", "}],"};
    row("a byte that is no UTF-8 beside texts of quotes, brackets and commas",
        listWithTexts(
            QStringList{punctuated[0], punctuated[1], "<bad>", punctuated[2], punctuated[3], punctuated[4]}),
        punctuated);
    // chopped(20) cuts into the last entry, which is lost; chopped(1) removes only the closing
    // bracket, and all entries survive.
    row("list cut off inside its last entry", listWithTexts({"a", "b", "c"}).chopped(20), {"a", "b"});
    row("list cut off after an entry", listWithTexts({"a", "b"}).chopped(1), {"a", "b"});
    // Bytes after the closing bracket spoil the document but not its entries.
    row("garbage after the list", listWithTexts({"a", "b"}) + "\xff]", {"a", "b"});
    // A string value rather than bytes: the set-aside file holds the key and value as an indented
    // JSON object, not the bare value.
    QTest::newRow("stored as text") << QVariant(QString("[]")) << QStringList{}
                                    << QByteArray("{\n    \"transcriptionHistory\": \"[]\"\n}\n");
}

void TestHistory::damagedStoredValueIsKeptAsideBeforeTheNextSave()
{
    QFETCH(QVariant, stored);
    QFETCH(QStringList, readable);
    QFETCH(QByteArray, keptAside);
    // The damaged value is written directly, as the store would find it.
    m_defaults->setValue("transcriptionHistory", stored);
    const QString aside = m_dir->filePath("transcriptionHistory.unreadable");
    QSignalSpy setAside(m_history.get(), &TranscriptionHistory::storedValueSetAside);

    // Reading skips what does not decode and changes nothing.
    QStringList texts;
    for (const auto& e : m_history->entries())
        texts << e.text;
    QCOMPARE(texts, readable);
    // Reading must leave the stored value untouched and write no set-aside file.
    QCOMPARE(m_defaults->value("transcriptionHistory"), stored);
    QVERIFY(!QFileInfo::exists(aside));

    // The next dictation keeps every entry that decodes, and the whole damaged value, unchanged,
    // in a file of the user's alone.
    const auto entry = m_history->save("after damage", true);
    const auto entries = m_history->entries();
    // The new entry comes first, then every readable one in stored order.
    QCOMPARE(entries.size(), readable.size() + 1);
    QCOMPARE(entries.first(), entry);
    for (int i = 0; i < readable.size(); ++i)
        QCOMPARE(entries[i + 1].text, readable[i]);
    QFile file(aside);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), keptAside);
    // stat checks the file mode under a 07777 mask: owner read and write only, 0600, with no
    // setuid, setgid or sticky bit.
    struct stat info = {};
    QCOMPARE(::stat(QFile::encodeName(aside).constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0600));
    QCOMPARE(setAside.size(), 1);
    // The signal carries the set-aside file's path.
    QCOMPARE(setAside.first().first().toString(), aside);

    // Once stored whole, the list is not set aside again.
    m_history->save("later", false);
    QCOMPARE(m_history->entries().size(), readable.size() + 2);
    // No second set-aside file is made, and the signal does not fire again.
    QVERIFY(!QFileInfo::exists(aside + "-1"));
    QCOMPARE(setAside.size(), 1);
}

void TestHistory::keepsWhatFitsItsLimits_data()
{
    QTest::addColumn<QString>("storedText"); // the text of every entry stored before
    QTest::addColumn<int>("storedCount");
    QTest::addColumn<QString>("newText");
    QTest::addColumn<int>("keptCount");
    QTest::addColumn<qsizetype>("keptNewLength");
    QTest::addColumn<qsizetype>("keptOldLength"); // of each older entry kept

    // maxTextLength counts QString units, which are UTF-16 code units.
    constexpr qsizetype max = TranscriptionHistory::maxTextLength;
    const QString longest(max, u'x');
    QTest::newRow("a text at the length limit is kept whole")
        << "" << 0 << longest << 1 << max << qsizetype(0);
    QTest::newRow("a longer text is cut to the limit")
        << "" << 0 << longest + "y" << 1 << max << qsizetype(0);
    // The emoji is two UTF-16 units, so max - 1 x's plus the emoji would make max + 1; the emoji
    // is dropped whole, leaving max - 1.
    QTest::newRow("the cut never halves a character")
        << "" << 0 << QString(max - 1, u'x') + QString::fromUtf8("😀") << 1 << max - 1 << qsizetype(0);
    // An old entry over the limit stays as read until the next save rewrites it at max.
    QTest::newRow("a stored text over the limit is cut when stored again")
        << longest + "yz" << 1 << "new" << 2 << qsizetype(3) << max;
    // About 50 kB each: twenty of them and the new one fit in a megabyte.
    QTest::newRow("the oldest give way to the size limit")
        << longest << 49 << "new" << 21 << qsizetype(3) << max;
    // Three bytes a character in UTF-8; six for a control character, as JSON escapes it.
    QTest::newRow("the size counts bytes, not characters")
        << QString(max, QChar(0x4F60)) << 10 << "new" << 7 << qsizetype(3) << max;
    QTest::newRow("control characters count as JSON writes them")
        << QString(max, QChar(1)) << 5 << "new" << 4 << qsizetype(3) << max;
}

void TestHistory::keepsWhatFitsItsLimits()
{
    QFETCH(QString, storedText);
    QFETCH(int, storedCount);
    QFETCH(QString, newText);
    QFETCH(int, keptCount);
    QFETCH(qsizetype, keptNewLength);
    QFETCH(qsizetype, keptOldLength);

    // Stored by an earlier version, which knew no limits.
    QJsonArray stored;
    // Entry i is i seconds older, so the stored list is newest first.
    for (int i = 1; i <= storedCount; ++i)
        stored.append(
            TranscriptionHistory::Entry{QUuid::createUuid(), storedText, m_clock->now().addSecs(-i), true}
                .toJson());
    m_defaults->setValue("transcriptionHistory", QJsonDocument(stored).toJson(QJsonDocument::Compact));

    const auto entry = m_history->save(newText, true);
    // The new text is cut by the same rule as the stored ones.
    QCOMPARE(entry.text, newText.left(keptNewLength));
    const auto entries = m_history->entries();
    QCOMPARE(entries.size(), keptCount);
    QCOMPARE(entries.first(), entry);
    for (int i = 1; i < entries.size(); ++i)
        QCOMPARE(entries[i].text, storedText.left(keptOldLength));
    // The whole stored value, not just each entry, stays within maxStoredBytes.
    QVERIFY(m_defaults->dataValue("transcriptionHistory").size() <= TranscriptionHistory::maxStoredBytes);

    // The preferences file that holds it is one the next start reads.
    m_defaults->sync();
    const QString nextStart = m_dir->filePath("next-start.json");
    QVERIFY(QFile::copy(m_defaults->filePath(), nextStart));
    UserDefaults reopened(nextStart);
    // An empty set-aside path means the copied file read back with nothing set aside.
    QVERIFY(reopened.setAsidePath().isEmpty());
    // A new history over the copy reads the same entries.
    QCOMPARE(TranscriptionHistory(reopened, *m_clock).entries(), entries);
}

void TestHistory::storedDatesAreSecondsSince2001_data()
{
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<double>("seconds");

    // The first row's instant is the reference and stores as 0, and milliseconds become the
    // fraction.
    QTest::newRow("reference date") << QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC) << 0.0;
    QTest::newRow("with milliseconds") << QDateTime(QDate(2001, 1, 1), QTime(0, 0, 1, 500), Qt::UTC) << 1.5;
    // A time before the reference is stored as a negative number.
    QTest::newRow("before the reference")
        << QDateTime(QDate(2000, 12, 31), QTime(23, 59, 59), Qt::UTC) << -1.0;
    QTest::newRow("2026") << QDateTime(QDate(2026, 1, 1), QTime(9, 0, 0, 250), Qt::UTC) << 788950800.25;
}

void TestHistory::storedDatesAreSecondsSince2001()
{
    QFETCH(QDateTime, date);
    QFETCH(double, seconds);

    // setWallTime fixes the time the next save reads.
    m_clock->setWallTime(date);
    const auto entry = m_history->save("t", true);
    const auto object =
        QJsonDocument::fromJson(m_defaults->dataValue("transcriptionHistory")).array().at(0).toObject();
    QCOMPARE(object.value("date").toDouble(), seconds);
    // Read back, the number turns into the same date, to the millisecond.
    QCOMPARE(m_history->entries().first().date, date);
    QCOMPARE(entry.date, date);
}

void TestHistory::sameAndEmptyTextsAreSavedAsGiven()
{
    // The same text saved twice gives two entries, each with its own id and date.
    const auto first = m_history->save("same", true);
    m_clock->advance(1500ms);
    const auto second = m_history->save("same", true);
    // An empty text, and one with surrounding spaces and a newline, are kept exactly, with no
    // trimming.
    const auto empty = m_history->save("", false);
    const auto spaced = m_history->save("  padded \n", true);

    const auto entries = m_history->entries();
    QCOMPARE(entries, (QList<TranscriptionHistory::Entry>{spaced, empty, second, first}));
    QVERIFY(first.id != second.id);
    // The two dates are exactly the clock's 1500 ms apart.
    QCOMPARE(first.date.msecsTo(second.date), 1500);
    QCOMPARE(entries[0].text, QString("  padded \n"));
    QCOMPARE(entries[1].text, QString());
    QVERIFY(!entries[1].inserted);
}

void TestHistory::persistsAcrossReopen()
{
    const auto a = m_history->save("a", true);
    const auto b = m_history->save("b", false);
    // Synced before reopening, so the second UserDefaults reads what the first wrote.
    m_defaults->sync();

    UserDefaults reopened(m_defaults->filePath());
    TranscriptionHistory history(reopened, *m_clock);
    // The reopened history returns both, newest first, with their ids, dates and flags.
    QCOMPARE(history.entries(), (QList<TranscriptionHistory::Entry>{b, a}));
}

QTEST_GUILESS_MAIN(TestHistory)
#include "tst_history.moc"
