/*
 * Names are appended under a mutex, so play() and played() may run on different threads; played()
 * returns a copy.
 */
#include "RecordingSoundPlayer.h"

void RecordingSoundPlayer::play(const QString& soundName)
{
    {
        std::lock_guard lock(m_mutex);
        m_played.append(soundName);
    }
    // onPlay runs outside the lock, so it may call played() without deadlocking.
    if (onPlay)
        onPlay(soundName);
}

QStringList RecordingSoundPlayer::played() const
{
    std::lock_guard lock(m_mutex);
    return m_played;
}
