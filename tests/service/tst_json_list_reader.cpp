#include "service/JSONError.h"
#include "service/JsonListReader.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

namespace {

// A source that hands out at most `piece` bytes a read, as a socket or a slow disk may: every
// boundary between two reads falls somewhere in the text.
class TrickleDevice : public QIODevice {
public:
    TrickleDevice(QByteArray data, qint64 piece) : m_data(std::move(data)), m_piece(piece)
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_data.size() - m_at + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = std::min({maxSize, m_piece, qint64(m_data.size() - m_at)});
        if (n <= 0)
            return -1;
        memcpy(data, m_data.constData() + m_at, size_t(n));
        m_at += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_piece;
    qint64 m_at = 0;
};

// A lone value stands for itself in what the walk gives back: the reader checks it, no more.
const QJsonValue lone(QStringLiteral("<value>"));

QJsonValue withoutLoneValues(const QJsonValue& value)
{
    if (value.isArray()) {
        QJsonArray out;
        for (const auto& v : value.toArray())
            out.append(v.isObject() || v.isArray() ? v : lone);
        return out;
    }
    QJsonObject out;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it)
        out.insert(it.key(), it->isObject() || it->isArray() ? *it : lone);
    return out;
}

// The text walked through the reader, one level deep; its members and elements that are objects
// or arrays parsed on their own. Later members of the same name win, as in Qt's documents.
QJsonValue walk(QIODevice& source)
{
    JsonListReader reader(source);
    const auto next = [&reader]() -> QJsonValue {
        const char first = reader.peek();
        if (first == '{' || first == '[') {
            const QJsonDocument document = reader.takeContainer();
            return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
        }
        reader.skipValue();
        return lone;
    };
    QJsonValue result;
    if (reader.peek() == '{') {
        reader.enterObject();
        QJsonObject object;
        while (const auto name = reader.nextMember())
            object.insert(*name, next());
        result = object;
    } else if (reader.peek() == '[') {
        reader.enterArray();
        QJsonArray array;
        while (reader.nextElement())
            array.append(next());
        result = array;
    } else {
        reader.takeContainer(); // not JSON to Qt
    }
    reader.finish();
    return result;
}

} // namespace

// The reader of a long list: whatever Qt makes of a text whole, it makes of it piece by piece,
// wherever the pieces end: the same members and elements, and an error where Qt finds one.
class TestJsonListReader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsWhatQtReads_data();
    void readsWhatQtReads();
    void aLongListIsNotHeldWhole();
    void aTextPastItsLimitIsNotRead();
};

void TestJsonListReader::readsWhatQtReads_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint64>("piece"); // bytes a read of the source gives
    const QList<QPair<const char*, QByteArray>> texts{
        {"empty object", "{}"},
        {"empty array", " [ ]\n"},
        {"list of objects", R"({"sessions":[{"id":"a","n":[1,2,{"x":"]}"}]},{"id":"b"}],"other":true})"},
        {"indented, as the file is",
         "[\n    {\n        \"a\": \"b\"\n    },\n    {\n        \"c\": []\n    }\n]\n"},
        {"escaped quotes and backslashes", R"([{"a":"say \"hi\"\\","b":"\\\\\"}\\"},{"c":"\u0022"}])"},
        {"escaped member name", R"({"sess\u0069ons":[{}],"x\"y":1})"},
        {"name given twice", R"({"sessions":[{"a":1}],"sessions":[{"b":2}]})"},
        {"lone values", R"([1, -2.5e3, "text", true, false, null, {"a":1}])"},
        {"byte order mark", "\xEF\xBB\xBF{\"a\":[]}"},
        {"text in many scripts", "[{\"a\":\"下面是实现 ✓ \xF0\x9F\x98\x80\"}]"},
        {"nothing", ""},
        {"only white space", " \n\t"},
        {"a lone value", "5"},
        {"a lone text", R"("text")"},
        {"garbage after", "[{}] x"},
        {"trailing comma", "[{},]"},
        {"trailing comma in an object", R"({"a":{},})"},
        {"missing comma", R"([{"a":1} {"b":2}])"},
        {"no element before a comma", "[,{}]"},
        {"no element between commas", "[{},,{}]"},
        {"no member value", R"({"a":,"b":{}})"},
        {"missing colon", R"({"a" {}})"},
        {"name not text", R"({a:{}})"},
        {"unterminated list", R"([{"a":1},)"},
        {"unterminated element", R"([{"a":[1,2})"},
        {"unterminated text", R"([{"a":"b}])"},
        {"broken element", R"([{"a":}])"},
        {"broken lone value", "[tru]"},
        {"bad escape", R"([{"a":"\q"}])"},
        {"broken UTF-8", "[{\"a\":\"\xC3\x28\"}]"},
        {"brackets crossed", R"([{"a":[1}]])"},
    };
    for (const auto& [name, text] : texts)
        for (const qint64 piece : {qint64(1), qint64(3), qint64(1) << 20})
            QTest::addRow("%s, %lld bytes a read", name, piece) << text << piece;
}

