/*
 * Declares one table of function pointers covering every FFmpeg function the AAC writer calls,
 * generated from a single X-macro list. The same list expands twice: here into the struct's
 * fields, and in FfmpegLibrary's load() into one resolve call per name, so the fields and what
 * gets resolved stay in step. The headers are needed only for declarations, types and constants
 * such as AV_ERROR_MAX_STRING_SIZE, AV_CHANNEL_LAYOUT_MONO and the LIB*_VERSION_MAJOR numbers that
 * choose the library files. They are wrapped in extern "C" because FFmpeg's headers are C. A
 * function newly used by the writer needs only a new F(name) line in the list to get both a field
 * and a resolve step.
 */
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

// Every FFmpeg function the AAC writer calls. The libraries are opened at run time (FfmpegLibrary),
// so the writer calls them through these pointers; their types come from the headers the program
// was built against, whose major versions name the libraries opened.
#define TALVORI_FFMPEG_FUNCTIONS(F)                                                                          \
    F(av_log_set_level)                                                                                      \
    F(av_strerror)                                                                                           \
    F(av_dict_set)                                                                                           \
    F(av_dict_free)                                                                                          \
    F(av_channel_layout_default)                                                                             \
    F(av_samples_alloc)                                                                                      \
    F(av_freep)                                                                                              \
    F(av_audio_fifo_alloc)                                                                                   \
    F(av_audio_fifo_free)                                                                                    \
    F(av_audio_fifo_read)                                                                                    \
    F(av_audio_fifo_write)                                                                                   \
    F(av_audio_fifo_size)                                                                                    \
    F(av_frame_alloc)                                                                                        \
    F(av_frame_free)                                                                                         \
    F(av_frame_unref)                                                                                        \
    F(av_frame_get_buffer)                                                                                   \
    F(av_packet_alloc)                                                                                       \
    F(av_packet_free)                                                                                        \
    F(av_packet_rescale_ts)                                                                                  \
    F(avcodec_find_encoder)                                                                                  \
    F(avcodec_alloc_context3)                                                                                \
    F(avcodec_free_context)                                                                                  \
    F(avcodec_open2)                                                                                         \
    F(avcodec_parameters_from_context)                                                                       \
    F(avcodec_send_frame)                                                                                    \
    F(avcodec_receive_packet)                                                                                \
    F(avformat_alloc_output_context2)                                                                        \
    F(avformat_new_stream)                                                                                   \
    F(avformat_write_header)                                                                                 \
    F(avformat_free_context)                                                                                 \
    F(av_interleaved_write_frame)                                                                            \
    F(av_write_trailer)                                                                                      \
    F(avio_open)                                                                                             \
    F(avio_closep)                                                                                           \
    F(swr_alloc_set_opts2)                                                                                   \
    F(swr_init)                                                                                              \
    F(swr_convert)                                                                                           \
    F(swr_free)

// Every pointer starts null; the table is handed out only once FfmpegLibrary's status is loaded.
struct FfmpegApi {
// decltype(&::name) takes the exact pointer type from the header's declaration, so a call through
// api->name type-checks like a direct call. decltype is unevaluated, so the program holds no
// link-time reference to the symbol; ::name names the global C function, not the field being
// declared.
#define TALVORI_FFMPEG_POINTER(name) decltype(&::name) name = nullptr;
    // One field per listed name, in the list's order.
    TALVORI_FFMPEG_FUNCTIONS(TALVORI_FFMPEG_POINTER)
#undef TALVORI_FFMPEG_POINTER
};
