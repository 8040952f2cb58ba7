#include "ThreadTally.h"

#include <QDir>
#include <QFile>

void ThreadTally::read()
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(m_pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        Thread thread;
        QFile schedstat(tasks.filePath(task + QStringLiteral("/schedstat")));
        if (!schedstat.open(QIODevice::ReadOnly))
            continue; // ended meanwhile: its last reading stands
        thread.runNs = schedstat.readAll().split(' ').value(0).toLongLong();
        QFile status(tasks.filePath(task + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                thread.switches += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        m_threads.insert(task, thread);
    }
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
