// What the running program costs while the user does nothing: its own CPU time over a minute
// (the kernel's count of nanoseconds each of its threads ran, so small figures are not rounded to
// nothing) and its resident memory, signed in after start-up and signed out with the sign-in
// window waiting. Runs inside the desktop session, like the end-to-end tests (bench/run does that).
// Argument: the length of each window in seconds (60).
#include "../tests/e2e/TalvoriSession.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <cstdio>
#include <unistd.h>

namespace {

// Nanoseconds the process's threads have run (the first field of each thread's schedstat). Threads
// that end between two readings take their time with them, so the window also reports the ticks.
qint64 threadsRunNs(qint64 pid)
{
    qint64 total = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks.filePath(task + QStringLiteral("/schedstat")));
        if (schedstat.open(QIODevice::ReadOnly))
            total += schedstat.readAll().split(' ').value(0).toLongLong();
    }
    return total;
}

// utime + stime of the whole process, threads that have ended included, in clock ticks.
qint64 cpuTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.value(11).toLongLong() + fields.value(12).toLongLong();
}

qint64 rssKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

void measure(const char* when, qint64 pid, int seconds)
{
    const qint64 runBefore = threadsRunNs(pid);
    const qint64 ticksBefore = cpuTicks(pid);
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(seconds * 1000);
    const double wallNs = double(wall.nsecsElapsed());
    const double run = double(threadsRunNs(pid) - runBefore);
    const double ticks = double(cpuTicks(pid) - ticksBefore);
    printf("  %-30s idle CPU %.3f %% (%.1f ms in %d s; %.0f ticks of 10 ms), RSS %.1f MiB\n", when,
           100.0 * run / wallNs, run / 1e6, seconds, ticks, double(rssKiB(pid)) / 1024.0);
    fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(5, atoi(argv[1])) : 60;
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

    // Signed out: the sign-in window waits for a phone number.
    if (!session.startTalvori() || !TalvoriSession::waitForWindow(QStringLiteral("声笺"), 30000)) {
        fprintf(stderr, "the sign-in window did not come up: %s\n", qPrintable(session.talvoriOutput()));
        return 1;
    }
    QTest::qWait(3000); // start-up settles
    measure("signed out, sign-in window:", session.talvoriPid(), seconds);
    if (!session.stopTalvori())
        return 1;

    // Signed in, after the start-up's pulls.
    if (!session.storeToken(QStringLiteral("bench-token")) || !session.startTalvori() ||
        !QTest::qWaitFor([&] { return !session.requests("GET", "/api/me/preferences").isEmpty(); }, 30000)) {
        fprintf(stderr, "the program did not start signed in: %s\n", qPrintable(session.talvoriOutput()));
        return 1;
    }
    QTest::qWait(3000);
    measure("signed in, after start-up:", session.talvoriPid(), seconds);
    return session.stopTalvori() ? 0 : 1;
}
