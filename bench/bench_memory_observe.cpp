// Time per MemoryEngine::observe on edits of 2,000 and 30,000 characters: one Latin term
// corrected inside a long text, a Chinese correction and a rewrite of every word (the case whose
// edit distance used to grow with the square of the length; it is now given up early).
#include "memory/MemoryEngine.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <chrono>
#include <cstdio>

namespace {

QString filler(QRandomGenerator& random, int length, bool chinese)
{
    static const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
    QString s;
    while (s.size() < length) {
        if (chinese) {
            s += QChar(char16_t(0x4E00 + random.bounded(0x600)));
        } else {
            const int n = 2 + random.bounded(7);
            for (int i = 0; i < n; ++i)
                s += letters.at(random.bounded(letters.size()));
            s += QLatin1Char(' ');
        }
    }
    return s.left(length);
}

void run(const char* name, const QString& before, const QString& after)
{
    const int calls = before.size() > 10000 ? 20 : 200;
    MemoryEngine::ObserveEvent event{};
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) {
        MemoryEngine engine(1000); // never learns, so every call does the same work
        event = engine.observe(before, after);
    }
    const auto elapsed = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start);
    std::printf("%-34s %6lld chars %10.1f us per call  (%s)\n", name, static_cast<long long>(before.size()),
                elapsed.count() / calls, qPrintable(MemoryEngine::rawValue(event)));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QRandomGenerator random(7);
    for (const int length : {2000, 30000}) {
        const int half = length / 2;
        const QString head = filler(random, half - 10, false);
        const QString tail = filler(random, length - half - 4, false);
        run("latin term corrected in the middle", head + " open ai " + tail, head + " OpenAI " + tail);

        const QString chineseHead = filler(random, half - 5, true);
        const QString chineseTail = filler(random, length - half + 1, true);
        run("chinese term corrected", chineseHead + "张三" + chineseTail, chineseHead + "张珊" + chineseTail);

        // Every word changed.
        QString rewritten = head + " open ai " + tail;
        const QString original = rewritten;
        for (qsizetype i = 0; i < rewritten.size(); ++i) {
            if (rewritten.at(i).isLetter())
                rewritten[i] = QChar(u'a' + (rewritten.at(i).unicode() - u'a' + 1) % 26);
        }
        run("whole text rewritten", original, rewritten);
    }
    std::printf("goal: every row well under 16 ms (one frame), so no edit stalls the program\n");
    return 0;
}
