/*
 * Reads sounds from a path or from memory as 16-bit stereo samples at one fixed rate. open() first
 * tries PlainWave, which takes the samples straight from a matching WAV file; anything else goes
 * through FFmpeg's container reader, decoder and resampler. Either way ends in a State, which
 * duration() and read() ask which of the two applies. On the FFmpeg way quietLibrary() must come
 * before other library calls, then the container is opened, then start() prepares decoding, and
 * read() empties `pending` and refills it through decodeMore(). Opening fails with an AudioError,
 * whereas read() just returns fewer frames.
 */
#include "platform/AudioFile.h"

#include "platform/FFmpegLibraries.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>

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
    // The initialiser of a local static runs once even when several threads arrive together. It
    // stands after the check above because av() dereferences the loaded library.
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
    // Shared ownership keeps the bytes alive for as long as the I/O context may read them.
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    // Offset of the next byte to read; read() and seek() keep it between 0 and the size.
    std::int64_t position = 0;

    static int read(void* opaque, std::uint8_t* into, int size)
    {
        auto* m = static_cast<Memory*>(opaque);
        auto left = std::int64_t(m->bytes->size()) - m->position;
        // FFmpeg expects AVERROR_EOF at the end, not a count of 0.
        if (left <= 0)
            return AVERROR_EOF;
        // The smaller value is taken in 64 bits before narrowing, as what is left may not fit an
        // int.
        int n = int(std::min<std::int64_t>(left, size));
        std::memcpy(into, m->bytes->data() + m->position, std::size_t(n));
        m->position += n;
        return n;
    }
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence)
    {
        auto* m = static_cast<Memory*>(opaque);
        auto size = std::int64_t(m->bytes->size());
        // With AVSEEK_SIZE the library only asks for the total size, and the position must not
        // move.
        if (whence & AVSEEK_SIZE)
            return size;
        std::int64_t to = offset;
        // AVSEEK_FORCE is a flag added to the origin, so it is masked off before comparing.
        switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET: break;
        case SEEK_CUR: to = m->position + offset; break;
        case SEEK_END: to = size + offset; break;
        default: return -1;
        }
        // The end itself is a valid position; the next read there reports the end of the file.
        if (to < 0 || to > size)
            return -1;
        m->position = to;
        return to;
    }
};

} // namespace

namespace {

// A plain WAV file already in the form read() gives (16-bit PCM at 44100 Hz, mono or stereo),
// read without the library: the sounds Ovra ships and most chimes are such files, so playing them
// maps none of FFmpeg's libraries.
class PlainWave {
public:
    // The bytes from `at` on, up to `size`; fewer at the end.
    using Reader = std::function<std::size_t(std::uint64_t at, std::uint8_t* into, std::size_t size)>;

    // A reader over the file, or none when it isn't such a WAV file.
    static std::optional<PlainWave> recognise(Reader read)
    {
        // Checks the 12-byte RIFF header, then walks the chunks to "fmt ". An unsuitable format or
        // a short read gives none, and open() then turns to FFmpeg. The reader takes absolute
        // offsets, so no file position has to be kept between calls.
        std::uint8_t head[12];
        if (read(0, head, 12) != 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
            return std::nullopt;
        std::uint64_t at = 12;
        // The limit ends the walk through a file made of endless tiny chunks.
        for (int chunks = 0; chunks < 64; ++chunks) {
            std::uint8_t chunk[8];
            if (read(at, chunk, 8) != 8)
                return std::nullopt;
            std::uint64_t size = little32(chunk + 4);
            at += 8;
            if (std::memcmp(chunk, "fmt ", 4) == 0) {
                std::uint8_t f[40] = {};
                std::size_t got = read(at, f, std::size_t(std::min<std::uint64_t>(size, sizeof f)));
                // 16 bytes hold the fields tested below; a shorter chunk can't describe the
                // format.
                if (got < 16)
                    return std::nullopt;
                unsigned tag = little16(f), channels = little16(f + 2), bits = little16(f + 14);
                // WAVE_FORMAT_EXTENSIBLE names its format in the sub-format's first two bytes.
                if (tag == 0xFFFE && got >= 26)
                    tag = little16(f + 24);
                // The last test compares the bytes per frame with the channel count, 2 for mono
                // and 4 for stereo, because read() steps through the samples by that size.
                bool plain = tag == 1 && bits == 16 && little32(f + 4) == std::uint32_t(AudioFile::sampleRate) &&
                        (channels == 1 || channels == 2) && little16(f + 12) == channels * 2;
                if (!plain)
                    return std::nullopt;
                PlainWave wave;
                wave.channels_ = int(channels);
                wave.read_ = read;
                // A chunk of odd size is followed by one padding byte, so 17 bytes move on by 18.
                // With a 16-byte format chunk straight after the header this is 20 + 16 = 36,
                // where the next chunk begins.
                wave.afterFormat_ = at + size + (size & 1);
                return wave.findData() ? std::optional<PlainWave>(std::move(wave)) : std::nullopt;
            }
            at += size + (size & 1);
        }
        return std::nullopt;
    }

    double duration() const { return double(frames_) / AudioFile::sampleRate; }

    // Up to `frames` stereo frames into `out`.
    std::size_t read(std::int16_t* out, std::size_t frames)
    {
        // done_ never passes frames_, so the unsigned subtraction can't wrap.
        std::size_t n = std::size_t(std::min<std::uint64_t>(frames, frames_ - done_));
        if (n == 0)
            return 0;
        std::size_t bytes = n * std::size_t(channels_) * 2;
        buffer_.resize(bytes);
        std::size_t got = read_(at_ + done_ * std::uint64_t(channels_) * 2, buffer_.data(), bytes);
        // Only whole frames count: 10 bytes of stereo are 2 frames. done_ grows by whole frames
        // too, so the next read starts at the one that was cut.
        n = got / (std::size_t(channels_) * 2);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t* frame = buffer_.data() + i * std::size_t(channels_) * 2;
            // The cast gives the 16 bits their sign: 0xFFFF becomes -1.
            auto left = std::int16_t(little16(frame));
            out[2 * i] = left;
            out[2 * i + 1] = channels_ == 2 ? std::int16_t(little16(frame + 2)) : left;
        }
        done_ += n;
        // With frames_ lowered, later calls return 0 without touching the file, and duration()
        // gives what was really there.
        if (n == 0)
            frames_ = done_; // the file ended before its data chunk did
        return n;
    }

private:
    // Put together byte by byte, so the result depends neither on the machine's byte order nor on
    // alignment.
    static unsigned little16(const std::uint8_t* b) { return unsigned(b[0]) | unsigned(b[1]) << 8; }
    static std::uint32_t little32(const std::uint8_t* b)
    {
        return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
    }

