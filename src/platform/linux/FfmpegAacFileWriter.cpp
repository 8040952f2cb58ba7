/*
 * Writes 16-bit mono PCM to an AAC file in an MPEG-4 container, calling FFmpeg only through the
 * pointer table that FfmpegLibrary fills. open() creates the file, and it starts the encoder only
 * if the libraries are already loaded; otherwise write() starts loading them and keeps the samples
 * in m_waiting until an encoder exists, either on a later write() or in finish(), which waits for
 * the libraries. Samples go from encode(), which converts them to planar float with swresample,
 * into an audio FIFO; encodeFromFifo() cuts them into whole encoder frames, and sendFrame() writes
 * the packets that come back. finish() flushes the FIFO and the encoder, then writes the trailer;
 * abort() frees everything and deletes the file.
 */
#include "platform/linux/FfmpegAacFileWriter.h"

#include "platform/linux/FfmpegApi.h"
#include "platform/linux/FfmpegLibrary.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace {
// Both sides of the resampler run at this rate, so it changes only the sample format; as the
// codec's time base it makes one timestamp tick one sample.
constexpr int sampleRate = 16000;
// Plenty for speech at 16 kHz mono.
constexpr int bitRate = 48000;
} // namespace

FfmpegAacFileWriter::FfmpegAacFileWriter(FfmpegLibrary& library) : m_library(library) {}

FfmpegAacFileWriter::~FfmpegAacFileWriter()
{
    // A writer destroyed with a recording still open removes that partial file.
    abort();
}

QString FfmpegAacFileWriter::ffmpegError(int code) const
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    // Only called once m_api is set; startEncoder sets it before any FFmpeg call that returns an
    // error code.
    m_api->av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

bool FfmpegAacFileWriter::open(const QString& path, QString* error)
{
    // Drops and deletes any recording still open, so each open starts from empty state.
    abort();
    // Only a failed load refuses; notLoaded or loading still opens and defers the encoder.
    if (m_library.status() == FfmpegLibrary::Status::failed) {
        if (error)
            *error = QStringLiteral("The AAC encoder is not available. %1").arg(m_library.error());
        return false;
    }
    const QByteArray localPath = QFile::encodeName(path);
    // Created here, exclusively and private, before FFmpeg opens it: the clip is the user's speech.
    const int fd = ::open(localPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Because of O_EXCL an existing path makes this fail (EEXIST) rather than be overwritten.
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("Cannot create the recording file: %1")
                         .arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    ::close(fd);
    // From here isOpen() is true even without an encoder, so abort() will remove this file.
    m_path = path;
    m_failed = false;
    m_error.clear();
    if (const FfmpegApi* api = m_library.api())
        return startEncoder(*api, error);
    // The recording starts now; its samples wait for the libraries, which start loading with the
    // first samples (then the capture is live: loading holds the dynamic linker's lock a while).
    return true;
}

bool FfmpegAacFileWriter::startEncoder(const FfmpegApi& api, QString* error)
{
    // Set first so that fail() → abort() → release() can free whatever was allocated before a
    // failure.
    m_api = &api;
    auto fail = [&](const QString& reason) {
        if (error)
            *error = reason;
        // abort() clears m_path, so a failed start also closes the recording and deletes its file.
        abort();
        return false;
    };
    const QByteArray localPath = QFile::encodeName(m_path);
    const AVCodec* codec = api.avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec)
        return fail(QStringLiteral("No AAC encoder is available."));
    // The muxer is picked by name, not guessed from the path's extension.
    int rc = api.avformat_alloc_output_context2(&m_format, nullptr, "ipod", localPath.constData());
    if (rc < 0 || !m_format)
        return fail(QStringLiteral("Cannot set up the recording file: %1").arg(ffmpegError(rc)));
    AVStream* stream = api.avformat_new_stream(m_format, nullptr);
    m_codec = api.avcodec_alloc_context3(codec);
    if (!stream || !m_codec)
        return fail(QStringLiteral("Out of memory."));
    m_codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    m_codec->sample_rate = sampleRate;
    api.av_channel_layout_default(&m_codec->ch_layout, 1);
    m_codec->bit_rate = bitRate;
    m_codec->time_base = AVRational{1, sampleRate};
    // Containers that want the codec setup in their header get it as extradata rather than in the
    // stream.
    if (m_format->oformat->flags & AVFMT_GLOBALHEADER)
        m_codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The encoder's "fast" quantizer search: for speech at this rate it sounds as good as the
    // default "twoloop" search and costs a quarter of the CPU time (4 ms against 17 ms per second
    // of speech here), and the encoder runs on the GUI thread while the user speaks.
    AVDictionary* options = nullptr;
    api.av_dict_set(&options, "aac_coder", "fast", 0);
    rc = api.avcodec_open2(m_codec, codec, &options);
    api.av_dict_free(&options);
    if (rc < 0)
        return fail(QStringLiteral("Cannot start the AAC encoder: %1").arg(ffmpegError(rc)));
    // Must follow avcodec_open2, which fills in the frame size and extradata copied here.
    rc = api.avcodec_parameters_from_context(stream->codecpar, m_codec);
    if (rc < 0)
        return fail(ffmpegError(rc));
    stream->time_base = m_codec->time_base;

    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    // Mono S16 in, mono FLTP out, at the same rate: only the sample format changes.
    rc = api.swr_alloc_set_opts2(&m_swr, &mono, AV_SAMPLE_FMT_FLTP, sampleRate, &mono, AV_SAMPLE_FMT_S16,
                                 sampleRate, 0, nullptr);
    if (rc < 0 || api.swr_init(m_swr) < 0)
        return fail(QStringLiteral("Cannot set up the sample conversion."));
    // Room for four encoder frames to start with (4096 samples for AAC's 1024);
    // av_audio_fifo_write grows it when a chunk needs more.
    m_fifo = api.av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 1, m_codec->frame_size * 4);
    m_frame = api.av_frame_alloc();
    m_packet = api.av_packet_alloc();
    if (!m_fifo || !m_frame || !m_packet)
        return fail(QStringLiteral("Out of memory."));

    // Reopens for writing the file open() created, truncating it.
    rc = api.avio_open(&m_format->pb, localPath.constData(), AVIO_FLAG_WRITE);
    if (rc < 0)
        return fail(QStringLiteral("Cannot open the recording file: %1").arg(ffmpegError(rc)));
    rc = api.avformat_write_header(m_format, nullptr);
    if (rc < 0)
        return fail(QStringLiteral("Cannot write the recording file: %1").arg(ffmpegError(rc)));
    m_nextPts = 0;
    // Emptied before encoding so the kept samples are encoded once.
    const QByteArray waiting = std::exchange(m_waiting, {});
    if (!waiting.isEmpty() && !encode(waiting)) {
        // Stays set after fail() has closed the recording, until the next open().
        m_failed = true;
        return fail(QStringLiteral("Writing the recording failed: %1").arg(m_error));
    }
    return true;
}

