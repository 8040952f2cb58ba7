// Reading a large conversation file at binding: how long the window's thread is held (the call
// that binds, and the longest pause of its event loop until the file is in), how long until the
// conversations are listed, and the decoding alone, on the store's queue. Thread CPU time is
// printed beside the wall time of the decoding, so a busy machine shows as the difference.
// Arguments: the file's size in MiB (20), how many readings (7).
#include "../tests/chat/ChatFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double maxOf(const std::vector<double>& v)
{
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int mib = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    const int readings = argc > 2 ? std::max(1, atoi(argv[2])) : 7;

    ChatFixture f;
    const QList<StoredChatSession> stored = f.heavyHistory(60, qint64(mib) * 1024 * 1024);
    const QByteArray bytes = ChatSessionsStore::encodeFile(stored);
    if (!f.writeFile(QStringLiteral("u1"), bytes)) {
        fprintf(stderr, "cannot write the conversation file\n");
        return 1;
    }
    const double fileMiB = double(bytes.size()) / (1024 * 1024);

    std::vector<double> bindMs, longestPauseMs, listedMs, decodeWallMs, decodeCpuMs;
    for (int i = 0; i < readings; ++i) {
        // The decoding alone, as the store's queue runs it.
        QElapsedTimer wall;
        double cpu = threadCpuMs();
        wall.start();
        const auto decoded = ChatSessionsStore::decodeFile(bytes);
        decodeWallMs.push_back(double(wall.nsecsElapsed()) / 1e6);
        decodeCpuMs.push_back(threadCpuMs() - cpu);
        if (decoded.size() != stored.size()) {
            fprintf(stderr, "decoded %lld conversations of %lld\n", qlonglong(decoded.size()),
                    qlonglong(stored.size()));
            return 1;
        }

        // The binding, with a timer that ticks every millisecond on the window's thread.
        f.bind(std::nullopt);
        QElapsedTimer sinceTick;
        double longest = 0;
        QTimer ticker;
        ticker.setInterval(1);
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longest = std::max(longest, double(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.restart();
        });
        ticker.start();
        QElapsedTimer total;
        total.start();
        sinceTick.start();
        f.store->setCurrentUser(QStringLiteral("u1"));
        bindMs.push_back(double(total.nsecsElapsed()) / 1e6);
        if (!QTest::qWaitFor([&] { return !f.store->isLoading(); }, 120000) ||
            f.store->allSessions().size() != stored.size()) {
            fprintf(stderr, "the file was not listed\n");
            return 1;
        }
        listedMs.push_back(double(total.nsecsElapsed()) / 1e6);
        ticker.stop();
        longestPauseMs.push_back(longest);
    }

    const auto line = [](const QString& measure, const QString& figure, const char* goal) {
        printf("RESULT\t%s\t%s\t%s\t-\n", qPrintable(measure), qPrintable(figure), goal);
    };
    const QString what = QStringLiteral("conversation file of %1 MiB").arg(fileMiB, 0, 'f', 1);
    line(what + QStringLiteral(": binding call on the window's thread"),
         QStringLiteral("median %1 ms, max %2 ms, N=%3")
             .arg(median(bindMs), 0, 'f', 2)
             .arg(maxOf(bindMs), 0, 'f', 2)
             .arg(readings),
         "<= 16 ms");
    line(what + QStringLiteral(": longest pause of the window's event loop while it is read"),
         QStringLiteral("median %1 ms, max %2 ms, N=%3")
             .arg(median(longestPauseMs), 0, 'f', 1)
             .arg(maxOf(longestPauseMs), 0, 'f', 1)
             .arg(readings),
         "<= 50 ms");
    line(what + QStringLiteral(": binding until listed"),
         QStringLiteral("median %1 ms, N=%2").arg(median(listedMs), 0, 'f', 0).arg(readings), "-");
    line(what + QStringLiteral(": decoding, as the queue runs it (wall / thread CPU)"),
         QStringLiteral("median %1 ms / %2 ms, N=%3")
             .arg(median(decodeWallMs), 0, 'f', 0)
             .arg(median(decodeCpuMs), 0, 'f', 0)
             .arg(readings),
         "-");
    return 0;
}
