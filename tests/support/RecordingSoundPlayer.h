#pragma once

#include "platform/SoundPlayer.h"

#include <QStringList>
#include <mutex>

// Records the sound names it is asked to play.
class RecordingSoundPlayer : public SoundPlayer {
public:
    void play(const QString& soundName) override;
    QStringList played() const;

private:
    mutable std::mutex m_mutex;
    QStringList m_played;
};
