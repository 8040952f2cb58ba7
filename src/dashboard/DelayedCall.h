#pragma once

#include "platform/Clock.h"

#include <QObject>
#include <chrono>
#include <functional>

// Runs fn once after delay on clock, unless context is destroyed first: the timer belongs to the
// context, so the work dies with the widget it would touch.
inline void runAfter(Clock& clock, std::chrono::milliseconds delay, QObject* context,
                     std::function<void()> fn)
{
    Timer* timer = clock.singleShot(delay, context, std::move(fn)).release();
    timer->setParent(context);
    QObject::connect(timer, &Timer::timeout, timer, &QObject::deleteLater);
}
