/*
 * Declares a table of FFmpeg function pointers built from one list of library and function pairs.
 * The list is a macro that applies another macro, X, to each pair: here it makes the pointer
 * members, and FFmpegLibraries.cpp expands it again to look each name up with dlsym in the library
 * written beside it. Callers get the table from load(), check it for null and call through its
 * members. A function added to the list gains its member and its lookup together, but its first
 * argument must name one of the library variables in the loader.
 */
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <string>

namespace ovra {

// The FFmpeg functions that AudioFile, SoundInfo and VideoWriter call, found in FFmpeg's libraries the first time
// a sound file is read. The executable doesn't link them: they and the seventy libraries they load
// in turn are mapped only by a process that reads a sound, not by every start of a tool mode.
#define OVRA_FFMPEG_FUNCTIONS(X)                                                                             \
    X(avutil, av_log_set_level)                                                                              \
    X(avutil, av_strerror)                                                                                   \
    X(avutil, av_dict_set)                                                                                   \
    X(avutil, av_dict_free)                                                                                  \
    X(avutil, av_malloc)                                                                                     \
    X(avutil, av_free)                                                                                       \
    X(avutil, av_freep)                                                                                      \
    X(avutil, av_rescale_q)                                                                                  \
    X(avutil, av_frame_alloc)                                                                                \
    X(avutil, av_frame_free)                                                                                 \
    X(avutil, av_frame_unref)                                                                                \
    X(avutil, av_frame_get_buffer)                                                                           \
    X(avutil, av_frame_make_writable)                                                                        \
    X(avutil, av_log_set_callback)                                                                           \
    X(avutil, av_log_format_line2)                                                                           \
    X(swscale, sws_getCachedContext)                                                                         \
    X(swscale, sws_scale)                                                                                    \
    X(swscale, sws_freeContext)                                                                              \
    X(swresample, swr_alloc_set_opts2)                                                                       \
    X(swresample, swr_set_matrix)                                                                            \
    X(swresample, swr_init)                                                                                  \
    X(swresample, swr_free)                                                                                  \
    X(swresample, swr_get_out_samples)                                                                       \
    X(swresample, swr_convert)                                                                               \
    X(avcodec, avcodec_alloc_context3)                                                                       \
    X(avcodec, avcodec_free_context)                                                                         \
    X(avcodec, avcodec_parameters_to_context)                                                                \
    X(avcodec, avcodec_open2)                                                                                \
    X(avcodec, avcodec_send_packet)                                                                          \
    X(avcodec, avcodec_receive_frame)                                                                        \
    X(avcodec, av_packet_alloc)                                                                              \
    X(avcodec, av_packet_free)                                                                               \
    X(avcodec, av_packet_unref)                                                                              \
    X(avcodec, av_packet_rescale_ts)                                                                         \
    X(avcodec, avcodec_find_encoder_by_name)                                                                 \
    X(avcodec, avcodec_parameters_from_context)                                                              \
    X(avcodec, avcodec_send_frame)                                                                           \
    X(avcodec, avcodec_receive_packet)                                                                       \
    X(avformat, avformat_alloc_context)                                                                      \
    X(avformat, avformat_open_input)                                                                         \
    X(avformat, avformat_find_stream_info)                                                                   \
    X(avformat, avformat_close_input)                                                                        \
    X(avformat, av_find_best_stream)                                                                         \
    X(avformat, av_read_frame)                                                                               \
    X(avformat, avio_alloc_context)                                                                          \
    X(avformat, avio_context_free)                                                                           \
    X(avformat, avformat_alloc_output_context2)                                                              \
    X(avformat, avformat_free_context)                                                                       \
    X(avformat, avformat_new_stream)                                                                         \
    X(avformat, avformat_write_header)                                                                       \
    X(avformat, av_interleaved_write_frame)                                                                  \
    X(avformat, av_write_trailer)                                                                            \
    X(avformat, avio_open)                                                                                   \
    X(avformat, avio_closep)

// Each member has the name of the function it points to, so a call through the table reads like
// the plain FFmpeg call. The loader fills a single static instance and load() returns a const
// pointer into it, so callers neither own nor free it. A table made any other way holds only null
// pointers. Lookups stop at the first missing function: without sws_scale, sws_getCachedContext is
// set but sws_freeContext and everything after it in the list stay null, which is why load() gives
// out the table only when it is complete.
struct FFmpeg {
// For the pair avutil, av_malloc this gives decltype(&::av_malloc) av_malloc = nullptr; the
// library is not used here. Taking the type from the header keeps each pointer's signature equal
// to the declaration callers compile against. The leading :: is needed because the member has the
// function's own name and would otherwise hide it. dlsym matches names only, not signatures, so
// the types hold because the loader opens the major versions of these same headers.
#define OVRA_FFMPEG_POINTER(library, name) decltype(&::name) name = nullptr;
    // The list puts nothing between its entries, so the macro passed in has to end each one
    // itself, here with the member's semicolon. The order of the list is the order of the members
    // and of the lookups.
    OVRA_FFMPEG_FUNCTIONS(OVRA_FFMPEG_POINTER)
#undef OVRA_FFMPEG_POINTER

    // The functions, loaded once (safe from any thread); null when a library or one of the
    // functions isn't there, and then `problem()` says which.
    static const FFmpeg* load();
    // Starts the load itself if nothing has yet, so it may be called before load(). The text is
    // empty after a complete load. Otherwise it names the first failure only, since the loader
    // stops there: a library with dlerror's reason, or a library and the function it lacks. The
    // outcome is kept, so a library installed later isn't found until the process restarts.
    static std::string problem();
};

} // namespace ovra
