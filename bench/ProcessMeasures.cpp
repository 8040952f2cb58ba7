/*
 * Reads Linux /proc text files for a process and its threads, times the calling thread, and prints
 * results. readThreads feeds threadsRunNs, and statusMiB serves both rssMiB and peakMiB.
 * PauseWatch measures event-loop stalls with a 1 ms timer. summarize turns samples into a median
 * and p90, figure formats them, and printResult writes the tab-separated RESULT line.
 */
#include "ProcessMeasures.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <algorithm>
#include <cstdio>
#include <ctime>

namespace ProcessMeasures {

QHash<QString, ThreadReading> readThreads(qint64 pid)
{
    QHash<QString, ThreadReading> threads;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    // Each subdirectory name is a thread id, used as the hash key.
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        QFile schedstat(tasks.filePath(task + QStringLiteral("/schedstat")));
        QFile status(tasks.filePath(task + QStringLiteral("/status")));
        // All three files must open. A thread that exits between the listing and the open is
        // skipped.
        if (!comm.open(QIODevice::ReadOnly) || !schedstat.open(QIODevice::ReadOnly) ||
            !status.open(QIODevice::ReadOnly))
            continue; // ended meanwhile
        ThreadReading thread;
        thread.name = QString::fromUtf8(comm.readAll().trimmed());
        // The first space-separated field is the cumulative run time. An empty file gives 0.
        thread.runNs = schedstat.readAll().split(' ').value(0).toLongLong();
        for (const QByteArray& line : status.readAll().split('\n')) {
            // A line without ':' parses from its start and yields 0, but only the two
            // context-switch lines are kept.
            const qint64 value = line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
            if (line.startsWith("voluntary_ctxt_switches:"))
                thread.voluntarySwitches = value;
            else if (line.startsWith("nonvoluntary_ctxt_switches:"))
                thread.involuntarySwitches = value;
        }
        threads.insert(task, thread);
    }
    return threads;
}

qint64 threadsRunNs(qint64 pid)
{
    qint64 total = 0;
    for (const ThreadReading& thread : readThreads(pid))
        total += thread.runNs;
    return total;
}

namespace {

// A size line of /proc/<pid>/status ("VmRSS:"), in MiB; -1 when it cannot be read.
double statusMiB(qint64 pid, const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return double(line.mid(field.size()).trimmed().split(' ').value(0).toLongLong()) / 1024.0;
    return -1;
}

} // namespace

double rssMiB(qint64 pid)
{
    return statusMiB(pid, "VmRSS:");
}

double peakMiB(qint64 pid)
{
    return statusMiB(pid, "VmHWM:");
}

int sharedLibraries(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return -1;
    QSet<QByteArray> files;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        // With no '/', indexOf is -1 and mid returns the whole line; the contains('/') test drops
        // such lines. The set counts a library mapped in several segments once.
        const QByteArray path = line.mid(line.indexOf('/'));
        if (line.contains('/') && path.contains(".so"))
            files.insert(path);
    }
    return int(files.size());
}

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

PauseWatch::PauseWatch()
{
    m_ticker.setInterval(1);
    m_ticker.setTimerType(Qt::PreciseTimer);
    // A blocked event loop delays the next tick, so the time since the last tick is the length of
    // the stall.
    QObject::connect(&m_ticker, &QTimer::timeout, [this] {
        m_longest = std::max(m_longest, double(m_sinceTick.nsecsElapsed()) / 1e6);
        m_sinceTick.restart();
    });
}

void PauseWatch::start()
{
    m_longest = 0;
    m_sinceTick.start();
    m_ticker.start();
}

double PauseWatch::stop()
{
    m_ticker.stop();
    // The gap still open at stop() is included, so a stall just before stopping counts.
    return std::max(m_longest, double(m_sinceTick.nsecsElapsed()) / 1e6);
}

Summary summarize(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    // Rounded index q*(n-1): with n=30, the median is values[int(15.0)] = values[15] and p90 is
    // values[int(26.6)] = values[26].
    const auto at = [&](double q) { return values[size_t(q * double(values.size() - 1) + 0.5)]; };
    return {at(0.5), at(0.9), int(values.size())};
}

QString figure(const Summary& summary, const QString& unit, int decimals)
{
    return QStringLiteral("median %1 %3, p90 %2 %3, N=%4")
        .arg(summary.median, 0, 'f', decimals)
        .arg(summary.p90, 0, 'f', decimals)
        .arg(unit)
        .arg(summary.count);
}

void printResult(const QString& measure, const QString& figure, const QString& goal, const QString& reference)
{
    printf("RESULT\t%s\t%s\t%s\t%s\n", qPrintable(measure), qPrintable(figure), qPrintable(goal),
           qPrintable(reference));
    // Flushed so that a process reading through a pipe gets each line at once.
    fflush(stdout);
}

} // namespace ProcessMeasures