    // The data chunk after the format chunk: where its samples start and how many frames it holds.
    bool findData()
    {
        // Starts behind the format chunk, so a data chunk placed before it isn't found and the
        // file goes to FFmpeg.
        std::uint64_t at = afterFormat_;
        for (int chunks = 0; chunks < 64; ++chunks) {
            std::uint8_t chunk[8];
            if (read_(at, chunk, 8) != 8)
                return false;
            std::uint64_t size = little32(chunk + 4);
            at += 8;
            if (std::memcmp(chunk, "data", 4) == 0) {
                at_ = at;
                // A partial frame at the end is dropped by the division.
                frames_ = size / (std::uint64_t(channels_) * 2);
                return true;
            }
            at += size + (size & 1);
        }
        return false;
    }

    // Its captures keep the open file or the shared bytes alive as long as this object.
    Reader read_;
    int channels_ = 0;
    std::uint64_t afterFormat_ = 0;
    // Byte offset of the first sample, just behind the data chunk's 8-byte header.
    std::uint64_t at_ = 0;
    std::uint64_t frames_ = 0;
    // Frames already handed out, from which the next read's offset is computed.
    std::uint64_t done_ = 0;
    std::vector<std::uint8_t> buffer_;
};

} // namespace

struct AudioFile::State {
    // Set for a plain WAV file, which then uses none of the fields below.
    std::optional<PlainWave> wave;
    // The I/O context holds a plain pointer to this, so it must live until `io` is freed; the
    // destructor's body runs before the members go.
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
    // Counted in samples, not frames, and so moved on by two for each stereo frame.
    std::size_t pendingAt = 0;

