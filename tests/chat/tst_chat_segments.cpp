#include "chat/ChatReplySegmenter.h"

#include <QTest>
#include <QTextBoundaryFinder>

using Segment = ChatMessageSegment;
using Kind = ChatMessageSegment::Kind;
Q_DECLARE_METATYPE(QList<ChatMessageSegment>)

namespace {
Segment plain(const QString& text)
{
    return {Kind::plain(), text};
}
Segment code(const QString& text, std::optional<QString> language = std::nullopt)
{
    return {Kind::codeBlock(std::move(language)), text};
}
// The segments of a whole reply, as the view splits one that arrives at once.
QList<Segment> segmentsOf(const QString& text)
{
    ChatReplySegmenter segmenter;
    segmenter.update(text);
    return segmenter.segments(text);
}
QString describe(const QList<Segment>& segments)
{
    QStringList parts;
    for (const auto& s : segments) {
        QString content = s.content;
        content.replace(QLatin1Char('\n'), QLatin1String("\\n"))
            .replace(QLatin1Char('\r'), QLatin1String("\\r"));
        parts << (s.kind.isCodeBlock()
                      ? QStringLiteral("code[%1]").arg(s.kind.language.value_or(QStringLiteral("-")))
                      : QStringLiteral("plain")) +
                     QStringLiteral("(") + content + QStringLiteral(")");
    }
    return parts.join(QStringLiteral(", "));
}
const QString F = QStringLiteral("```");
} // namespace

// The reply is split into plain runs and fenced code blocks, by user-perceived characters, also
// while it is cut off anywhere by streaming.
class TestChatSegments : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void wholeReply_data();
    void wholeReply();
    void everyPrefixOfALongReplySplits();
    void streamedInAnyPiecesGivesTheWholeSplit_data();
    void streamedInAnyPiecesGivesTheWholeSplit();
    void anotherTextStartsOver();
};

void TestChatSegments::wholeReply_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<ChatMessageSegment>>("expected");
    using L = QList<Segment>;

    QTest::newRow("empty") << QString() << L{};
    QTest::newRow("a lone line feed") << "\n" << L{plain("\n")};
    QTest::newRow("text, block, text") << "Hi\n" + F + "py\nprint(1)\n" + F + "\nBye"
                                       << L{plain("Hi\n"), code("print(1)", "py"), plain("Bye")};
    QTest::newRow("bare fence") << F + "\nx = 1\n" + F << L{code("x = 1")};
    QTest::newRow("info with a space") << F + "py foo\nline\n" + F << L{code("py foo\nline")};
    QTest::newRow("info with a tab") << F + "py\tfoo\nline\n" + F << L{code("py\tfoo\nline")};
    QTest::newRow("info trimmed") << F + " \tpy \u3000\nx\n" + F << L{code("x", "py")};
    // Cut off while streaming.
    QTest::newRow("open, part of a line") << F + "py\npri" << L{code("pri", "py")};
    QTest::newRow("open, fence line ended") << F + "py\n" << L{code("", "py")};
    QTest::newRow("open, fence line not ended") << F + "py" << L{code("", "py")};
    QTest::newRow("three backticks alone") << F << L{code("")};
    QTest::newRow("two backticks") << "``" << L{plain("``")};
    QTest::newRow("closing fence half there") << F + "py\nx\n``" << L{code("x\n``", "py")};
    QTest::newRow("open keeps its last line feed") << F + "py\nx\n" << L{code("x\n", "py")};
    QTest::newRow("closed drops it") << F + "py\nx\n" + F << L{code("x", "py")};
    // Backticks that do not start a line are text.
    QTest::newRow("inside a sentence") << "use " + F + "py here" << L{plain("use " + F + "py here")};
    QTest::newRow("indented fence") << "  " + F + "py\nx\n  " + F << L{plain("  " + F + "py\nx\n  " + F)};
    QTest::newRow("blocks one line feed apart")
        << F + "a\n1\n" + F + "\n" + F + "b\n2\n" + F << L{code("1", "a"), code("2", "b")};
    QTest::newRow("blocks with a blank line between")
        << F + "a\n1\n" + F + "\n\n" + F + "b\n2\n" + F << L{code("1", "a"), plain("\n"), code("2", "b")};
    QTest::newRow("four backticks close")
        << F + "py\nx\n````\nafter" << L{code("x", "py"), plain("`\nafter")};
    QTest::newRow("word after the closing fence")
        << F + "py\nx\n" + F + "end\nmore" << L{code("x", "py"), plain("end\nmore")};
    QTest::newRow("four backticks open") << "````js\nx\n" + F << L{code("x", "`js")};
    QTest::newRow("empty block") << F + "py\n" + F << L{code("", "py")};
    QTest::newRow("closing fence at the very end") << "a\n" + F + "\nb\n" + F << L{plain("a\n"), code("b")};
    // A carriage return and a line feed are one character, and not a line feed.
    QTest::newRow("CRLF: no line start") << "a\r\n" + F + "py\r\nx" << L{plain("a\r\n" + F + "py\r\nx")};
    QTest::newRow("CRLF: info runs to a bare line feed") << F + "py\r\nx\ny\n" + F << L{code("y", "py\r\nx")};
    // A backtick followed by a combining mark is one character, and not a backtick.
    QTest::newRow("backtick with a combining mark") << "`\u0301``py\nx" << L{plain("`\u0301``py\nx")};
    QTest::newRow("Chinese around a block")
        << "先说结论：\n" + F + "py\nprint(1)\n" + F + "\n完毕"
        << L{plain("先说结论：\n"), code("print(1)", "py"), plain("完毕")};
}

