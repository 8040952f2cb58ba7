// Time per MemoryEngine::apply on a 200-character text with 10, 1,000 and 10,000 rules, each call
// timed on its own so the spread shows (median, 90th and 99th percentile, slowest), and a check
// that the result equals applying the rules one after another by a literal scan.
#include "ReferenceApply.h"
#include "memory/MemoryEngine.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// The length is uniform over the closed range: bounded(max - min + 1) gives 0..max-min, so (3, 8)
// yields 3 to 8 letters.
QString randomWord(QRandomGenerator& random, int minLength, int maxLength)
{
    static const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
    QString word;
    const int n = minLength + random.bounded(maxLength - minLength + 1);
    for (int i = 0; i < n; ++i)
        word += letters.at(random.bounded(letters.size()));
    return word;
}

QString randomChinese(QRandomGenerator& random, int length)
{
    QString s;
    // Code points from U+4E00 up to U+55FF, the first 0x600 of the CJK Unified Ideographs block.
    for (int i = 0; i < length; ++i)
        s += QChar(char16_t(0x4E00 + random.bounded(0x600)));
    return s;
}

// A mix of Latin terms, Chinese terms and Chinese-Latin terms, as learned vocabularies hold.
QList<MemoryRule> makeRules(int count, QRandomGenerator& random)
{
    QList<MemoryRule> rules;
    for (int i = 0; i < count; ++i) {
        QString pattern;
        // Kinds cycle by index, so 10 rules give 4 Latin pairs, 3 Chinese terms and 3 mixed ones.
        switch (i % 3) {
        case 0:
            pattern = randomWord(random, 3, 8) + QLatin1Char(' ') + randomWord(random, 2, 6);
            break;
        case 1:
            pattern = randomChinese(random, 2 + random.bounded(2));
            break;
        default:
            pattern = randomChinese(random, 2) + randomWord(random, 2, 5);
        }
        // The appended X keeps each replacement different from its pattern even where toUpper
        // changes nothing, as with Chinese.
        rules.append(MemoryRule::newLocal(pattern, pattern.toUpper() + QStringLiteral("X"), 0));
    }
    return rules;
}

// 200 characters of Latin and Chinese text holding some of the patterns.
QString makeText(const QList<MemoryRule>& rules, QRandomGenerator& random)
{
    QString text;
    int i = 0;
    while (text.size() < 200) {
        // i is incremented before the parity test. Pieces therefore run pattern, Chinese, word,
        // Chinese, then repeat. The last piece is cut by left(200).
        if (i++ % 4 == 0 && !rules.isEmpty())
            text += rules.at(random.bounded(rules.size())).pattern;
        else if (i % 2)
            text += randomWord(random, 2, 7);
        else
            text += randomChinese(random, 3);
        text += QLatin1Char(' ');
    }
    return text.left(200);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A fixed seed gives the same rules and texts every run. The generator is shared, so each
    // count's data also depends on the counts before it.
    QRandomGenerator random(42);
    int status = 0;
    std::printf("%-7s %7s %9s %9s %9s %9s %9s  %s\n", "rules", "calls", "mean us", "median", "p90", "p99",
                "max", "same as one after another");
    for (const int count : {10, 1000, 10000}) {
        MemoryEngine engine(2);
        engine.loadRules(makeRules(count, random));
        const QString text = makeText(engine.allRules(), random);
        const QString expected = ReferenceApply::apply(engine.allRules(), text);
        const QString actual = engine.apply(text);
        // Only the engine's output is brought to NFC before the comparison. Any count that differs
        // makes main return 1.
        const bool same = actual.normalized(QString::NormalizationForm_C) == expected;
        status |= same ? 0 : 1;
        // 200 calls for 10,000 rules, 2,000 for the smaller sets.
        const int calls = count >= 10000 ? 200 : 2000;
        std::vector<double> us;
        us.reserve(calls);
        // The summed result sizes are printed through the "!" test, so each call's result is used.
        qsizetype sink = 0;
        for (int i = 0; i < calls; ++i) {
            const auto start = std::chrono::steady_clock::now();
            sink += engine.apply(text).size();
            us.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
        double total = 0;
        for (double u : us)
            total += u;
        std::sort(us.begin(), us.end());
        // Takes the sorted sample at floor(q × n), clamped to the last one: with 200 calls, q =
        // 0.99 gives index 198 and q = 0.5 gives 100.
        auto at = [&us](double q) { return us[std::min(us.size() - 1, size_t(q * double(us.size())))]; };
        std::printf("%-7d %7d %9.1f %9.1f %9.1f %9.1f %9.1f  %s%s\n", count, calls, total / calls, at(0.5),
                    at(0.9), at(0.99), us.back(), same ? "yes" : "NO", sink < 0 ? "!" : "");
    }
    std::printf("goal: under 1000 us per call with 1,000 rules (median and p90)\n");
    return status;
}
