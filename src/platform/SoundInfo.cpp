/*
 * Reads a sound's length by opening the file with FFmpeg, picking its best audio stream and
 * dividing frames by the sample rate, or else using the container's own duration. When the
 * libraries don't load or a step fails, the result is empty.
 */
#include "platform/SoundInfo.h"

#include "platform/FFmpegLibraries.h"

namespace ovra::SoundInfo {

std::optional<double> seconds(const std::string& path)
{
    const FFmpeg* ff = FFmpeg::load();
    if (!ff)
        return std::nullopt;
    ff->av_log_set_level(AV_LOG_QUIET);
    AVDictionary* options = nullptr;
    ff->av_dict_set(&options, "protocol_whitelist", "file", 0);
    ff->av_dict_set(&options, "format_whitelist", "wav,caf,mp3,mov,aac", 0);
    AVFormatContext* context = nullptr;
    // The explicit scheme keeps a path with a colon in it from being read as another protocol.
    std::string url = "file:" + path;
    int opened = ff->avformat_open_input(&context, url.c_str(), nullptr, &options);
    // Opening leaves the options it didn't use in the dictionary, so it is freed on success and
    // failure alike.
    ff->av_dict_free(&options);
    if (opened < 0)
        return std::nullopt;
    std::optional<double> length;
    if (ff->avformat_find_stream_info(context, nullptr) >= 0) {
        int index = ff->av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (index >= 0) {
            const AVStream* stream = context->streams[index];
            int rate = stream->codecpar->sample_rate;
            if (rate > 0) {
                if (stream->duration != AV_NOPTS_VALUE && stream->duration >= 0) {
                    // Frames at the sample rate, from the stream's own clock.
                    double frames = double(ff->av_rescale_q(stream->duration, stream->time_base, AVRational{1, rate}));
                    // A duration of 28224000 in a 1/14112000 time base at 44100 Hz is 88200
                    // frames, so 2 seconds.
                    length = frames / rate;
                } else if (context->duration != AV_NOPTS_VALUE && context->duration >= 0) {
                    // Counted in AV_TIME_BASE units: 2500000 gives 2.5 seconds.
                    length = double(context->duration) / AV_TIME_BASE;
                }
            }
        }
    }
    ff->avformat_close_input(&context);
    return length;
}

} // namespace ovra::SoundInfo
