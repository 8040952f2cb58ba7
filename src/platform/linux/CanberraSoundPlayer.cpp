#include "platform/linux/CanberraSoundPlayer.h"

#include "BuildSettings.h"
#include "platform/AfterFirstWindow.h"
#include "platform/Logging.h"
#include "platform/linux/RuntimeLibrary.h"

#include <QCoreApplication>

#include <canberra.h>

namespace {

// libcanberra's calls the player makes. The library (with its sound-file decoders) is opened on the
// player's thread when the first cue or the start's warm-up needs it, not mapped at the start.
struct Canberra {
    decltype(&ca_context_create) create = nullptr;
    decltype(&ca_context_destroy) destroy = nullptr;
    decltype(&ca_context_change_props) changeProps = nullptr;
    decltype(&ca_context_open) open = nullptr;
    decltype(&ca_context_play) play = nullptr;

    // Null when the library or one of its calls is missing: then no sound plays.
    static const Canberra* load()
    {
        static const Canberra* loaded = []() -> const Canberra* {
            static Canberra api;
            RuntimeLibrary library(QStringLiteral("libcanberra"));
            library.open(QStringLiteral("libcanberra.so.0"));
            library.resolve(api.create, "ca_context_create");
            library.resolve(api.destroy, "ca_context_destroy");
            library.resolve(api.changeProps, "ca_context_change_props");
            library.resolve(api.open, "ca_context_open");
            library.resolve(api.play, "ca_context_play");
            if (!library.ok()) {
                qCWarning(lcAudio, "%s Sound cues are off.", qPrintable(library.error()));
                return nullptr;
            }
            return &api; // kept open for the rest of the run
        }();
        return loaded;
    }
};

} // namespace

CanberraSoundPlayer::CanberraSoundPlayer() : m_applicationName(QCoreApplication::applicationName().toUtf8())
{
    // Connected before the first cue, which then costs the sound server a sample and nothing more;
    // once the first window is on screen, so that loading the sound backend does not compete with
    // it.
    AfterFirstWindow::run(&m_opener, [this] { m_queue.async([this] { ensureContext(); }); });
}

CanberraSoundPlayer::~CanberraSoundPlayer()
{
    m_queue.sync([this] {
        if (m_context)
            Canberra::load()->destroy(m_context);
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
    const Canberra* ca = Canberra::load();
    if (!ca)
        return false;
    if (ca->create(&m_context) != CA_SUCCESS) {
        m_context = nullptr;
        return false;
    }
    ca->changeProps(m_context, CA_PROP_APPLICATION_NAME, m_applicationName.constData(),
                    CA_PROP_APPLICATION_ID, BuildSettings::applicationId, nullptr);
    // Without a sound server nothing plays now; the next cue tries again.
    if (ca->open(m_context) != CA_SUCCESS) {
        ca->destroy(m_context);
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
    // busy) only means this cue is not heard. "permanent" is the cache control under which the
    // sound backend uploads a cue to the server's sample cache and plays it from there: the file is
    // decoded once, and every later cue is one request to the server instead of a stream of its
    // own. ("volatile" only looks in the cache and otherwise decodes and streams the file again.)
    // The desktop's sound settings clear that cache when the theme changes.
    Canberra::load()->play(m_context, 0, CA_PROP_EVENT_ID, eventId.constData(),
                           CA_PROP_CANBERRA_CACHE_CONTROL, "permanent", nullptr);
}
