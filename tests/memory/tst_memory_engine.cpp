#include "ReferenceApply.h"
#include "memory/MemoryEngine.h"

#include <QRandomGenerator>
#include <QTest>

using Event = MemoryEngine::ObserveEvent;
using RuleMap = QList<QPair<QString, QString>>;
using RuleTable = QMap<QString, QString>;
Q_DECLARE_METATYPE(RuleMap)

namespace {

MemoryEngine engineWith(const RuleMap& rules)
{
    MemoryEngine engine(2);
    QList<MemoryRule> list;
    for (const auto& [pattern, replacement] : rules)
        list.append(MemoryRule::newLocal(pattern, replacement, 0));
    engine.loadRules(list);
    return engine;
}

QMap<QString, QString> ruleTable(const MemoryEngine& engine)
{
    QMap<QString, QString> out;
    for (const MemoryRule& rule : engine.allRules())
        out.insert(rule.pattern, rule.replacement);
    return out;
}

// One observed edit and the outcome expected of it: {inserted, final, event}.
using Steps = QList<QStringList>;

} // namespace

class TestMemoryEngine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void apply_data();
    void apply();
    void applyMatchesRulesAppliedOneAfterAnother();
    void observe_data();
    void observe();
    void properNounTest_data();
    void properNounTest();
    void revertRemovesRuleAndCountsAfresh();
    void relearnedPatternForgetsOldUndoTarget();
    void snapshotRestoresTables();
    void ruleRecord();
};

void TestMemoryEngine::apply_data()
{
    QTest::addColumn<RuleMap>("rules");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    const RuleMap gpt{{"gpt", "GPT"}};
    QTest::newRow("no rules: spaces untouched") << RuleMap{} << "  two  spaces "
                                                << "  two  spaces ";
    QTest::newRow("rule matching nowhere still collapses spaces") << RuleMap{{"zzz", "y"}} << "  two  spaces "
                                                                  << "two spaces";
    QTest::newRow("chinese pattern inside chinese") << RuleMap{{"张三", "张珊"}} << "我和张三去"
                                                    << "我和张珊去";
    QTest::newRow("chinese pattern touching letters") << RuleMap{{"张三", "张珊"}} << "abc张三def"
                                                      << "abc张珊def";
    QTest::newRow("latin pattern inside a longer word") << gpt << "chatgpt rocks"
                                                        << "chatgpt rocks";
    QTest::newRow("latin pattern next to a digit") << gpt << "gpt4 and 4gpt"
                                                   << "gpt4 and 4gpt";
    QTest::newRow("latin pattern at boundaries") << gpt << "gpt, 用gpt写 (gpt) gpt"
                                                 << "GPT, 用GPT写 (GPT) GPT";
    QTest::newRow("mixed pattern between chinese") << RuleMap{{"微信pay", "微信支付"}} << "用微信pay了"
                                                   << "用微信支付了";
    QTest::newRow("mixed pattern glued to a word") << RuleMap{{"微信pay", "微信支付"}} << "微信payment"
                                                   << "微信payment";
    QTest::newRow("chinese punctuation takes the word path")
        << RuleMap{{"你好！", "您好！"}} << "a你好！ 。你好！。"
        << "a你好！ 。您好！。";
    QTest::newRow("repeated letter inside a run") << RuleMap{{"aa", "b"}} << "aaaa x aa"
                                                  << "aaaa x b";
    QTest::newRow("refused match does not hide the next one") << RuleMap{{"ab", "X"}} << "aab ab"
                                                              << "aab X";
    QTest::newRow("replacement leaving double spaces") << RuleMap{{"um", ""}} << "I um think"
                                                       << "I think";
    QTest::newRow("line breaks and tabs stay") << RuleMap{{"foo", "bar"}} << " a\nfoo\tb "
                                               << "a\nbar\tb";
    QTest::newRow("ideographic space pattern matches anywhere")
        << RuleMap{{"张\u3000三", "张三"}} << "x张\u3000三y"
        << "x张三y";
    QTest::newRow("letter with a combining mark is not the letter") << RuleMap{{"e", "E"}} << "e\u0332 e"
                                                                    << "e\u0332 E";
    QTest::newRow("pattern starting inside a character") << RuleMap{{"\u0332b", "X"}} << "中\u0332b"
                                                         << "中\u0332b";
    QTest::newRow("canonically equivalent spellings match")
        << RuleMap{{"caf\u00e9", "Caf\u00e9"}} << "I like cafe\u0301 a lot"
        << "I like Caf\u00e9 a lot";
    QTest::newRow("crlf is one character") << RuleMap{{"x", "y"}} << "x\r\nx"
                                           << "y\r\ny";
    QTest::newRow("emoji neighbours are boundaries") << gpt << "👍gpt👍"
                                                     << "👍GPT👍";
}

