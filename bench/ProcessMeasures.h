#pragma once

#include <QString>
#include <vector>

// What the benchmarks read about a running program from /proc, and how they print it.
namespace ProcessMeasures {

// Nanoseconds the process's threads have run (the first field of each thread's schedstat): the
// kernel's own count, so small figures are not rounded to whole clock ticks.
qint64 threadsRunNs(qint64 pid);
double rssMiB(qint64 pid);
// How many distinct shared libraries it has mapped.
int sharedLibraries(qint64 pid);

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
