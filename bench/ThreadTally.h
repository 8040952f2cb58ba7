#pragma once

#include <QHash>
#include <QString>

// The run time and context switches of every thread a process has had while watched. A thread's
// figures vanish from /proc when it ends, so each one's last reading is kept: read() often (a
// thread's time between its last reading and its end is lost).
class ThreadTally {
public:
    explicit ThreadTally(qint64 pid) : m_pid(pid) { read(); }
    void read();
    qint64 runNs() const;
    qint64 switches() const;

private:
    struct Thread {
        qint64 runNs = 0;
        qint64 switches = 0;
    };
    qint64 m_pid;
    QHash<QString, Thread> m_threads;
};
