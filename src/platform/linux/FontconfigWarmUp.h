#pragma once

#include <thread>

// The first window's first text makes Qt load fontconfig's configuration and font caches and ask it
// for the fallback of the Chinese text; done on the GUI thread that is ~20 ms of the first window.
// Constructed as the first thing in main(), this does the same work on a thread of its own, so
// fontconfig is ready by the time the first page is laid out. Nothing waits for that thread while
// the program starts: it ends on its own, and fontconfig is thread-safe, so the GUI thread asking
// at the same time only waits or repeats the work. finish() (before QApplication goes away: Qt lets
// go of fontconfig's configuration then) waits for it, which is at once unless the program ends
// within its first few milliseconds.
class FontconfigWarmUp {
public:
    FontconfigWarmUp();
    ~FontconfigWarmUp();
    FontconfigWarmUp(const FontconfigWarmUp&) = delete;
    FontconfigWarmUp& operator=(const FontconfigWarmUp&) = delete;

    void finish();

private:
    std::thread m_thread;
};
