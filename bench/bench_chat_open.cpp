// Opening the chat window over a long conversation history, as the chat shortcut opens it: the
// conversation file is written first and read at binding, as at start-up, and the window is then
// opened and closed again and again. A timer that ticks every millisecond on the window's thread
// gives the longest pause of its event loop from the opening call until the window has faded in.
// Also measured: the pause when the list comes in while the window is already open (bound just
// before the opening, so the file is still being read), the parts of an opening the window's own
// code spends (the store's sorted list, the sidebar's reload), and the resident memory.
// Runs inside the desktop session (bench/run does that).
// Arguments: how many conversations (1200), how many openings (15).
#include "ChatFixture.h"
#include "ProcessMeasures.h"
#include "chat/ChatSessionsSidebar.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

// Conversations of 5 to 10 KB each, titled as users' are (Chinese, English, mixed, the default
// title of one never used), changed over the last months, the newest last. Each holds two
// questions and their replies: prose in Chinese and English with one code block.
QList<StoredChatSession> history(ChatFixture& f, int count)
{
    const QStringList titles{QStringLiteral("上周的周报改写"), QStringLiteral("Explain this stack trace"),
                             QStringLiteral("这段英文是什么意思 a very long title that does not fit"),
                             QStringLiteral("新对话"), QStringLiteral("给我一个 Python 快速排序实现")};
    const QString prose =
        QStringLiteral("平均复杂度是 O(n log n)，最坏情况是 O(n²)。The pivot decides how evenly "
                       "the list is split, so a random pivot avoids the worst case. ");
    const QString code =
        QStringLiteral("\n```python\ndef quick_sort(xs):\n    if len(xs) <= 1:\n        return xs\n"
                       "    pivot = xs[0]\n    return quick_sort([x for x in xs[1:] if x < pivot]) + "
                       "[pivot] + quick_sort([x for x in xs[1:] if x >= pivot])\n```\n");
    const int proseBytes = int(prose.toUtf8().size());
    QList<StoredChatSession> sessions;
    sessions.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Two replies of 2.5 to 5 KB: 5 to 10 KB in all.
        const int replyBytes = (5 * 1024 + int((i * 2654435761u) % (5 * 1024))) / 2;
        const int paragraphs = std::max(2, replyBytes / proseBytes);
        const QString reply =
            prose.repeated(paragraphs / 2) + code + prose.repeated(paragraphs - paragraphs / 2);
        QList<StoredChatMessage> messages;
        for (int m = 0; m < 2; ++m) {
            messages << f.message(QStringLiteral("user"), QStringLiteral("question %1.%2").arg(i).arg(m));
            messages << f.message(QStringLiteral("assistant"), reply);
        }
        sessions << f.record(titles.at(i % titles.size()) + QStringLiteral(" %1").arg(i), (count - i) * 97,
                             messages);
    }
    return sessions;
}

