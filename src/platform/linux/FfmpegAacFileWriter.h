#pragma once

#include "platform/AacFileWriter.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;
struct AVAudioFifo;
struct FfmpegApi;
class FfmpegLibrary;

// AAC in an MPEG-4 file through FFmpeg's native encoder. That encoder takes planar float, so the
// 16-bit samples are converted with libswresample and handed over in whole encoder frames.
// FFmpeg is opened at run time: a recording that starts before the libraries are loaded creates
// its file at once and keeps the samples until they are; finishing it waits for them.
class FfmpegAacFileWriter final : public AacFileWriter {
public:
    explicit FfmpegAacFileWriter(FfmpegLibrary& library);
    ~FfmpegAacFileWriter() override;
    FfmpegAacFileWriter(const FfmpegAacFileWriter&) = delete;
    FfmpegAacFileWriter& operator=(const FfmpegAacFileWriter&) = delete;

    bool open(const QString& path, QString* error) override;
    bool write(const QByteArray& pcm) override;
    bool finish(QString* error) override;
    void abort() override;
    bool isOpen() const override { return !m_path.isEmpty(); }

private:
    // Sets up the encoder and the file's header, then encodes the samples kept meanwhile.
    bool startEncoder(const FfmpegApi& api, QString* error);
    bool encode(const QByteArray& pcm);
    bool encodeFromFifo(bool flushAll);
    bool sendFrame(AVFrame* frame);
    QString ffmpegError(int code) const;
    void release();

    FfmpegLibrary& m_library;
    const FfmpegApi* m_api = nullptr; // set while the encoder runs
    QString m_path;
    QByteArray m_waiting; // samples recorded before the libraries were loaded
    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    SwrContext* m_swr = nullptr;
    AVAudioFifo* m_fifo = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    long long m_nextPts = 0;
    bool m_failed = false;
    QString m_error;
};
