// What the running program costs while the user does nothing: its own CPU time over a minute
// (the kernel's count of nanoseconds each of its threads ran, so small figures are not rounded to
// nothing), its wake-ups (context switches) and resident memory, in three states: signed out with
// the sign-in window waiting; signed in with the main window open (it stands in for the tray item,
// which this desktop lacks); signed in with that window closed. A bare Qt Widgets window
// (bare_qt_window) is measured the same way as the reference. Runs inside the desktop session,
// like the end-to-end tests (bench/run does that). Argument: the length of each window in seconds
// (60), measured in six slices.
#include "ProcessMeasures.h"
#include "TalvoriSession.h"
#include "ThreadTally.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <cstdio>

#include <X11/Xlib.h>

using namespace ProcessMeasures;

namespace {

constexpr int slices = 6;
// The start's own work has ended by then: Qt's thread pools let their idle threads go after 30 s,
// and each thread's end costs its munmap. That is the start's cost, not a wake-up at rest.
constexpr int settleMs = 35000;

struct Idle {
    double percent = 0; // over the whole window
    Summary slicePercent;
    double wakeUpsPerMinute = 0;
    double rssMiB = 0;
};

Idle measure(const char* when, qint64 pid, int seconds)
{
    // Read four times a second, so that threads which end take (nearly) all their time with them.
    constexpr int readEveryMs = 250;
    std::vector<double> percents;
    ThreadTally tally(pid);
    const qint64 runBefore = tally.runNs(), switchesBefore = tally.switches();
    QElapsedTimer wall;
    wall.start();
    for (int slice = 0; slice < slices; ++slice) {
        const qint64 sliceRun = tally.runNs();
        const qint64 sliceStart = wall.nsecsElapsed();
        const qint64 sliceEnd = sliceStart + qint64(seconds) * 1000000000 / slices;
        while (wall.nsecsElapsed() < sliceEnd) {
            QTest::qWait(int(std::min<qint64>(readEveryMs, (sliceEnd - wall.nsecsElapsed()) / 1000000 + 1)));
            tally.read();
        }
        percents.push_back(100.0 * double(tally.runNs() - sliceRun) /
                           double(wall.nsecsElapsed() - sliceStart));
    }
    const double wallNs = double(wall.nsecsElapsed());
    const double run = double(tally.runNs() - runBefore);
    Idle idle{100.0 * run / wallNs, summarize(percents),
              double(tally.switches() - switchesBefore) * 60e9 / wallNs, rssMiB(pid)};
    printf("  %-34s idle CPU %.4f %% (%.2f ms in %d s), %.0f wake-ups a minute, RSS %.1f MiB\n", when,
           idle.percent, run / 1e6, seconds, idle.wakeUpsPerMinute, idle.rssMiB);
    fflush(stdout);
    return idle;
}

QString idleFigure(const Idle& idle, int seconds)
{
    return QStringLiteral("%1 % over %2 s (slices: median %3 %, p90 %4 %, N=%5; %6 wake-ups/min)")
        .arg(idle.percent, 0, 'f', 4)
        .arg(seconds)
        .arg(idle.slicePercent.median, 0, 'f', 4)
        .arg(idle.slicePercent.p90, 0, 'f', 4)
        .arg(idle.slicePercent.count)
        .arg(idle.wakeUpsPerMinute, 0, 'f', 0);
}

// Asks the window manager to close every visible window of that title, as a taskbar does.
bool closeWindows(const QString& title)
{
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                  QLatin1Char('^') + title + QLatin1Char('$')});
    if (!search.waitForFinished(10000))
        return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    for (const QByteArray& id : search.readAllStandardOutput().split('\n')) {
        if (id.trimmed().isEmpty())
            continue;
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.window = id.trimmed().toULong();
        event.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = CurrentTime;
        event.xclient.data.l[1] = 2; // source: a pager
        XSendEvent(display, DefaultRootWindow(display), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
    }
    XCloseDisplay(display);
    return true;
}

bool noWindow(const QString& title)
{
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                  QLatin1Char('^') + title + QLatin1Char('$')});
    return search.waitForFinished(10000) && search.readAllStandardOutput().trimmed().isEmpty();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(6, atoi(argv[1])) : 60;
    // The programs it starts live in the build folder, one level up.
    if (qEnvironmentVariableIsEmpty("TALVORI_BUILD_DIR"))
        qputenv("TALVORI_BUILD_DIR",
                QString(QCoreApplication::applicationDirPath() + QStringLiteral("/..")).toUtf8());
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        fprintf(stderr, "bench_flow_idle runs inside the desktop session (scripts/desktop-session)\n");
        return 1;
    }
    TalvoriSession session;
    if (!session.startService({}) || !session.writeDefaults()) {
        fprintf(stderr, "could not set up the session\n");
        return 1;
    }
    printf("bench_flow_idle: the running program doing nothing, %d s each\n", seconds);
    const QString title = QStringLiteral("声笺");

    // The reference: a bare Qt window.
    QProcess bare;
    bare.start(QCoreApplication::applicationDirPath() + QStringLiteral("/bare_qt_window"), {});
    if (!bare.waitForStarted(10000) ||
        !TalvoriSession::waitForWindow(QStringLiteral("Bare Qt window"), 30000)) {
        fprintf(stderr, "the bare window did not come up\n");
        return 1;
    }
    QTest::qWait(settleMs);
    const Idle reference = measure("bare Qt window:", bare.processId(), seconds);
    bare.terminate();
    bare.waitForFinished(10000);
    const QString referenceFigure = QStringLiteral("bare Qt %1").arg(idleFigure(reference, seconds));
    const auto result = [&](const QString& state, const Idle& idle) {
        printResult(QStringLiteral("idle CPU, %1").arg(state), idleFigure(idle, seconds),
                    QStringLiteral("<= 0.02 %"), referenceFigure);
    };

    // Signed out: the sign-in window waits for a phone number.
    if (!session.startTalvori() || !TalvoriSession::waitForWindow(title, 30000)) {
        fprintf(stderr, "the sign-in window did not come up: %s\n", qPrintable(session.talvoriOutput()));
        return 1;
    }
    QTest::qWait(settleMs);
    result(QStringLiteral("signed out"),
           measure("signed out, sign-in window:", session.talvoriPid(), seconds));
    if (!session.stopTalvori())
        return 1;

    // Signed in, after the start-up's pulls, with the main window open.
    if (!session.storeToken(QStringLiteral("bench-token")) || !session.startTalvori() ||
        !QTest::qWaitFor([&] { return !session.requests("GET", "/api/me/preferences").isEmpty(); }, 30000) ||
        !TalvoriSession::waitForWindow(title, 30000)) {
        fprintf(stderr, "the program did not start signed in: %s\n", qPrintable(session.talvoriOutput()));
        return 1;
    }
    QTest::qWait(settleMs);
    result(QStringLiteral("main window open"),
           measure("signed in, main window open:", session.talvoriPid(), seconds));

    // Signed in with the main window closed, as it rests behind a tray item.
    if (!QTest::qWaitFor(
            [&] { return closeWindows(title) && QTest::qWaitFor([&] { return noWindow(title); }, 3000); },
            20000)) {
        fprintf(stderr, "the main window did not close\n");
        return 1;
    }
    QTest::qWait(settleMs);
    result(QStringLiteral("signed in"), measure("signed in, no window:", session.talvoriPid(), seconds));
    return session.stopTalvori() ? 0 : 1;
}