    ~State()
    {
        // A plain wave may never have loaded FFmpeg, so av() must not be reached from here.
        if (wave)
            return;
        // These calls accept null pointers, so a state abandoned halfway, when start() throws, is
        // cleaned up the same way.
        av().av_frame_free(&frame);
        av().av_packet_free(&packet);
        av().swr_free(&resampler);
        av().avcodec_free_context(&codec);
        av().avformat_close_input(&format);
        // Set only for sounds in memory, where closing the format leaves the custom context to its
        // owner. The buffer is taken from the context because the library may have replaced the
        // one it was given.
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
            // Two output rows of one input column, each at full level. The matrix has to be set
            // before swr_init(), which would otherwise work out its own.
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
        // Asks the decoder for a frame first and feeds it a packet only when it wants input. At
        // the end of the file the decoder is flushed, then the resampler once, and after that the
        // answer stays false.
        while (true) {
            int r = av().avcodec_receive_frame(codec, frame);
            if (r == 0) {
                // An upper bound per channel that includes samples held back earlier, so `pending`
                // is made that large and then cut to what came out. A frame of 1024 samples at
                // 48000 Hz gives about 941 at 44100 Hz.
                int room = av().swr_get_out_samples(resampler, frame->nb_samples);
                pending.resize(std::size_t(std::max(room, 0)) * channels);
                auto* out = reinterpret_cast<std::uint8_t*>(pending.data());
                int got = av().swr_convert(resampler, &out, room, const_cast<const std::uint8_t**>(frame->extended_data),
                                      frame->nb_samples);
                av().av_frame_unref(frame);
                pending.resize(std::size_t(std::max(got, 0)) * channels);
                pendingAt = 0;
                // The resampler may keep a short frame entirely to itself; then the next frame is
                // tried instead of reporting the end.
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
                // No input means flushing: the resampler hands over the samples it was holding for
                // its filter.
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
                    // An empty packet tells the decoder that no more input comes; it then gives
                    // its remaining frames and finally AVERROR_EOF. A read error is treated like
                    // the end of the file.
                    av().avcodec_send_packet(codec, nullptr);
                    break;
                }
                // Packets of other streams, such as a cover picture, are released and skipped
                // until one of the chosen stream was sent.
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
    // A path that can't be opened here falls through to FFmpeg, whose error then becomes the
    // message.
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        // std::function needs copyable captures, hence a shared pointer; the file closes when the
        // last copy of the reader goes.
        std::shared_ptr<std::FILE> file(f, &std::fclose);
        auto wave = PlainWave::recognise([file](std::uint64_t at, std::uint8_t* into, std::size_t size) -> std::size_t {
            if (fseeko(file.get(), off_t(at), SEEK_SET) != 0)
                return 0;
            return std::fread(into, 1, size, file.get());
        });
        if (wave) {
            auto state = std::make_unique<State>();
            state->wave = std::move(wave);
            return std::unique_ptr<AudioFile>(new AudioFile(std::move(state)));
        }
    }
    quietLibrary();
    auto state = std::make_unique<State>();
    AVDictionary* options = nullptr;
    // Local files only, whatever the name looks like.
    av().av_dict_set(&options, "protocol_whitelist", "file", 0);
    int r = av().avformat_open_input(&state->format, path.c_str(), nullptr, &options);
    // Freed before the result is looked at, so that throwing doesn't leak the options. After a
    // failed opening the library has already released the format context and set it to null.
    av().av_dict_free(&options);
    if (r < 0)
        fail("can't open " + path + ": " + describe(r));
    state->start();
    return std::unique_ptr<AudioFile>(new AudioFile(std::move(state)));
}

std::unique_ptr<AudioFile> AudioFile::open(std::shared_ptr<const std::vector<std::uint8_t>> bytes)
{
    if (!bytes || bytes->empty())
        fail("no bytes");
    auto wave = PlainWave::recognise([bytes](std::uint64_t at, std::uint8_t* into, std::size_t size) -> std::size_t {
        if (at >= bytes->size())
            return 0;
        std::size_t n = std::size_t(std::min<std::uint64_t>(size, bytes->size() - at));
        std::memcpy(into, bytes->data() + at, n);
        return n;
    });
    if (wave) {
        auto state = std::make_unique<State>();
        state->wave = std::move(wave);
        return std::unique_ptr<AudioFile>(new AudioFile(std::move(state)));
    }
    quietLibrary();
    auto state = std::make_unique<State>();
    // Moved only now, after the reader above has taken its own share of the bytes.
    state->memory = std::make_unique<Memory>(Memory{std::move(bytes), 0});
    constexpr int bufferSize = 32 * 1024;
    auto* buffer = static_cast<unsigned char*>(av().av_malloc(bufferSize));
    state->io = av().avio_alloc_context(buffer, bufferSize, 0, state->memory.get(), &Memory::read, nullptr, &Memory::seek);
    state->format = av().avformat_alloc_context();
    if (!state->io || !state->format) {
        // Without a context nobody owns the buffer yet, so it is freed here; otherwise the state's
        // destructor frees it.
        if (!state->io)
            av().av_free(buffer);
        fail("out of memory");
    }
    state->format->pb = state->io;
    // Marks `pb` as belonging to the caller, so closing the format doesn't free it a second time.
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
    if (state_->wave)
        return state_->wave->duration();
    // The container's length is in units of AV_TIME_BASE, so 1'500'000 is 1.5 seconds. An unknown
    // length isn't positive and falls through to the stream's own, counted in its time base; 0
    // means neither is known.
    if (state_->format->duration > 0)
        return double(state_->format->duration) / AV_TIME_BASE;
    const AVStream* s = state_->format->streams[state_->stream];
    if (s->duration > 0)
        return double(s->duration) * av_q2d(s->time_base);
    return 0;
}

std::size_t AudioFile::read(std::int16_t* out, std::size_t frames)
{
    if (state_->wave)
        return state_->wave->read(out, frames);
    // Fills `out` across decoded pieces: with 1000 frames wanted and 400 pending, it copies 400,
    // decodes more and goes on with the other 600. Fewer frames than asked for mean the end or a
    // decoding error.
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