void TestMemoryEngine::apply()
{
    QFETCH(RuleMap, rules);
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(engineWith(rules).apply(input), expected);
}

// The fast path (search first, split only on a hit) must give what a literal scan of every
// rule, in the engine's own order, gives.
void TestMemoryEngine::applyMatchesRulesAppliedOneAfterAnother()
{
    const QStringList atoms{"a",    "b",  "ab", "gpt",     "GPT",    " ",       "  ", "4",  "张", "三",
                            "张三", "，", "\t", "e\u0301", "\u00e9", "x\u0332", "👍",  "\n", "的", "地"};
    QRandomGenerator random(20260101);
    auto pick = [&](int maxAtoms) {
        QString s;
        const int n = 1 + random.bounded(maxAtoms);
        for (int i = 0; i < n; ++i)
            s += atoms.at(random.bounded(atoms.size()));
        return s;
    };
    for (int round = 0; round < 300; ++round) {
        RuleMap rules;
        const int ruleCount = 1 + random.bounded(6);
        for (int i = 0; i < ruleCount; ++i)
            rules.append({pick(3), random.bounded(4) == 0 ? QString() : pick(3)});
        const MemoryEngine engine = engineWith(rules);
        const QString text = pick(30);
        const QString expected = ReferenceApply::apply(engine.allRules(), text);
        const QString actual = engine.apply(text);
        if (actual.normalized(QString::NormalizationForm_C) != expected) {
            QString described;
            for (const auto& rule : engine.allRules())
                described += QStringLiteral("[%1 -> %2] ").arg(rule.pattern, rule.replacement);
            QFAIL(qPrintable(QStringLiteral("rules %1text \"%2\": got \"%3\", expected \"%4\"")
                                 .arg(described, text, actual, expected)));
        }
    }
}

void TestMemoryEngine::observe_data()
{
    QTest::addColumn<int>("threshold");
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<RuleTable>("rules");

    using M = QMap<QString, QString>;
    QTest::newRow("equal texts") << 2 << Steps{{"same text", "same text", "noChange"}} << M{};
    QTest::newRow("empty sides") << 2 << Steps{{"", "abc", "noLearn"}, {"abc", "", "noLearn"}} << M{};
    QTest::newRow("case only, latin and mixed")
        << 1 << Steps{{"hello world", "Hello World", "noLearn"}, {"用openai写", "用OpenAI写", "noLearn"}}
        << M{};
    QTest::newRow("chinese change widened by the character before")
        << 2 << Steps{{"今天见张三了", "今天见张珊了", "pending"}, {"我和张三", "我和张珊", "learned"}}
        << M{{"张三", "张珊"}};
    QTest::newRow("chinese change at the start widened by the character after")
        << 1 << Steps{{"三号楼到了", "山号楼到了", "learned"}} << M{{"三号", "山号"}};
    QTest::newRow("particle swaps refused") << 1
                                            << Steps{{"我慢慢的走", "我慢慢地走", "noLearn"},
                                                     {"跑得快", "跑的快", "noLearn"},
                                                     {"我们在见", "我们再见", "noLearn"},
                                                     {"他的车很快", "她地车很快", "noLearn"}}
                                            << M{};
    QTest::newRow("chinese lengths differing by three")
        << 1 << Steps{{"我用微信付款", "我用支付宝应用付款", "noLearn"}} << M{};
    QTest::newRow("latin term inside a sentence")
        << 2
        << Steps{{"I love open ai tools", "I love OpenAI tools", "pending"},
                 {"we use open ai daily", "we use OpenAI daily", "learned"}}
        << M{{"open ai", "OpenAI"}};
    QTest::newRow("change inside a word widened to the word")
        << 1 << Steps{{"use Kubernets now", "use Kubernetes now", "learned"}}
        << M{{"Kubernets", "Kubernetes"}};
    QTest::newRow("rewrite of most of the text") << 1 << Steps{{"ab cd", "xy zw", "noLearn"}} << M{};
    QTest::newRow("chinese term to latin term")
        << 1 << Steps{{"我用微信", "我用WeChat", "learned"}} << M{{"微信", "WeChat"}};
    QTest::newRow("typing on or deleting a tail is not a correction")
        << 1
        << Steps{{"thanks", "thanks Best regards", "noLearn"},
                 {"Hello world thanks", "Hello world", "noLearn"},
                 {"see you", "Hi, see you", "noLearn"},
                 {"今天天气很好", "今天天气很好，我们去玩吧", "noLearn"}}
        << M{};
    QTest::newRow("typing on before or after the closing punctuation is not a correction")
        << 1
        << Steps{{"Let's meet at noon.", "Let's meet at noon tomorrow.", "noLearn"},
                 {"See you there.", "See you there tomorrow.", "noLearn"},
                 {"See you there.", "See you there. Bye!", "noLearn"},
                 {"Is it open ai?", "Is it open ai, really?!", "noLearn"},
                 {"Send it now please.", "Send it now.", "noLearn"},
                 {"我们明天见。", "我们明天下午见。", "noLearn"},
                 {"我们明天下午见。", "我们明天见。", "noLearn"},
                 {"你来吧。", "你们来吧。", "noLearn"},
                 {"好的", "好的，谢谢。", "noLearn"}}
        << M{};
    QTest::newRow("a term corrected at the end is still learned")
        << 1
        << Steps{{"I use open ai.", "I use OpenAI.", "learned"},
                 {"今天见张三。", "今天见张珊。", "learned"},
                 {"We chat on GPT.", "We chat on Chat GPT.", "learned"}}
        << M{{"open ai", "OpenAI"}, {"张三", "张珊"}, {"GPT", "Chat GPT"}};
    QTest::newRow("deleting a rule's added word at the start undoes it")
        << 1 << Steps{{"use GPT now", "use Chat GPT now", "learned"}, {"Chat GPT", "GPT", "reverted"}} << M{};
    QTest::newRow("deleting a rule's added word before the full stop undoes it")
        << 1
        << Steps{{"use GPT, now", "use GPT Plus, now", "learned"},
                 {"I use GPT Plus.", "I use GPT.", "reverted"}}
        << M{};
    const QString notes = QStringLiteral("Long notes. ").repeated(100);
    const QString end = QStringLiteral(" end");
    QTest::newRow("a change of the longest learned size")
        << 1 << Steps{{notes + QString(200, u'a') + end, notes + QString(200, u'b') + end, "learned"}}
        << M{{QString(200, u'a'), QString(200, u'b')}};
    QTest::newRow("a longer change is given up")
        << 1
        << Steps{{notes + QString(201, u'a') + end, notes + QString(201, u'b') + end, "noLearn"},
                 {QString(30000, u'a'), QString(30000, u'b'), "noLearn"}}
        << M{};
    QTest::newRow("text glued to a word may still be a correction")
        << 1 << Steps{{"try GPT now", "try ChatGPT now", "learned"}} << M{{"GPT", "ChatGPT"}};
    QTest::newRow("one raw change in two places makes two rules")
        << 2 << Steps{{"张三来了", "张珊来了", "pending"}, {"李三走了", "李珊走了", "learned"}}
        << M{{"张三", "张珊"}, {"李三", "李珊"}};
    QTest::newRow("threshold below one counts as one")
        << 0 << Steps{{"I love open ai", "I love OpenAI", "learned"}} << M{{"open ai", "OpenAI"}};
}

