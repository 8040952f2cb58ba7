#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <QTimer>
#include <vector>

// What the benchmarks read about a running program from /proc, and how they print it.
namespace ProcessMeasures {

// One thread of a process as /proc shows it now.
struct ThreadReading {
    QString name;
    // Nanoseconds it has run (the first field of its schedstat).
    qint64 runNs = 0;
    // Its context switches: the voluntary ones are its wake-ups.
    qint64 voluntarySwitches = 0;
    qint64 involuntarySwitches = 0;
};
// Every thread the process has now, by thread id; a thread that ends while it is read is left out.
QHash<QString, ThreadReading> readThreads(qint64 pid);

// Nanoseconds the process's threads have run: the kernel's own count, so small figures are not
// rounded to whole clock ticks.
qint64 threadsRunNs(qint64 pid);
double rssMiB(qint64 pid);
// The peak resident size (VmHWM), in MiB.
double peakMiB(qint64 pid);
// How many distinct shared libraries it has mapped.
int sharedLibraries(qint64 pid);

// CPU time the calling thread has run, in milliseconds.
double threadCpuMs();

// How long the calling thread's event loop is held up: the longest gap between two ticks of a
// 1 ms timer on this thread between start() and stop(), the gap up to stop() included.
class PauseWatch {
public:
    PauseWatch();
    void start();
    // The longest gap, in milliseconds.
    double stop();

private:
    QTimer m_ticker;
    QElapsedTimer m_sinceTick;
    double m_longest = 0;
};

struct Summary {
    double median = 0;
    double p90 = 0;
    int count = 0;
};
Summary summarize(std::vector<double> values);
// "median 8.1 ms, p90 9.4 ms, N=30"
QString figure(const Summary& summary, const QString& unit, int decimals);
// One line for bench/run's table: RESULT <tab> measure <tab> figure <tab> goal <tab> reference.
void printResult(const QString& measure, const QString& figure, const QString& goal,
                 const QString& reference);

} // namespace ProcessMeasures
