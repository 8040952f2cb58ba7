#pragma once

#include "platform/AacFileWriter.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;
struct AVAudioFifo;

// AAC in an MPEG-4 file through FFmpeg's native encoder. That encoder takes planar float, so the
// 16-bit samples are converted with libswresample and handed over in whole encoder frames.
class FfmpegAacFileWriter final : public AacFileWriter {
public:
    FfmpegAacFileWriter() = default;
    ~FfmpegAacFileWriter() override;
    FfmpegAacFileWriter(const FfmpegAacFileWriter&) = delete;
    FfmpegAacFileWriter& operator=(const FfmpegAacFileWriter&) = delete;

    bool open(const QString& path, QString* error) override;
    bool write(const QByteArray& pcm) override;
    bool finish(QString* error) override;
    void abort() override;
    bool isOpen() const override { return m_format != nullptr; }

private:
    bool encodeFromFifo(bool flushAll);
    bool sendFrame(AVFrame* frame);
    void release();

    QString m_path;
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