bool FfmpegAacFileWriter::write(const QByteArray& pcm)
{
    // A write after a failure keeps returning false; the samples are not kept.
    if (!isOpen() || m_failed)
        return false;
    if (!m_format) {
        const FfmpegApi* api = m_library.api();
        if (!api) {
            // The file stays until finish() or abort(); finish() then skips waiting and reports
            // the library's error.
            if (m_library.status() == FfmpegLibrary::Status::failed)
                return m_failed = true, false;
            // Only the first call starts the worker; later calls while loading return at once.
            m_library.loadInBackground();
            // For example a 20 ms chunk at 16 kHz adds 640 bytes (320 samples).
            m_waiting += pcm;
            return true;
        }
        // Kept before starting so that startEncoder encodes this chunk with the rest.
        m_waiting += pcm;
        // Failing here drops the file; finish() then reports that no recording is open.
        return startEncoder(*api, nullptr);
    }
    if (!encode(pcm))
        return m_failed = true, false;
    return true;
}

bool FfmpegAacFileWriter::encode(const QByteArray& pcm)
{
    // Two bytes per mono S16 sample: 640 bytes give 320 samples; an odd trailing byte is dropped.
    const int count = int(pcm.size() / 2);
    if (count == 0)
        return true;
    float* converted = nullptr;
    if (m_api->av_samples_alloc(reinterpret_cast<uint8_t**>(&converted), nullptr, 1, count,
                                AV_SAMPLE_FMT_FLTP, 0) < 0)
        return false;
    const auto* in = reinterpret_cast<const uint8_t*>(pcm.constData());
    // Whatever count swr_convert returns is what goes into the FIFO.
    const int done = m_api->swr_convert(m_swr, reinterpret_cast<uint8_t**>(&converted), count, &in, count);
    const bool ok =
        done >= 0 && m_api->av_audio_fifo_write(m_fifo, reinterpret_cast<void**>(&converted), done) == done;
    m_api->av_freep(&converted);
    return ok && encodeFromFifo(false);
}

