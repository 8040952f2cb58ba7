#pragma once

#include "platform/SerialQueue.h"
#include "platform/SoundPlayer.h"

#include <QByteArray>
#include <QObject>

struct ca_context;

// Plays the program's sounds as the desktop's event sounds (libcanberra, the freedesktop sound
// theme, through its PulseAudio backend). One context, one connection to the sound server for the
// whole run, opened once the first window is on screen (the library too: it is not linked). Every call to
// libcanberra runs on a thread of the player's own, so that a cue never holds up its caller (a recording's
// stop, a paste); libcanberra keeps a sound alive until it has finished, so a cue is never cut short.
class CanberraSoundPlayer final : public SoundPlayer {
public:
    CanberraSoundPlayer();
    ~CanberraSoundPlayer() override;

    // Queues the cue and returns at once.
    void play(const QString& soundName) override;

    // The freedesktop sound-theme event that stands for a sound name; empty when none does.
    static QString eventIdFor(const QString& soundName);

private:
    // On the player's thread.
    bool ensureContext();
    void playNow(const QByteArray& eventId);

    const QByteArray m_applicationName;
    ca_context* m_context = nullptr; // the player's thread only
    SerialQueue m_queue{QStringLiteral("kova.sound")};
    // Holds the start's deferred opening: gone with the player, it is never run after.
    QObject m_opener;
};
