// How long the program takes to put its first window on screen, what that costs in CPU, and its
// resident memory once started, signed out (the sign-in window) and signed in (the main window
// standing in for the tray), side by side with a bare Qt Widgets window (bare_qt_window) started
// the same way: from the start of the process to the first Expose of one of its windows, seen by
// another X client. The two programs take turns, so a busy machine slows both alike.
// Runs inside the desktop session (bench/run does that). Argument: starts of each (15).
#include "FirstWindowWatch.h"
#include "ProcessMeasures.h"
#include "TalvoriSession.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <cstdio>
#include <optional>

using namespace ProcessMeasures;

namespace {

// Memory is read this long after the first window: the start's deferred work is done by then.
constexpr int settleMs = 4000;

struct Start {
    double windowMs = 0;
    double cpuMs = 0;
    double rssMiB = 0;
    int librariesAtWindow = 0;
    int libraries = 0;
};

struct Samples {
    std::vector<double> windowMs, cpuMs, rssMiB, librariesAtWindow, libraries;
    void add(const Start& start)
    {
        windowMs.push_back(start.windowMs);
        cpuMs.push_back(start.cpuMs);
        rssMiB.push_back(start.rssMiB);
        librariesAtWindow.push_back(start.librariesAtWindow);
        libraries.push_back(start.libraries);
    }
};

// Times one start of a program begun by `begin` (which returns its process id), then ends it.
template <typename Begin, typename End>
std::optional<Start> timeStart(FirstWindowWatch& watch, Begin begin, End end)
{
    watch.reset();
    QElapsedTimer clock;
    clock.start();
    const qint64 pid = begin();
    Start start;
    const bool shown = pid > 0 && watch.waitForExpose(pid, 30000);
    if (shown) {
        start.windowMs = double(clock.nsecsElapsed()) / 1e6;
        start.cpuMs = double(threadsRunNs(pid)) / 1e6;
        // What the dynamic linker had mapped by the first window, and later what the deferred work
        // added.
        start.librariesAtWindow = sharedLibraries(pid);
        QTest::qWait(settleMs);
        start.rssMiB = rssMiB(pid);
        start.libraries = sharedLibraries(pid);
    }
    const bool ended = end();
    if (!shown || !ended)
        return std::nullopt;
    return start;
}

void report(const char* state, const Samples& bare, const Samples& real)
{
    const Summary bareWindow = summarize(bare.windowMs), realWindow = summarize(real.windowMs);
    const Summary bareCpu = summarize(bare.cpuMs), realCpu = summarize(real.cpuMs);
    const Summary bareRss = summarize(bare.rssMiB), realRss = summarize(real.rssMiB);
    printf("  %s\n", state);
    printf("    first window   program %s   bare Qt %s\n", qPrintable(figure(realWindow, "ms", 1)),
           qPrintable(figure(bareWindow, "ms", 1)));
    printf("    CPU until then program %s   bare Qt %s\n", qPrintable(figure(realCpu, "ms", 1)),
           qPrintable(figure(bareCpu, "ms", 1)));
    printf("    RSS after %d s  program %s   bare Qt %s\n", settleMs / 1000,
           qPrintable(figure(realRss, "MiB", 1)), qPrintable(figure(bareRss, "MiB", 1)));
    printf("    libraries at the first window  program %.0f   bare Qt %.0f\n",
           summarize(real.librariesAtWindow).median, summarize(bare.librariesAtWindow).median);
    printf("    libraries after %d s  program %.0f   bare Qt %.0f\n", settleMs / 1000,
           summarize(real.libraries).median, summarize(bare.libraries).median);
    const QString when = QString::fromLatin1(state);
    printResult(QStringLiteral("start-up to the first window, %1").arg(when), figure(realWindow, "ms", 1),
                QStringLiteral("<= %1 ms (1.5 x bare)").arg(1.5 * bareWindow.median, 0, 'f', 1),
                QStringLiteral("bare Qt %1").arg(figure(bareWindow, "ms", 1)));
    printResult(QStringLiteral("start-up CPU to the first window, %1").arg(when), figure(realCpu, "ms", 1),
                QStringLiteral("<= %1 ms (1.5 x bare)").arg(1.5 * bareCpu.median, 0, 'f', 1),
                QStringLiteral("bare Qt %1").arg(figure(bareCpu, "ms", 1)));
    printResult(QStringLiteral("RSS after start-up, %1").arg(when), figure(realRss, "MiB", 1),
                QStringLiteral("<= 60 MiB"), QStringLiteral("bare Qt %1").arg(figure(bareRss, "MiB", 1)));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
    if (qEnvironmentVariableIsEmpty("TALVORI_BUILD_DIR"))
        qputenv("TALVORI_BUILD_DIR",
                QString(QCoreApplication::applicationDirPath() + QStringLiteral("/..")).toUtf8());
    FirstWindowWatch watch;
    if (qEnvironmentVariableIsEmpty("DISPLAY") || !watch.isOpen()) {
        fprintf(stderr, "bench_startup runs inside the desktop session (scripts/desktop-session)\n");
        return 1;
    }
    TalvoriSession session;
    if (!session.startService({}) || !session.writeDefaults()) {
        fprintf(stderr, "could not set up the session\n");
        return 1;
    }
    printf("bench_startup: %d starts of each, the program and a bare Qt window in turn\n", runs);
    fflush(stdout);

    QProcess bare;
    const auto beginBare = [&] {
        bare.start(QCoreApplication::applicationDirPath() + QStringLiteral("/bare_qt_window"), {});
        return bare.waitForStarted(10000) ? bare.processId() : 0;
    };
    const auto endBare = [&] {
        bare.terminate();
        return bare.waitForFinished(10000);
    };
    const auto beginReal = [&] { return session.startTalvori() ? session.talvoriPid() : 0; };
    const auto endReal = [&] { return session.stopTalvori(); };

    for (const char* state : {"signed out", "signed in"}) {
        if (QByteArray(state) == "signed in" && !session.storeToken(QStringLiteral("bench-token"))) {
            fprintf(stderr, "could not store the session token\n");
            return 1;
        }
        Samples bareSamples, realSamples;
        for (int run = 0; run < runs; ++run) {
            const auto bareStart = timeStart(watch, beginBare, endBare);
            const auto realStart = timeStart(watch, beginReal, endReal);
            if (!bareStart || !realStart) {
                fprintf(stderr, "a start failed (%s): %s\n", bareStart ? "the program" : "the bare window",
                        qPrintable(session.talvoriOutput()));
                return 1;
            }
            bareSamples.add(*bareStart);
            realSamples.add(*realStart);
        }
        report(state, bareSamples, realSamples);
    }
    return 0;
}
