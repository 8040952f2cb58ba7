#include "platform/linux/CanberraSoundPlayer.h"

#include "BuildSettings.h"

#include <QCoreApplication>
#include <QTimer>

#include <canberra.h>

CanberraSoundPlayer::CanberraSoundPlayer() : m_applicationName(QCoreApplication::applicationName().toUtf8())
{
    // Connected before the first cue, which then costs the sound server a sample and nothing more;
    // once the event loop runs, so that loading the sound backend does not compete with the first
    // window.
    QTimer::singleShot(0, &m_opener, [this] { m_queue.async([this] { ensureContext(); }); });
}

CanberraSoundPlayer::~CanberraSoundPlayer()
{
    m_queue.sync([this] {
        if (m_context)
            ca_context_destroy(m_context);
        m_context = nullptr;
    });
}

QString CanberraSoundPlayer::eventIdFor(const QString& soundName)
{
    // Chosen from sound-theme-freedesktop for a similar character: a rising start, a short
    // tick for the stop, a soft chime when a chat opens.
    if (soundName == QLatin1String("Funk"))
        return QStringLiteral("device-added");
    if (soundName == QLatin1String("Tink"))
        return QStringLiteral("audio-volume-change");
    if (soundName == QLatin1String("Blow"))
        return QStringLiteral("message-new-instant");
    return {};
}

void CanberraSoundPlayer::play(const QString& soundName)
{
    const QByteArray eventId = eventIdFor(soundName).toUtf8();
    if (!eventId.isEmpty())
        m_queue.async([this, eventId] { playNow(eventId); });
}

bool CanberraSoundPlayer::ensureContext()
{
    if (m_context)
        return true;
    if (ca_context_create(&m_context) != CA_SUCCESS) {
        m_context = nullptr;
        return false;
    }
    ca_context_change_props(m_context, CA_PROP_APPLICATION_NAME, m_applicationName.constData(),
                            CA_PROP_APPLICATION_ID, BuildSettings::applicationId, nullptr);
    // Without a sound server nothing plays now; the next cue tries again.
    if (ca_context_open(m_context) != CA_SUCCESS) {
        ca_context_destroy(m_context);
        m_context = nullptr;
        return false;
    }
    return true;
}

void CanberraSoundPlayer::playNow(const QByteArray& eventId)
{
    if (!ensureContext())
        return;
    // Returns once the sound has been queued. A failure (the theme lacks the event, the device is
    // busy) only means this cue is not heard. Kept in the server's sample cache for the next time.
    ca_context_play(m_context, 0, CA_PROP_EVENT_ID, eventId.constData(), CA_PROP_CANBERRA_CACHE_CONTROL,
                    "volatile", nullptr);
}
