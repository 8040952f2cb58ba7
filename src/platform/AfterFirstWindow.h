#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

// Start-up work that would compete with the program's first window (connecting to the sound
// server, the accessibility bus, loading the network information plugin) runs once that window is
// on screen. Until someone holds it, the work runs when the event loop next runs, as a zero timer
// would; while held, it waits for release(). Work whose context object is gone by then is
// dropped. The GUI thread's only.
class AfterFirstWindow {
public:
    // Runs `work` on the event loop: at once if nothing holds the start, else after release().
    static void run(QObject* context, std::function<void()> work);
    // Holds the work asked for from now on until release().
    static void hold();
    // Runs everything held, each from the event loop in the order asked, and holds no more.
    static void release();
    static bool isHeld();

private:
    struct Work {
        QPointer<QObject> context;
        std::function<void()> work;
    };
    static void queue(Work work);
    static bool s_held;
    static std::vector<Work> s_waiting;
};
