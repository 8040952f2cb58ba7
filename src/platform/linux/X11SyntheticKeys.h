#pragma once

#include <QList>
#include <QtGlobal>

class Clock;

// The key events this program is posting right now. The synthesizer announces each event before
// it posts it; the key monitor takes the matching event back out of the stream, so our own chords
// (xdotool types through the same XTEST device, so the device tells nothing) never look like the
// user's keys.
class X11SyntheticKeys {
public:
    explicit X11SyntheticKeys(Clock& clock) : m_clock(clock) {}

    // A running key monitor listens; without one nothing is recorded (nobody would take it out).
    void addListener() { ++m_listeners; }
    void removeListener();

    void expect(int xKeycode, bool press);
    // True (and forgotten) when the event is one we announced and it has not expired.
    bool consume(int xKeycode, bool press);
    bool isEmpty() const { return m_expected.isEmpty(); }

    // How long an announced event is waited for; one the server dropped must not eat a later key
    // of the user's for long.
    static constexpr qint64 expiryMs = 1000;

private:
    struct Expected {
        int keycode;
        bool press;
        qint64 deadline;
    };
    void dropExpired(qint64 now);

    Clock& m_clock;
    QList<Expected> m_expected;
    int m_listeners = 0;
};