void TestJsonListReader::readsWhatQtReads()
{
    QFETCH(QByteArray, text);
    QFETCH(qint64, piece);
    QJsonParseError qtError;
    const QJsonDocument whole = QJsonDocument::fromJson(text, &qtError);
    TrickleDevice source(text, piece);
    try {
        const QJsonValue read = walk(source);
        QVERIFY2(qtError.error == QJsonParseError::NoError, qPrintable(qtError.errorString()));
        QCOMPARE(read, withoutLoneValues(whole.isObject() ? QJsonValue(whole.object())
                                                          : QJsonValue(whole.array())));
    } catch (const JSONError& e) {
        QCOMPARE(e.kind(), JSONError::Kind::notJSON);
        QVERIFY2(qtError.error != QJsonParseError::NoError, qPrintable(e.detail()));
    }
}

void TestJsonListReader::aLongListIsNotHeldWhole()
{
    // 40 MiB of elements of 64 KiB: the reader's own buffer stays near one piece and one element.
    const QByteArray element = "{\"content\":\"" + QByteArray(64 * 1024, 'x') + "\"}";
    constexpr int count = 640;
    QByteArray text = "{\"sessions\":[";
    text.reserve(count * (element.size() + 1) + 64);
    for (int i = 0; i < count; ++i)
        text += (i ? "," : "") + element;
    text += "]}";
    QBuffer source(&text);
    QVERIFY(source.open(QIODevice::ReadOnly));
    JsonListReader reader(source);
    reader.enterObject();
    QCOMPARE(reader.nextMember(), std::optional<QString>(QStringLiteral("sessions")));
    reader.enterArray();
    int read = 0;
    while (reader.nextElement()) {
        QCOMPARE(reader.takeContainer().object().value("content").toString().size(), 64 * 1024);
        ++read;
    }
    QCOMPARE(reader.nextMember(), std::nullopt);
    reader.finish();
    QCOMPARE(read, count);
    // The whole text went through, a piece at a time.
    QCOMPARE(source.pos(), text.size());
}

void TestJsonListReader::aTextPastItsLimitIsNotRead()
{
    QByteArray text = R"([{"a":"b"},{"c":"d"}])";
    for (const qint64 limit : {qint64(text.size()), qint64(text.size() - 1), qint64(5)}) {
        QBuffer source(&text);
        QVERIFY(source.open(QIODevice::ReadOnly));
        JsonListReader reader(source, limit);
        try {
            reader.enterArray();
            while (reader.nextElement())
                reader.takeContainer();
            reader.finish();
        } catch (const JSONError&) {
            // What was cut off is no JSON (or is, when only the last bracket went).
        }
        QCOMPARE(reader.passedLimit(), limit < text.size());
        // Never more than one byte past the limit.
        QVERIFY(source.pos() <= limit + 1);
    }
}

QTEST_GUILESS_MAIN(TestJsonListReader)
#include "tst_json_list_reader.moc"
