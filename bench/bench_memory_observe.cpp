// Time per MemoryEngine::observe on a 2,000-character edit: one Latin term corrected inside a
// long text, a long rewrite (whole-text distance) and a Chinese correction.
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
    const int calls = 200;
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
    const QString head = filler(random, 990, false);
    const QString tail = filler(random, 996, false);
    run("latin term corrected in the middle", head + " open ai " + tail, head + " OpenAI " + tail);

    const QString chineseHead = filler(random, 995, true);
    const QString chineseTail = filler(random, 1001, true);
    run("chinese term corrected", chineseHead + "张三" + chineseTail, chineseHead + "张珊" + chineseTail);

    // Every word changed: the word path measures the distance of the whole texts.
    QString rewritten = head + " open ai " + tail;
    QString original = rewritten;
    for (qsizetype i = 0; i < rewritten.size(); ++i) {
        if (rewritten.at(i).isLetter())
            rewritten[i] = QChar(u'a' + (rewritten.at(i).unicode() - u'a' + 1) % 26);
    }
    run("whole text rewritten", original, rewritten);
    return 0;
}
