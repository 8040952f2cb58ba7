// Idle CPU and resident memory of the running program: after start-up, and after 20 dictations
// into another program's text field (the fake service answering at once). Medians of several
// sampling windows. Runs inside the desktop session, like the end-to-end tests.
#include "../tests/e2e/TalvoriSession.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

// utime + stime of the process, in clock ticks.
qint64 cpuTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The command name may hold spaces; the fields after it are fixed.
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

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void sample(const char* when, qint64 pid)
{
    const double ticksPerSecond = double(sysconf(_SC_CLK_TCK));
    std::vector<double> cpu, rss;
    for (int i = 0; i < 5; ++i) {
        const qint64 before = cpuTicks(pid);
        QElapsedTimer wall;
        wall.start();
        QTest::qWait(2000);
        const qint64 after = cpuTicks(pid);
        cpu.push_back(100.0 * double(after - before) / ticksPerSecond / (double(wall.elapsed()) / 1000.0));
        rss.push_back(double(rssKiB(pid)) / 1024.0);
    }
    printf("  %-26s idle CPU median %.2f %%, RSS median %.1f MiB\n", when, median(cpu), median(rss));
    fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int dictations = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    // The programs it starts live in the build folder, one level up.
    if (qEnvironmentVariableIsEmpty("TALVORI_BUILD_DIR"))
        qputenv("TALVORI_BUILD_DIR",
                QString(QCoreApplication::applicationDirPath() + QStringLiteral("/..")).toUtf8());
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        fprintf(stderr, "bench_flow_idle runs inside the desktop session (scripts/desktop-session)\n");
        return 1;
    }
    const QString recognised = QStringLiteral("来自假服务的文字");
    TalvoriSession session;
    const QJsonArray routes{QJsonObject{
        {"method", "POST"}, {"path", "/api/asr/transcribe"}, {"json", QJsonObject{{"text", recognised}}}}};
    if (!session.startService(routes) || !session.storeToken(QStringLiteral("bench-token")) ||
        !session.writeDefaults(QJsonObject{{"show_floating_window", true}}) || !session.startTalvori() ||
        !session.startTextField()) {
        fprintf(stderr, "could not set up the session\n");
        return 1;
    }
    const qint64 pid = session.talvoriPid();
    QTest::qWait(3000); // start-up settles
    printf("bench_flow_idle: the running program (pid %lld)\n", static_cast<long long>(pid));
    sample("after start-up:", pid);

    session.focusField();
    for (int i = 0; i < dictations; ++i) {
        session.clearField();
        TalvoriSession::tapControl();
        QTest::qWait(700);
        session.speak(QStringLiteral("Dictation number %1.").arg(i + 1));
        TalvoriSession::tapControl();
        if (!QTest::qWaitFor([&] { return session.fieldText() == recognised; }, 30000)) {
            fprintf(stderr, "dictation %d did not arrive: %s\n", i + 1, qPrintable(session.talvoriOutput()));
            return 1;
        }
        QTest::qWait(800); // past the panel's hide and the tap suppression
    }
    QTest::qWait(3000);
    sample(qPrintable(QStringLiteral("after %1 dictations:").arg(dictations)), pid);
    session.stopTalvori();
    return 0;
}