void TestMemoryEngine::observe()
{
    QFETCH(int, threshold);
    QFETCH(Steps, steps);
    QFETCH(RuleTable, rules);
    MemoryEngine engine(threshold);
    for (const QStringList& step : steps) {
        const Event event = engine.observe(step.at(0), step.at(1));
        QVERIFY2(MemoryEngine::rawValue(event) == step.at(2),
                 qPrintable(QStringLiteral("\"%1\" -> \"%2\": %3, expected %4")
                                .arg(step.at(0), step.at(1), MemoryEngine::rawValue(event), step.at(2))));
    }
    QCOMPARE(ruleTable(engine), rules);
    // Every rule in force has its reverse entry.
    QCOMPARE(engine.learnedByReplacement().size(), engine.learned().size());
}

void TestMemoryEngine::properNounTest_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("expected");
    QTest::newRow("chinese to latin") << "微信"
                                      << "WeChat" << true;
    QTest::newRow("latin to chinese") << "WeChat"
                                      << "微信" << true;
    QTest::newRow("one letter each among chinese") << "a微信"
                                                   << "b微信" << false;
    QTest::newRow("too short") << "x"
                               << "yz" << false;
    QTest::newRow("case only") << "Ab"
                               << "aB" << false;
    QTest::newRow("one latin letter against chinese") << "微信"
                                                      << "W" << false;
    QTest::newRow("chinese length difference of two") << "张三"
                                                      << "张三丰同学" << false;
    QTest::newRow("chinese length difference of two allowed") << "张三"
                                                              << "张三丰同" << true;
}

void TestMemoryEngine::properNounTest()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, expected);
    QCOMPARE(MemoryEngine::looksLikeProperNounChange(a, b), expected);
}

