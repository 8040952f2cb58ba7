/*
 * Records the default input through the shared PulseAudio connection and hands the samples on as
 * pcm signals on the capture's own thread. The server's read callback runs on the connection's
 * main-loop thread and only appends to m_taken under m_takenMutex. One queued deliver() then swaps
 * the bytes out, keeps the latest samples in m_window for updateMeters() and emits them. stop()
 * reads what the server still holds and delivers it.
 */
#include "platform/linux/PulseAudioCapture.h"

#include "platform/Logging.h"
#include "platform/linux/PulseApi.h"
#include "platform/linux/PulseConnection.h"

#include <cmath>

namespace {
// The most samples m_window keeps for the meters; deliver() trims the window to this length.
constexpr qsizetype windowSamples = AudioCapture::sampleRate / 20; // 50 ms
}

PulseAudioCapture::PulseAudioCapture(PulseConnection& connection, QObject* parent)
    : AudioCapture(parent), m_connection(connection)
{}

PulseAudioCapture::~PulseAudioCapture()
{
    // There is no final delivery here, because the object is going away. The remaining data is
    // read and dropped along with the stream.
    close(false);
}

bool PulseAudioCapture::start(QString* error)
{
    // A second start while recording keeps the running stream.
    if (m_stream)
        return true;
    if (!m_connection.ensureConnected() || !m_connection.hasInput()) {
        if (error)
            *error = QStringLiteral("No audio input device is available.");
        return false;
    }
    m_window.clear();
    m_average = m_peak = silencePower;
    {
        std::lock_guard lock(m_takenMutex);
        m_taken.clear();
    }
    const PulseApi* pa = m_connection.api();
    // Held until the function returns. pa_threaded_mainloop_wait below releases it while waiting,
    // so the state callback can run.
    PulseConnection::Lock lock(m_connection);
    const pa_sample_spec spec{PA_SAMPLE_S16LE, uint32_t(sampleRate), uint8_t(channelCount)};
    pa_stream* stream = pa->pa_stream_new(m_connection.context(), "Recording", &spec, nullptr);
    if (stream) {
        pa->pa_stream_set_state_callback(stream, &PulseAudioCapture::streamStateChanged, this);
        pa->pa_stream_set_read_callback(stream, &PulseAudioCapture::streamReadable, this);
        pa_buffer_attr buffer{};
        // uint32_t(-1) leaves each of these sizes to the server. Only fragsize, the size of the
        // chunks sent, is requested, and PA_STREAM_ADJUST_LATENCY asks the server to fit its
        // latency to it.
        buffer.maxlength = uint32_t(-1);
        buffer.tlength = buffer.prebuf = buffer.minreq = uint32_t(-1);
        buffer.fragsize = fragmentBytes;
        // Set before connecting, because readStream() works on m_stream once data arrives.
        m_stream = stream;
        if (pa->pa_stream_connect_record(stream, nullptr, &buffer, PA_STREAM_ADJUST_LATENCY) >= 0) {
            for (;;) {
                const pa_stream_state_t state = pa->pa_stream_get_state(stream);
                if (state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state))
                    break;
                // Woken by the signal in streamStateChanged on every state change. The loop ends
                // on READY or on a failed or terminated state.
                pa->pa_threaded_mainloop_wait(m_connection.mainloop());
            }
        }
        if (pa->pa_stream_get_state(stream) == PA_STREAM_READY) {
            m_live = true;
            return true;
        }
        // The stream is not ready, so the callbacks are cleared before the disconnect. That way
        // none of them reaches this object while the stream is being dropped.
        m_stream = nullptr;
        pa->pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa->pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa->pa_stream_disconnect(stream);
        pa->pa_stream_unref(stream);
    }
    qCWarning(lcAudio, "Recording stream refused: %s",
              pa->pa_strerror(pa->pa_context_errno(m_connection.context())));
    if (error)
        *error = QStringLiteral("The audio input \"%1\" could not be opened.")
                     .arg(m_connection.defaultInputDescription());
    return false;
}

void PulseAudioCapture::stop()
{
    close(true);
}

