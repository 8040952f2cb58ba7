#pragma once

#include <QtGlobal>
#include <set>

typedef struct _XDisplay Display;

// Sees a program's first window come on screen, from another X client: every new top-level window
// is watched for its first Expose (the server asking it to paint, once it is mapped and visible),
// and the window's _NET_WM_PID says whose it is.
class FirstWindowWatch {
public:
    FirstWindowWatch();
    ~FirstWindowWatch();
    FirstWindowWatch(const FirstWindowWatch&) = delete;
    FirstWindowWatch& operator=(const FirstWindowWatch&) = delete;

    bool isOpen() const { return m_display != nullptr; }
    // Forgets what was seen so far (call just before starting the program).
    void reset();
    // Waits, while Qt's events keep running, until a window of `pid` is exposed.
    bool waitForExpose(qint64 pid, int timeoutMs);

private:
    qint64 windowPid(unsigned long window) const;

    Display* m_display = nullptr;
    unsigned long m_pidAtom = 0;
};
