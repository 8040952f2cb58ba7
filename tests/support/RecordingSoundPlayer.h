#pragma once

#include "platform/SoundPlayer.h"

#include <QStringList>
#include <functional>
#include <mutex>

// Records the sound names it is asked to play.
class RecordingSoundPlayer : public SoundPlayer {
public:
    void play(const QString& soundName) override;
    QStringList played() const;
    // Called with each name as it is played.
    std::function<void(const QString&)> onPlay;

private:
    mutable std::mutex m_mutex;
    QStringList m_played;
};
