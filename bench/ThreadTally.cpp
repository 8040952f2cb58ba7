/*
 * read() merges the threads now present into m_threads by thread id, overwriting each one's
 * reading and keeping threads that have ended. runNs and switches sum those kept readings.
 */
#include "ThreadTally.h"

#include "ProcessMeasures.h"

void ThreadTally::read()
{
    // A thread that ended meanwhile keeps its last reading.
    const auto threads = ProcessMeasures::readThreads(m_pid);
    for (auto it = threads.cbegin(); it != threads.cend(); ++it)
        m_threads.insert(it.key(), {it->runNs, it->voluntarySwitches + it->involuntarySwitches});
}

qint64 ThreadTally::runNs() const
{
    qint64 total = 0;
    for (const Thread& thread : m_threads)
        total += thread.runNs;
    return total;
}

qint64 ThreadTally::switches() const
{
    qint64 total = 0;
    for (const Thread& thread : m_threads)
        total += thread.switches;
    return total;
}