// Opens the window inside the event loop, with the pause watch running, until it has faded in;
// then closes it and waits until it has faded out. Returns the longest pause; `callMs` gets how
// long the opening call itself took.
double openOnce(ChatFixture& f, ProcessMeasures::PauseWatch& watch, double* callMs = nullptr)
{
    watch.start();
    QTimer::singleShot(0, [&] {
        QElapsedTimer call;
        call.start();
        f.controller->show(std::nullopt);
        if (callMs)
            *callMs = double(call.nsecsElapsed()) / 1e6;
    });
    const bool shown = QTest::qWaitFor(
        [&] {
            QWidget* window = f.controller->window();
            return window && window->isVisible() && window->windowOpacity() >= 1.0;
        },
        20000);
    // A few frames more: what the opening put off runs now.
    QTest::qWait(100);
    const double longest = watch.stop();
    if (!shown)
        qFatal("The chat window did not open");
    QPointer<QWidget> window = f.controller->window();
    f.controller->close();
    if (!QTest::qWaitFor([&] { return window.isNull(); }, 20000))
        qFatal("The chat window did not close");
    return longest;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 1200;
    const int openings = argc > 2 ? std::max(1, atoi(argv[2])) : 15;
    const qint64 pid = QCoreApplication::applicationPid();

    ChatFixture f;
    const QList<StoredChatSession> stored = history(f, count);
    const QByteArray file = ChatSessionsStore::encodeFile(stored);
    if (!f.writeFile(QStringLiteral("u1"), file))
        qFatal("Cannot write the conversation file");
    const double fileMiB = double(file.size()) / (1024 * 1024);
    if (!f.bind(QStringLiteral("u1")) || f.store->allSessions().size() != stored.size())
        qFatal("The conversation file was not read");

    ProcessMeasures::PauseWatch watch;
    // One opening before the measured ones: fonts, symbols and the like are loaded once a process.
    openOnce(f, watch);
    const double rssBefore = ProcessMeasures::rssMiB(pid);
    std::vector<double> pauses, callMs;
    for (int i = 0; i < openings; ++i) {
        double call = 0;
        pauses.push_back(openOnce(f, watch, &call));
        callMs.push_back(call);
    }

    // The window open, its parts measured on their own.
    f.controller->show(std::nullopt);
    if (!QTest::qWaitFor([&] { return f.controller->window() && f.controller->window()->isVisible(); }))
        qFatal("The chat window did not open");
    QTest::qWait(300);
    const double rssOpen = ProcessMeasures::rssMiB(pid);
    ChatSessionsSidebar* sidebar = f.sidebar();
    const qsizetype rowsBuilt = sidebar->rows().size();
    std::vector<double> sortedMs, reloadMs, reloadCpuMs;
    for (int i = 0; i < openings; ++i) {
        QElapsedTimer timer;
        timer.start();
        const auto all = f.store->allSessions();
        sortedMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        const double cpu = ProcessMeasures::threadCpuMs();
        timer.restart();
        sidebar->reload();
        reloadMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        reloadCpuMs.push_back(ProcessMeasures::threadCpuMs() - cpu);
        QCoreApplication::processEvents();
    }
    QPointer<QWidget> open = f.controller->window();
    f.controller->close();
    if (!QTest::qWaitFor([&] { return open.isNull(); }))
        qFatal("The chat window did not close");

    // The list coming in while the window is open: bound again just before the opening, so the
    // window opens on a new conversation and the file's conversations arrive afterwards.
    std::vector<double> arrivalPauses;
    for (int i = 0; i < std::min(openings, 5); ++i) {
        // The previous round's changes reach the file now, not inside the measured time.
        f.store->flush();
        watch.start();
        f.store->setCurrentUser(QStringLiteral("u1"));
        f.controller->show(std::nullopt);
        const bool listed = QTest::qWaitFor(
            [&] {
                ChatSessionsSidebar* s = f.sidebar();
                return !f.store->isLoading() && s && s->sessions().size() >= stored.size();
            },
            60000);
        QTest::qWait(100);
        arrivalPauses.push_back(watch.stop());
        if (!listed)
            qFatal("The list did not come in");
        QPointer<QWidget> window = f.controller->window();
        f.controller->close();
        if (!QTest::qWaitFor([&] { return window.isNull(); }))
            qFatal("The chat window did not close");
    }

    const auto maxOf = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
    const auto summary = [&](const std::vector<double>& v, int decimals) {
        const auto s = ProcessMeasures::summarize(v);
        return QStringLiteral("median %1 ms, max %2 ms, N=%3")
            .arg(s.median, 0, 'f', decimals)
            .arg(maxOf(v), 0, 'f', decimals)
            .arg(s.count);
    };
    const QString what =
        QStringLiteral("chat window over %1 conversations (%2 MiB)").arg(count).arg(fileMiB, 0, 'f', 1);
    printf("bench_chat_open: %d conversations, a file of %.1f MiB, %d openings\n", count, fileMiB, openings);
    printf("  the opening call      %s\n", qPrintable(summary(callMs, 1)));
    printf("  store's sorted list   %s\n", qPrintable(summary(sortedMs, 2)));
    printf("  sidebar's reload      %s (thread CPU median %.2f ms)\n", qPrintable(summary(reloadMs, 2)),
           ProcessMeasures::summarize(reloadCpuMs).median);
    printf("  rows built            %lld\n", qlonglong(rowsBuilt));
    printf("  RSS                   %.1f MiB closed, %.1f MiB open\n", rssBefore, rssOpen);
    ProcessMeasures::printResult(what +
                                     QStringLiteral(": longest pause of the window's thread while it opens"),
                                 summary(pauses, 1), QStringLiteral("<= 50 ms"), QStringLiteral("-"));
    ProcessMeasures::printResult(what + QStringLiteral(": longest pause when the list comes in while open"),
                                 summary(arrivalPauses, 1), QStringLiteral("<= 50 ms"), QStringLiteral("-"));
    ProcessMeasures::printResult(what + QStringLiteral(": the sidebar's reload"), summary(reloadMs, 2),
                                 QStringLiteral("-"), QStringLiteral("-"));
    ProcessMeasures::printResult(
        what + QStringLiteral(": RSS with the window open"),
        QStringLiteral("%1 MiB (%2 MiB closed)").arg(rssOpen, 0, 'f', 1).arg(rssBefore, 0, 'f', 1),
        QStringLiteral("-"), QStringLiteral("-"));
    return 0;
}
