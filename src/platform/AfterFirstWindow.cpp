/*
 * Defers start-up work: run() queues it on the event loop through a zero timer, or parks it in
 * s_waiting while hold() is in force, and release() queues the parked work in the order it was
 * asked for.
 */
#include "platform/AfterFirstWindow.h"

#include <QTimer>

bool AfterFirstWindow::s_held = false;
std::vector<AfterFirstWindow::Work> AfterFirstWindow::s_waiting;

void AfterFirstWindow::run(QObject* context, std::function<void()> work)
{
    if (s_held) {
        s_waiting.push_back({context, std::move(work)});
        return;
    }
    queue({context, std::move(work)});
}

void AfterFirstWindow::hold()
{
    s_held = true;
}

void AfterFirstWindow::release()
{
    s_held = false;
    // Swapping empties s_waiting before anything is queued, so a later hold() starts with an empty
    // list.
    std::vector<Work> waiting;
    waiting.swap(s_waiting);
    for (Work& work : waiting)
        queue(std::move(work));
}

bool AfterFirstWindow::isHeld()
{
    return s_held;
}

void AfterFirstWindow::queue(Work work)
{
    // The QPointer is null once the context object is destroyed, so that work is dropped.
    if (!work.context)
        return;
    QTimer::singleShot(0, work.context.data(), std::move(work.work));
}
