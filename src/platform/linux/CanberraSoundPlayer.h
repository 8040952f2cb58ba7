#pragma once

#include "platform/SoundPlayer.h"

#include <mutex>

struct ca_context;

// Plays the program's sounds as the desktop's event sounds (libcanberra, the freedesktop sound
// theme). libcanberra keeps a sound alive until it has finished, so a cue is never cut short.
class CanberraSoundPlayer final : public SoundPlayer {
public:
    CanberraSoundPlayer();
    ~CanberraSoundPlayer() override;

    void play(const QString& soundName) override;

    // The freedesktop sound-theme event that stands for a sound name; empty when none does.
    static QString eventIdFor(const QString& soundName);

private:
    std::mutex m_mutex;
    ca_context* m_context = nullptr;
};