void PulseAudioCapture::close(bool deliverRest)
{
    if (!m_stream)
        return;
    {
        const PulseApi* pa = m_connection.api();
        PulseConnection::Lock lock(m_connection);
        // Cleared before the disconnect so that streamStateChanged does not report this deliberate
        // end as a failure.
        m_live = false;
        if (pa->pa_stream_get_state(m_stream) == PA_STREAM_READY)
            readStream();
        pa->pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa->pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa->pa_stream_disconnect(m_stream);
        pa->pa_stream_unref(m_stream);
        m_stream = nullptr;
    }
    if (deliverRest)
        deliver();
}

void PulseAudioCapture::streamStateChanged(pa_stream* stream, void* self)
{
    auto* capture = static_cast<PulseAudioCapture*>(self);
    const PulseApi* pa = capture->m_connection.api();
    // The exchange lets the failure report go out once, and never after close() has cleared
    // m_live.
    if (!PA_STREAM_IS_GOOD(pa->pa_stream_get_state(stream)) && capture->m_live.exchange(false))
        QMetaObject::invokeMethod(
            capture, [capture] { Q_EMIT capture->failed(QStringLiteral("The audio input stopped.")); },
            Qt::QueuedConnection);
    // Wakes start() waiting on the state, whatever the new state is.
    pa->pa_threaded_mainloop_signal(capture->m_connection.mainloop(), 0);
}

void PulseAudioCapture::streamReadable(pa_stream*, size_t, void* self)
{
    static_cast<PulseAudioCapture*>(self)->readStream();
}

void PulseAudioCapture::readStream()
{
    const PulseApi* pa = m_connection.api();
    bool took = false;
    for (;;) {
        const void* data = nullptr;
        size_t bytes = 0;
        // pa_stream_peek gives the next fragment in place. A zero size means nothing is left to
        // read.
        if (pa->pa_stream_peek(m_stream, &data, &bytes) < 0 || bytes == 0)
            break;
        // A hole (data null) is samples the server lost; nothing to hand on.
        if (data) {
            std::lock_guard lock(m_takenMutex);
            m_taken.append(static_cast<const char*>(data), qsizetype(bytes));
            took = true;
        }
        // Dropped after every peek, hole included, or the next peek would return the same
        // fragment.
        pa->pa_stream_drop(m_stream);
    }
    // One hand-over on the capture's thread for all that arrives before it runs.
    if (took && !m_deliveryQueued.exchange(true))
        QMetaObject::invokeMethod(
            this, [this] { deliver(); }, Qt::QueuedConnection);
}

void PulseAudioCapture::deliver()
{
    // Cleared first, so data taken from now on queues a new delivery rather than waiting on this
    // one.
    m_deliveryQueued = false;
    QByteArray bytes;
    {
        std::lock_guard lock(m_takenMutex);
        bytes.swap(m_taken);
    }
    if (bytes.isEmpty())
        return;
    // Two bytes per sample, as the stream was opened with PA_SAMPLE_S16LE.
    const auto* samples = reinterpret_cast<const qint16*>(bytes.constData());
    const qsizetype count = bytes.size() / 2;
    // Only the last windowSamples samples of a large batch can stay in the window, so only those
    // are copied. For example, with a window of 800 holding 700 samples and given 300 more, it
    // grows to 1000 and its oldest 200 are removed.
    const qsizetype take = std::min(count, windowSamples);
    for (qsizetype i = count - take; i < count; ++i)
        m_window.append(samples[i]);
    if (m_window.size() > windowSamples)
        m_window.remove(0, m_window.size() - windowSamples);
    Q_EMIT pcm(bytes);
}

void PulseAudioCapture::updateMeters()
{
    meter(m_window.constData(), m_window.size(), &m_average, &m_peak);
}

// The average is the RMS level and the peak is the largest magnitude, both in dB relative to full
// scale (32768). For example, a peak of 16384 gives 20·log10(0.5) ≈ −6 dB. A zero, very low or
// empty input clamps to silencePower.
void PulseAudioCapture::meter(const qint16* samples, qsizetype count, float* average, float* peak)
{
    double sumSquares = 0;
    int maxAbs = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const int s = samples[i];
        sumSquares += double(s) * s;
        maxAbs = std::max(maxAbs, std::abs(s));
    }
    auto toDb = [](double amplitude) {
        if (amplitude <= 0)
            return silencePower;
        return std::max(silencePower, float(20.0 * std::log10(amplitude / 32768.0)));
    };
    *average = count ? toDb(std::sqrt(sumSquares / double(count))) : silencePower;
    *peak = count ? toDb(maxAbs) : silencePower;
}