bool FfmpegAacFileWriter::encodeFromFifo(bool flushAll)
{
    const int frameSize = m_codec->frame_size;
    // Normally only whole frames are sent; flushAll also sends the last partial frame. With a
    // 1024-sample frame and 2500 samples queued, a normal pass sends two frames and leaves 452,
    // which finish() sends.
    while (m_api->av_audio_fifo_size(m_fifo) >= frameSize ||
           (flushAll && m_api->av_audio_fifo_size(m_fifo) > 0)) {
        const int n = std::min(frameSize, m_api->av_audio_fifo_size(m_fifo));
        // av_frame_get_buffer needs a frame without buffers; the previous frame's buffers may
        // still be held by the encoder.
        m_api->av_frame_unref(m_frame);
        m_frame->nb_samples = n;
        m_frame->format = AV_SAMPLE_FMT_FLTP;
        m_frame->sample_rate = sampleRate;
        m_api->av_channel_layout_default(&m_frame->ch_layout, 1);
        if (m_api->av_frame_get_buffer(m_frame, 0) < 0)
            return false;
        if (m_api->av_audio_fifo_read(m_fifo, reinterpret_cast<void**>(m_frame->data), n) != n)
            return false;
        // Timestamps count samples, running on across frames from zero at the header.
        m_frame->pts = m_nextPts;
        m_nextPts += n;
        if (!sendFrame(m_frame))
            return false;
    }
    return true;
}

bool FfmpegAacFileWriter::sendFrame(AVFrame* frame)
{
    // A null frame puts the encoder into draining, after which the loop below collects its
    // remaining packets.
    int rc = m_api->avcodec_send_frame(m_codec, frame);
    if (rc < 0) {
        m_error = ffmpegError(rc);
        return false;
    }
    for (;;) {
        rc = m_api->avcodec_receive_packet(m_codec, m_packet);
        // EAGAIN means it needs more input, EOF that draining is done; both end a successful send.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return true;
        if (rc < 0) {
            m_error = ffmpegError(rc);
            return false;
        }
        m_packet->stream_index = 0;
        // The muxer may have changed the stream's time base when writing the header, so each
        // packet is rescaled from the codec's.
        m_api->av_packet_rescale_ts(m_packet, m_codec->time_base, m_format->streams[0]->time_base);
        rc = m_api->av_interleaved_write_frame(m_format, m_packet);
        if (rc < 0) {
            m_error = ffmpegError(rc);
            return false;
        }
    }
}

bool FfmpegAacFileWriter::finish(QString* error)
{
    if (!isOpen()) {
        if (error)
            *error = QStringLiteral("No recording is open.");
        return false;
    }
    // Stopped before any encoder ran: waitForApi loads on this thread if nobody started, else
    // waits for the worker.
    if (!m_format && !m_failed) {
        // Stopped before the libraries were loaded: wait for them (they have been loading for the
        // whole recording), then encode it all.
        QString reason;
        const FfmpegApi* api = m_library.waitForApi(&reason);
        if (!api) {
            if (error)
                *error = QStringLiteral("The AAC encoder is not available. %1").arg(reason);
            abort();
            return false;
        }
        // startEncoder encodes m_waiting; on failure it has already aborted and set `error`.
        if (!startEncoder(*api, error))
            return false;
    }
    // Reached without an encoder only when the library failed during write().
    if (!m_format) {
        if (error)
            *error = QStringLiteral("The AAC encoder is not available. %1").arg(m_library.error());
        abort();
        return false;
    }
    // The FIFO's remainder is sent before the null frame that drains the encoder; the trailer and
    // close below run even when this fails, so the file is closed.
    bool ok = !m_failed && encodeFromFifo(true) && sendFrame(nullptr);
    int rc = m_api->av_write_trailer(m_format);
    if (rc < 0) {
        ok = false;
        m_error = ffmpegError(rc);
    }
    // Closing can report a late write error; avio_closep also nulls pb so release() does not close
    // it again.
    rc = m_api->avio_closep(&m_format->pb);
    if (rc < 0) {
        ok = false;
        m_error = ffmpegError(rc);
    }
    if (!ok && error)
        *error = QStringLiteral("Writing the recording failed: %1").arg(m_error);
    // The file is kept whatever `ok` is; only abort() removes it.
    release();
    m_path.clear();
    return ok;
}

void FfmpegAacFileWriter::abort()
{
    // On a writer with no recording this only releases.
    const bool hadFile = !m_path.isEmpty();
    release();
    if (hadFile)
        QFile::remove(m_path);
    m_path.clear();
}

void FfmpegAacFileWriter::release()
{
    // Cleared before the m_api check, since samples are kept before any api is set.
    m_waiting.clear();
    // Without m_api no FFmpeg object exists: startEncoder sets it before allocating any.
    if (!m_api)
        return;
    if (m_format) {
        if (m_format->pb)
            m_api->avio_closep(&m_format->pb);
        m_api->avformat_free_context(m_format);
        m_format = nullptr;
    }
    // The pointer-to-pointer free functions null the members themselves; the format and the FIFO
    // are nulled by hand.
    m_api->avcodec_free_context(&m_codec);
    m_api->swr_free(&m_swr);
    if (m_fifo) {
        m_api->av_audio_fifo_free(m_fifo);
        m_fifo = nullptr;
    }
    m_api->av_frame_free(&m_frame);
    m_api->av_packet_free(&m_packet);
    // The next recording takes the api again from the library.
    m_api = nullptr;
}
