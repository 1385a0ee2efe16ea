#include "platform/AudioFile.h"

#include "platform/FFmpegLibraries.h"

#include <algorithm>
#include <cstring>

namespace ovra {

namespace {

// FFmpeg's functions: open() makes sure they are there before anything else calls them.
const FFmpeg& av() { return *FFmpeg::load(); }

[[noreturn]] void fail(const std::string& why);

// The reasons reach the caller as errors; the library's own chatter about odd files stays quiet.
void quietLibrary()
{
    if (!FFmpeg::load())
        fail("sounds can't be read here: " + FFmpeg::problem());
    static const bool once = [] {
        av().av_log_set_level(AV_LOG_FATAL);
        return true;
    }();
    (void)once;
}

[[noreturn]] void fail(const std::string& why) { throw AudioError(why); }

std::string describe(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av().av_strerror(code, text, sizeof text);
    return text;
}

// Bytes in memory, read through a custom I/O context.
struct Memory {
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    std::int64_t position = 0;

    static int read(void* opaque, std::uint8_t* into, int size)
    {
        auto* m = static_cast<Memory*>(opaque);
        auto left = std::int64_t(m->bytes->size()) - m->position;
        if (left <= 0)
            return AVERROR_EOF;
        int n = int(std::min<std::int64_t>(left, size));
        std::memcpy(into, m->bytes->data() + m->position, std::size_t(n));
        m->position += n;
        return n;
    }
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence)
    {
        auto* m = static_cast<Memory*>(opaque);
        auto size = std::int64_t(m->bytes->size());
        if (whence & AVSEEK_SIZE)
            return size;
        std::int64_t to = offset;
        switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET: break;
        case SEEK_CUR: to = m->position + offset; break;
        case SEEK_END: to = size + offset; break;
        default: return -1;
        }
        if (to < 0 || to > size)
            return -1;
        m->position = to;
        return to;
    }
};

} // namespace

struct AudioFile::State {
    std::unique_ptr<Memory> memory;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    bool drained = false; // the decoder gave its last frame
    // Converted samples not yet read.
    std::vector<std::int16_t> pending;
    std::size_t pendingAt = 0;

    ~State()
    {
        av().av_frame_free(&frame);
        av().av_packet_free(&packet);
        av().swr_free(&resampler);
        av().avcodec_free_context(&codec);
        av().avformat_close_input(&format);
        if (io) {
            av().av_freep(&io->buffer);
            av().avio_context_free(&io);
        }
    }

    // Opens the container (set up by the caller) and its best audio stream; throws saying why not.
    void start()
    {
        if (int r = av().avformat_find_stream_info(format, nullptr); r < 0)
            fail("no stream information: " + describe(r));
        const AVCodec* decoder = nullptr;
        stream = av().av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (stream < 0 || !decoder)
            fail("no audio in the file");
        codec = av().avcodec_alloc_context3(decoder);
        if (!codec || av().avcodec_parameters_to_context(codec, format->streams[stream]->codecpar) < 0)
            fail("the audio can't be decoded");
        if (int r = av().avcodec_open2(codec, decoder, nullptr); r < 0)
            fail("the audio can't be decoded: " + describe(r));
        if (codec->ch_layout.nb_channels <= 0 || codec->sample_rate <= 0)
            fail("the audio has no channels");
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        if (av().swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_S16, sampleRate, &codec->ch_layout, codec->sample_fmt,
                                codec->sample_rate, 0, nullptr) < 0)
            fail("the audio can't be converted");
        // A mono sound plays at its own level on both sides (not 3 dB down, as a centre
        // speaker's share of a surround mix would).
        if (codec->ch_layout.nb_channels == 1) {
            const double both[2] = {1.0, 1.0};
            if (av().swr_set_matrix(resampler, both, 1) < 0)
                fail("the audio can't be converted");
        }
        if (av().swr_init(resampler) < 0)
            fail("the audio can't be converted");
        packet = av().av_packet_alloc();
        frame = av().av_frame_alloc();
        if (!packet || !frame)
            fail("out of memory");
    }

    // Converts one more decoded frame into `pending`; false at the end (or on an error).
    bool decodeMore()
    {
        while (true) {
            int r = av().avcodec_receive_frame(codec, frame);
            if (r == 0) {
                int room = av().swr_get_out_samples(resampler, frame->nb_samples);
                pending.resize(std::size_t(std::max(room, 0)) * channels);
                auto* out = reinterpret_cast<std::uint8_t*>(pending.data());
                int got = av().swr_convert(resampler, &out, room, const_cast<const std::uint8_t**>(frame->extended_data),
                                      frame->nb_samples);
                av().av_frame_unref(frame);
                pending.resize(std::size_t(std::max(got, 0)) * channels);
                pendingAt = 0;
                if (got > 0)
                    return true;
                continue;
            }
            if (r == AVERROR_EOF) {
                if (drained)
                    return false;
                // What the resampler still holds.
                drained = true;
                int room = av().swr_get_out_samples(resampler, 0);
                pending.resize(std::size_t(std::max(room, 0)) * channels);
                auto* out = reinterpret_cast<std::uint8_t*>(pending.data());
                int got = room > 0 ? av().swr_convert(resampler, &out, room, nullptr, 0) : 0;
                pending.resize(std::size_t(std::max(got, 0)) * channels);
                pendingAt = 0;
                return got > 0;
            }
            if (r != AVERROR(EAGAIN))
                return false;
            // The decoder wants input.
            while (true) {
                int read = av().av_read_frame(format, packet);
                if (read < 0) {
                    av().avcodec_send_packet(codec, nullptr);
                    break;
                }
                bool ours = packet->stream_index == stream;
                if (ours)
                    av().avcodec_send_packet(codec, packet);
                av().av_packet_unref(packet);
                if (ours)
                    break;
            }
        }
    }
};

