/*
 * Keeps a list of announced key events, each with a deadline, and records them only while a
 * listener is registered. consume() first drops the expired entries, then removes the first entry
 * matching both key code and direction.
 */
#include "platform/linux/X11SyntheticKeys.h"

#include "platform/Clock.h"

void X11SyntheticKeys::removeListener()
{
    // Clamped at 0; when the last listener leaves, pending announcements are dropped, since
    // nothing would take them out.
    if (--m_listeners <= 0) {
        m_listeners = 0;
        m_expected.clear();
    }
}

void X11SyntheticKeys::expect(int xKeycode, bool press)
{
    if (m_listeners == 0)
        return;
    m_expected.append({xKeycode, press, m_clock.monotonicMs() + expiryMs});
}

bool X11SyntheticKeys::consume(int xKeycode, bool press)
{
    dropExpired(m_clock.monotonicMs());
    for (qsizetype i = 0; i < m_expected.size(); ++i) {
        if (m_expected[i].keycode == xKeycode && m_expected[i].press == press) {
            m_expected.removeAt(i);
            return true;
        }
    }
    return false;
}

void X11SyntheticKeys::dropExpired(qint64 now)
{
    m_expected.removeIf([now](const Expected& e) { return e.deadline < now; });
}