void TestChatSegments::wholeReply()
{
    QFETCH(QString, text);
    QFETCH(QList<ChatMessageSegment>, expected);
    const auto actual = segmentsOf(text);
    QVERIFY2(actual == expected,
             qPrintable(describe(actual) + QStringLiteral("  expected  ") + describe(expected)));
}

void TestChatSegments::everyPrefixOfALongReplySplits()
{
    // A reply as it streams in, character by character: every cut splits, the segments put
    // together hold nothing that is not in the text, and once the closing fences are in, the
    // split is the full one.
    const QString reply = "Here is 👍🏽 the code:\n" + F + "cpp\nint main() {\r\n  return 0; // ``\n}\n" +
                          F + "\nAnd some more `inline` text\n\n" + F + "\n" + F + "\nTail é";
    const QStringList characters = [&] {
        QStringList out;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, reply);
        qsizetype start = 0;
        while (finder.toNextBoundary() != -1) {
            out << reply.mid(start, finder.position() - start);
            start = finder.position();
        }
        return out;
    }();
    QString prefix;
    for (const QString& c : characters) {
        prefix += c;
        const auto segments = segmentsOf(prefix);
        QVERIFY(!segments.isEmpty());
        qsizetype covered = 0;
        for (const auto& s : segments) {
            // Fences and the line feeds they take are the only characters left out.
            QVERIFY2(s.kind.isCodeBlock() || !s.content.isEmpty(), qPrintable(prefix));
            const qsizetype at = prefix.indexOf(s.content, covered);
            QVERIFY2(at >= 0, qPrintable(prefix + QStringLiteral(" / ") + describe(segments)));
            covered = at + s.content.size();
        }
    }
    QCOMPARE(segmentsOf(reply),
             (QList<Segment>{plain("Here is 👍🏽 the code:\n"),
                             code("int main() {\r\n  return 0; // ``\n}", "cpp"),
                             plain("And some more `inline` text\n\n"), code(""), plain("Tail é")}));
}

void TestChatSegments::streamedInAnyPiecesGivesTheWholeSplit_data()
{
    wholeReply_data();
    using L = QList<Segment>;
    // Characters whose clusters grow with what follows them: a pair of regional indicators, an
    // emoji joined by a zero-width joiner, a skin tone, a carriage return before its line feed, a
    // backtick before a combining mark.
    QTest::newRow("clusters that grow")
        << "🇫🇷🇩🇪 flag\r\n" + F + "js\r\nlet a = '👩‍💻👍🏽';\n``\u0301`\n" + F + "\n\n" + F +
               "  py  \u3000\ne\u0301\n" + F + "x\n" + F + "a b\nrest"
        << L{plain("🇫🇷🇩🇪 flag\r\n" + F + "js\r\nlet a = '👩‍💻👍🏽';\n``\u0301`\n"), code(""),
             plain("  py  \u3000\ne\u0301\n"), code("", "x"), plain("a b\nrest")};
    QTest::newRow("half a surrogate pair at a cut")
        << "a😀\n" + F + "😀 😀\n😀\n" + F << L{plain("a😀\n"), code("😀 😀\n😀")};
}

void TestChatSegments::streamedInAnyPiecesGivesTheWholeSplit()
{
    // The view splits a streaming reply piece by piece, working only on what each piece added;
    // whatever the cuts, every step gives what splitting the whole text so far gives, and the
    // last one the reply's segments.
    QFETCH(QString, text);
    QFETCH(QList<ChatMessageSegment>, expected);
    auto check = [](ChatReplySegmenter& s, const QString& sofar) {
        const qsizetype before = s.spans().size();
        const auto earlier = s.spans();
        const qsizetype firstChanged = s.update(sofar);
        // What it reports as unchanged is unchanged.
        for (qsizetype i = 0; i < qMin(firstChanged, before); ++i)
            if (!(s.spans().at(i) == earlier.at(i)))
                return false;
        return s.segments(sofar) == segmentsOf(sofar);
    };
    // One code unit at a time.
    ChatReplySegmenter byUnit;
    for (qsizetype k = 0; k <= text.size(); ++k)
        QVERIFY2(check(byUnit, text.left(k)), qPrintable(describe(byUnit.segments(text.left(k))) +
                                                         QStringLiteral("  at ") + QString::number(k)));
    QVERIFY2(
        byUnit.segments(text) == expected,
        qPrintable(describe(byUnit.segments(text)) + QStringLiteral("  expected  ") + describe(expected)));
    // Two pieces, cut anywhere, and three pieces, cut at every pair of places.
    for (qsizetype k = 0; k <= text.size(); ++k) {
        ChatReplySegmenter two;
        QVERIFY(check(two, text.left(k)));
        QVERIFY2(check(two, text),
                 qPrintable(describe(two.segments(text)) + QStringLiteral("  cut at ") + QString::number(k)));
        for (qsizetype j = k; j <= text.size(); j += 3) {
            ChatReplySegmenter three;
            QVERIFY(check(three, text.left(k)) && check(three, text.left(j)) && check(three, text));
        }
    }
}

void TestChatSegments::anotherTextStartsOver()
{
    ChatReplySegmenter s;
    s.update("a\n" + F + "py\nx");
    QCOMPARE(s.update(QStringLiteral("b")), 0);
    QCOMPARE(s.segments(QStringLiteral("b")), QList<Segment>{plain("b")});
    s.update("b\n" + F + "py\nx");
    const QString other = "c\n" + F + "py\ny and more";
    QCOMPARE(s.update(other), 0);
    QCOMPARE(s.segments(other), (QList<Segment>{plain("c\n"), code("y and more", "py")}));
}

QTEST_APPLESS_MAIN(TestChatSegments)
#include "tst_chat_segments.moc"