AudioFile::AudioFile(std::unique_ptr<State> state) : state_(std::move(state)) {}
AudioFile::~AudioFile() = default;

std::unique_ptr<AudioFile> AudioFile::open(const std::string& path)
{
    quietLibrary();
    auto state = std::make_unique<State>();
    AVDictionary* options = nullptr;
    // Local files only, whatever the name looks like.
    av().av_dict_set(&options, "protocol_whitelist", "file", 0);
    int r = av().avformat_open_input(&state->format, path.c_str(), nullptr, &options);
    av().av_dict_free(&options);
    if (r < 0)
        fail("can't open " + path + ": " + describe(r));
    state->start();
    return std::unique_ptr<AudioFile>(new AudioFile(std::move(state)));
}

std::unique_ptr<AudioFile> AudioFile::open(std::shared_ptr<const std::vector<std::uint8_t>> bytes)
{
    quietLibrary();
    if (!bytes || bytes->empty())
        fail("no bytes");
    auto state = std::make_unique<State>();
    state->memory = std::make_unique<Memory>(Memory{std::move(bytes), 0});
    constexpr int bufferSize = 32 * 1024;
    auto* buffer = static_cast<unsigned char*>(av().av_malloc(bufferSize));
    state->io = av().avio_alloc_context(buffer, bufferSize, 0, state->memory.get(), &Memory::read, nullptr, &Memory::seek);
    state->format = av().avformat_alloc_context();
    if (!state->io || !state->format) {
        if (!state->io)
            av().av_free(buffer);
        fail("out of memory");
    }
    state->format->pb = state->io;
    state->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Bytes that name other files (playlists, concat lists) open nothing.
    AVDictionary* options = nullptr;
    av().av_dict_set(&options, "protocol_whitelist", "none", 0);
    int opened = av().avformat_open_input(&state->format, nullptr, nullptr, &options);
    av().av_dict_free(&options);
    if (int r = opened; r < 0)
        fail("not a sound: " + describe(r));
    state->start();
    return std::unique_ptr<AudioFile>(new AudioFile(std::move(state)));
}

double AudioFile::duration() const
{
    if (state_->format->duration > 0)
        return double(state_->format->duration) / AV_TIME_BASE;
    const AVStream* s = state_->format->streams[state_->stream];
    if (s->duration > 0)
        return double(s->duration) * av_q2d(s->time_base);
    return 0;
}

std::size_t AudioFile::read(std::int16_t* out, std::size_t frames)
{
    std::size_t done = 0;
    while (done < frames) {
        if (state_->pendingAt >= state_->pending.size() && !state_->decodeMore())
            break;
        std::size_t available = (state_->pending.size() - state_->pendingAt) / channels;
        std::size_t n = std::min(available, frames - done);
        std::memcpy(out + done * channels, state_->pending.data() + state_->pendingAt, n * channels * sizeof(std::int16_t));
        state_->pendingAt += n * channels;
        done += n;
    }
    return done;
}

} // namespace ovra
