// How long a key event takes to reach the shortcut signals.
//  - in process: a key event handed to the manager -> callback (the recognition itself);
//  - through X: a key posted with XTest on another connection -> the X server -> our XInput 2
//    monitor -> the manager -> callback.
// Reports the median of many runs.
#include "FakeHotKeyRegistry.h"
#include "FakeKeyEventMonitor.h"
#include "ManualClock.h"
#include "foundation/HotkeyManager.h"
#include "foundation/Settings.h"
#include "platform/Clock.h"
#include "platform/SystemClock.h"
#include "platform/UserDefaults.h"
#include "platform/linux/X11HotKeyRegistry.h"
#include "platform/linux/X11KeyEventMonitor.h"
#include "platform/linux/X11SyntheticKeys.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {
// Sorts a copy and takes the element at size/2, which is the upper of the two middle values when
// the count is even: {5, 1, 3, 2} sorts to {1, 2, 3, 5} and gives 3. An empty vector gives 0.
double median(std::vector<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : double(values[values.size() / 2]);
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    // The settings file lives in a temporary directory, which is removed with dir when main
    // returns.
    UserDefaults defaults(dir.filePath(QStringLiteral("Talvori.json")));
    Settings settings(defaults);
    // Both halves below expect a lone tap of the control key to emit transcribeShortcutPressed
    // under these Windows-keyboard shortcuts.
    settings.applyShortcuts(Settings::KeyboardType::windows,
                            Settings::defaultShortcuts(Settings::KeyboardType::windows));

    {
        // Scoped, so the fake-driven manager is gone before the X-driven one is built.
        ManualClock clock;
        FakeKeyEventMonitor monitor;
        FakeHotKeyRegistry registry;
        HotkeyManager manager(settings, monitor, registry, clock);
        QElapsedTimer timer;
        std::vector<qint64> samples;
        QObject::connect(&manager, &HotkeyManager::transcribeShortcutPressed,
                         [&] { samples.push_back(timer.nsecsElapsed()); });
        manager.setupMonitors();
        for (int i = 0; i < 20000; ++i) {
            monitor.press(ShortcutConfig::controlKey);
            // The timer starts between press and release, so each sample covers only the release
            // reaching the signal. A tap that emits nothing adds no sample, and the printed count
            // then falls below 20000.
            timer.start();
            monitor.release(ShortcutConfig::controlKey);
        }
        std::printf("bench_keys_latency: in process, key event -> callback: median %.2f us over %zu runs\n",
                    median(samples) / 1000.0, samples.size());
    }

    SystemClock clock;
    X11SyntheticKeys synthetic(clock);
    X11KeyEventMonitor monitor(&synthetic);
    X11HotKeyRegistry registry;
    HotkeyManager manager(settings, monitor, registry, clock);
    // A monitor that is not running ends the run with an error before any key is sent.
    if (!monitor.isRunning()) {
        std::fprintf(stderr, "bench_keys_latency: no X display with XInput 2\n");
        return 1;
    }
    // A second connection, so the posted keys go through the X server as another client's input
    // would.
    Display* display = XOpenDisplay(nullptr);
    const unsigned control = XKeysymToKeycode(display, XK_Control_L);
    QElapsedTimer timer;
    bool fired = false;
    std::vector<qint64> samples;
    QEventLoop loop;
    QObject::connect(&manager, &HotkeyManager::transcribeShortcutPressed, [&] {
        samples.push_back(timer.nsecsElapsed());
        fired = true;
        loop.quit();
    });
    manager.setupMonitors();
    // Gives the event loop 100 ms before the first tap.
    QTest::qWait(100);
    for (int i = 0; i < 300; ++i) {
        fired = false;
        XTestFakeKeyEvent(display, control, True, 0);
        XSync(display, False);
        // Handles the press here, so its cost stays out of the timing. The timer then starts after
        // the release is queued but before XFlush sends it.
        QCoreApplication::processEvents(); // the press
        XTestFakeKeyEvent(display, control, False, 0);
        timer.start();
        XFlush(display);
        // Each wait ends either through the callback quitting the loop or after 2 s. A tap already
        // seen skips the wait, and one missing after it ends the run with status 1.
        QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        if (!fired)
            loop.exec();
        if (!fired) {
            std::fprintf(stderr, "bench_keys_latency: a tap did not arrive\n");
            return 1;
        }
    }
    XCloseDisplay(display);
    std::printf(
        "bench_keys_latency: XTest key release -> X server -> monitor -> callback: median %.1f us over %zu "
        "runs\n",
        median(samples) / 1000.0, samples.size());
    return 0;
}
