#pragma once

#include "platform/Clock.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <memory>

// The real clock: UTC wall time, a monotonic count since it was built, Qt's timers (precise or
// coarse as each timer asks) and the system's own for exact ones.
class SystemClock final : public Clock {
public:
    SystemClock();
    QDateTime now() const override;
    qint64 monotonicMs() const override;
    std::unique_ptr<Timer> createTimer() override;

private:
    QElapsedTimer m_elapsed;
};