void TestMemoryEngine::revertRemovesRuleAndCountsAfresh()
{
    MemoryEngine engine(2);
    QCOMPARE(engine.observe("I love open ai", "I love OpenAI"), Event::pending);
    QCOMPARE(engine.observe("I love open ai", "I love OpenAI"), Event::learned);
    QCOMPARE(engine.apply("we use open ai"), QStringLiteral("we use OpenAI"));
    // The same raw back-change inside a longer word is no undo (its widened form is no rule's
    // replacement): it is counted, so a pending count exists for the revert to clear.
    QCOMPARE(engine.observe("two OpenAIs here", "two open ais here"), Event::pending);
    QCOMPARE(engine.snapshot().pending.size(), 1);
    QCOMPARE(engine.snapshot().pending.first().rawA, QStringLiteral("OpenAI"));
    QCOMPARE(engine.snapshot().pending.first().rawB, QStringLiteral("open ai"));
    // The user undoes the rule's output.
    QCOMPARE(engine.observe("we use OpenAI", "we use open ai"), Event::reverted);
    QVERIFY(engine.learned().isEmpty());
    QVERIFY(engine.learnedByReplacement().isEmpty());
    QVERIFY(engine.snapshot().pending.isEmpty());
    QCOMPARE(engine.apply("we use open ai"), QStringLiteral("we use open ai"));
    // Without the rule the same edit is an ordinary correction, counted from zero.
    QCOMPARE(engine.observe("we use OpenAI", "we use open ai"), Event::pending);
    QCOMPARE(engine.snapshot().pending.size(), 1);
    QCOMPARE(engine.snapshot().pending.first().count, 1);
}

void TestMemoryEngine::relearnedPatternForgetsOldUndoTarget()
{
    MemoryEngine engine(1);
    QCOMPARE(engine.observe("ask open ai", "ask OpenAI"), Event::learned);
    QCOMPARE(engine.observe("ask open ai", "ask Open-AI"), Event::learned);
    QCOMPARE(ruleTable(engine), (QMap<QString, QString>{{"open ai", "Open-AI"}}));
    QVERIFY(!engine.learnedByReplacement().contains("OpenAI"));
    // Turning the old replacement back is now a plain correction (learned at threshold 1).
    QCOMPARE(engine.observe("ask OpenAI", "ask open ai"), Event::learned);
    QCOMPARE(engine.rule("OpenAI")->replacement, QStringLiteral("open ai"));
}

void TestMemoryEngine::snapshotRestoresTables()
{
    MemoryEngine engine(3);
    engine.observe("I love open ai", "I love OpenAI");
    engine.observe("今天见张三了", "今天见张珊了");
    engine.putRule(MemoryRule::newLocal("gpt", "GPT", 4));
    MemoryEngine copy(3);
    copy.restore(engine.snapshot());
    QCOMPARE(ruleTable(copy), ruleTable(engine));
    QCOMPARE(copy.learnedByReplacement(), engine.learnedByReplacement());
    auto sorted = [](QList<MemoryEngine::PendingSnapshotEntry> list) {
        std::sort(list.begin(), list.end(), [](const auto& x, const auto& y) { return x.rawA < y.rawA; });
        return list;
    };
    QCOMPARE(sorted(copy.snapshot().pending), sorted(engine.snapshot().pending));
    // A restored count at the threshold is kept as stored and learns at the next sighting.
    MemoryEngine::Snapshot odd;
    odd.pending.append({"三", "珊", 5, {{"张三"}, {"张三", "张珊"}, {"a", "b", "c"}}});
    MemoryEngine restored(2);
    restored.restore(odd);
    QCOMPARE(restored.snapshot().pending.first().expansions, (QList<QStringList>{{"张三", "张珊"}}));
    QCOMPARE(restored.observe("张三好", "张珊好"), Event::learned);
}

void TestMemoryEngine::ruleRecord()
{
    const MemoryRule a = MemoryRule::newLocal("p", "r", 0);
    const MemoryRule b = MemoryRule::newLocal("p", "r", 0);
    QVERIFY(a.id != b.id);
    QCOMPARE(a.id.size(), 42);
    QVERIFY(a.isLocal() && a.isActive());
    QCOMPARE(a.createdAt, a.updatedAt);
    QCOMPARE(a.id.mid(6), a.id.mid(6).toUpper());
    MemoryRule c = a;
    c.id = "local_";
    QVERIFY(c.isLocal());
    c.id = "LOCAL_x";
    QVERIFY(!c.isLocal());
    c.id = "xlocal_";
    QVERIFY(!c.isLocal());
    MemoryRule d = a;
    d.hits = 1;
    QVERIFY(d != a);
    d = a;
    d.updatedAt = a.updatedAt.addMSecs(1);
    QVERIFY(d != a);
    QCOMPARE(qHash(MemoryRule(a)), qHash(a));
    QCOMPARE(MemoryEngine::fromRawValue("learned"), Event::learned);
    QVERIFY(!MemoryEngine::fromRawValue("Learned"));
}

QTEST_GUILESS_MAIN(TestMemoryEngine)
#include "tst_memory_engine.moc"
