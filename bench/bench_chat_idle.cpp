// What the open chat window costs while nobody uses it: the window shown and active on a real X
// server with the input focused (its caret blinking), a conversation with a reply in it, and
// nothing else happening for a minute. Prints the process's CPU time as a share of one core,
// the paint events by widget class and the pixels they covered. Runs inside the desktop session:
//   scripts/desktop-session build-release/bench/bench_chat_idle [seconds]
#include "ChatFixture.h"
#include "chat/ChatComposer.h"
#include "chat/ChatWindowShell.h"
#include "chat/ChatWindowView.h"

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QMap>
#include <QPaintEvent>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>

namespace {

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Paint events of every widget, by class, and the area they painted.
class PaintCounter : public QObject {
public:
    QMap<QString, int> byClass;
    qint64 pixels = 0;
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            ++byClass[QString::fromLatin1(watched->metaObject()->className())];
            for (const QRect& r : static_cast<QPaintEvent*>(event)->region())
                pixels += qint64(r.width()) * r.height();
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        fprintf(stderr, "bench_chat_idle runs inside the desktop session (scripts/desktop-session)\n");
        return 1;
    }
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 60;
    ChatFixture f;
    f.store->setCurrentUser(QStringLiteral("bench"));
    f.h.service.setReply("POST", "/api/llm/chat",
                         ChatFixture::reply({QStringLiteral("先说结论：\n```py\nprint(1)\n```\n完毕")}));
    f.controller->show(std::nullopt);
    QWidget* window = f.controller->window();
    window->setWindowOpacity(1);
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        qFatal("The chat window did not become active");
    ChatSession* session = f.controller->session();
    session->send(QStringLiteral("ping"));
    if (!QTest::qWaitFor([&] { return !session->isBusy(); }))
        qFatal("No reply");
    auto* pane = window->findChild<ChatWindowShell*>()->pane();
    QLineEdit* input = pane->composer()->input();
    input->setFocus();
    // With "nofocus": the same window without a blinking caret, for comparison.
    // With "closed": the window closed, for the cost of everything else in this process.
    const bool noFocus = argc > 2 && QByteArray(argv[2]) == "nofocus";
    const bool closed = argc > 2 && QByteArray(argv[2]) == "closed";
    if (noFocus)
        input->clearFocus();
    if (closed)
        f.controller->close();
    runFor(1000);
    if (!noFocus && !closed && !input->hasFocus())
        qFatal("The input has no focus: its caret would not blink");

    PaintCounter counter;
    app.installEventFilter(&counter);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const double start = cpuMs();
    runFor(seconds * 1000);
    const double used = cpuMs() - start;
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const long wakeups = after.ru_nvcsw - before.ru_nvcsw;
    app.removeEventFilter(&counter);
    const double share = used / (seconds * 1000.0) * 100.0;

    printf("bench_chat_idle: the chat window open, active and idle for %d s\n", seconds);
    printf("  CPU %.1f ms = %.3f %% of a core; %ld wake-ups; %d paint events covering %.2f Mpx\n", used,
           share, wakeups, counter.paints, double(counter.pixels) / 1e6);
    for (auto it = counter.byClass.cbegin(); it != counter.byClass.cend(); ++it)
        printf("      %-28s %5d\n", qPrintable(it.key()), it.value());
    printf("RESULT\tchat window idle: CPU share of a core\t%s\t<= 0.1 %%\t-\n",
           qPrintable(QStringLiteral("%1 % over %2 s (%3 paint events, %4 Mpx)")
                          .arg(share, 0, 'f', 3)
                          .arg(seconds)
                          .arg(counter.paints)
                          .arg(double(counter.pixels) / 1e6, 0, 'f', 2)));
    fflush(stdout);
    return 0;
}
