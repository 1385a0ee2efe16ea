#include "platform/VideoWriter.h"

#include "platform/FFmpegLibraries.h"
#include "platform/Log.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace ovra {

namespace {

// x264's frame threads dominate the memory a recording takes (some 45 MB each at 1920 × 1200);
// more give little at this size.
constexpr int encoderThreads = 6;
constexpr const char* encoderName = "libx264";
// How soon an idle worker sees a queued frame (a frame lasts 33 ms at 30 fps).
constexpr std::chrono::milliseconds idlePoll{2};
// Measured at 1920×1200: "veryfast" encodes twice as fast as "medium" at the clips' bit rate.
constexpr const char* encoderPreset = "veryfast";
// Each frame x264 holds costs ~8 MB at 1920 × 1200: its frame threads take their frames straight
// from the lookahead, which looks five frames ahead, not ten (together ~70 MB less, as fast).
constexpr const char* encoderParameters = "sync-lookahead=0:rc-lookahead=5";

const Log& log()
{
    static const Log instance("video");
    return instance;
}

std::string describe(const FFmpeg& av, int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av.av_strerror(code, text, sizeof text);
    return text;
}

struct Slot {
    std::vector<std::uint8_t> bytes; // a copy of an image that came without an owner
    std::shared_ptr<const void> owner;
    const std::uint8_t* pixels = nullptr;
    std::size_t bytesPerRow = 0;
    int width = 0;
    int height = 0;
    std::int64_t frame = 0;
};

} // namespace

struct VideoWriter::State {
    const FFmpeg* av = nullptr;
    VideoWriter::Settings settings;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* picture = nullptr;
    AVPacket* packet = nullptr;
    AVPacket* held = nullptr; // the packet last received, written when the next one comes
    bool holding = false;
    // In frames: the first packet's decoding time, the first and last presentation times.
    std::int64_t firstDts = AV_NOPTS_VALUE;
    std::int64_t firstPts = std::numeric_limits<std::int64_t>::max();
    std::int64_t lastPts = std::numeric_limits<std::int64_t>::min();
    SwsContext* scaler = nullptr;
    bool headerWritten = false;

    std::vector<Slot> slots;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Slot*> free;
    std::deque<Slot*> ready;
    bool ending = false;
    bool finished = false;
    std::string failure;
    std::int64_t lastFrame = -1;
    int dropped = 0;
    std::thread worker;

    ~State()
    {
        stop();
        if (!av)
            return;
        if (scaler)
            av->sws_freeContext(scaler);
        av->av_frame_free(&picture);
        av->av_packet_free(&packet);
        av->av_packet_free(&held);
        av->avcodec_free_context(&codec);
        if (format) {
            if (format->pb)
                av->avio_closep(&format->pb);
            av->avformat_free_context(format);
        }
    }

    void stop()
    {
        {
            std::lock_guard lock(mutex);
            ending = true;
        }
        changed.notify_all();
        if (worker.joinable())
            worker.join();
    }

    void fail(std::string why)
    {
        std::lock_guard lock(mutex);
        if (failure.empty())
            failure = std::move(why);
        ready.clear();
        changed.notify_all();
    }

    bool failed()
    {
        std::lock_guard lock(mutex);
        return !failure.empty();
    }

    // Sends a frame (or null, the end) to the encoder and writes every packet it gives back. Each
    // packet is held until the next one comes: the muxer times a packet by the next one's decoding
    // time, and only the last needs its duration set, once the last is known.
    bool encode(AVFrame* frame)
    {
        int code = av->avcodec_send_frame(codec, frame);
        if (code < 0) {
            fail("the encoder refused a frame (" + describe(*av, code) + ")");
            return false;
        }
        for (;;) {
            code = av->avcodec_receive_packet(codec, packet);
            if (code == AVERROR(EAGAIN))
                return true;
            if (code == AVERROR_EOF)
                return !holding || writeHeld(lastDuration());
            if (code < 0) {
                fail("the encoder failed (" + describe(*av, code) + ")");
                return false;
            }
            if (firstDts == AV_NOPTS_VALUE)
                firstDts = packet->dts;
            firstPts = std::min(firstPts, packet->pts);
            lastPts = std::max(lastPts, packet->pts);
            if (holding && !writeHeld(1))
                return false;
            std::swap(packet, held);
            holding = true;
        }
    }

    // The last packet in decoding order lasts until the last frame has shown for one frame's time:
    // with gaps between frames (and B-frames reordered across them) its own time can be earlier
    // than the last frame's.
    std::int64_t lastDuration() const
    {
        return std::max<std::int64_t>(1, lastPts + 1 - firstPts + firstDts - held->dts);
    }

    bool writeHeld(std::int64_t duration)
    {
        holding = false;
        if (held->duration <= 0 || duration > 1)
            held->duration = duration;
        av->av_packet_rescale_ts(held, codec->time_base, stream->time_base);
        held->stream_index = stream->index;
        int code = av->av_interleaved_write_frame(format, held);
        if (code < 0) {
            fail("the file couldn't be written (" + describe(*av, code) + ")");
            return false;
        }
        return true;
    }

    bool convert(const Slot& slot)
    {
        scaler = av->sws_getCachedContext(scaler, slot.width, slot.height, AV_PIX_FMT_BGR0, settings.width,
                                          settings.height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!scaler) {
            fail("a " + std::to_string(slot.width) + "×" + std::to_string(slot.height) + " image can't be converted");
            return false;
        }
        int code = av->av_frame_make_writable(picture);
        if (code < 0) {
            fail("no frame for the encoder (" + describe(*av, code) + ")");
            return false;
        }
        const std::uint8_t* source[] = {slot.pixels};
        const int stride[] = {int(slot.bytesPerRow)};
        av->sws_scale(scaler, source, stride, 0, slot.height, picture->data, picture->linesize);
        picture->pts = slot.frame;
        return true;
    }

    void run()
    {
        for (;;) {
            Slot* slot = nullptr;
            {
                std::unique_lock lock(mutex);
                // Looks for frames rather than being woken: a wake-up from `append` can have the
                // scheduler run this thread in place of the caller's for milliseconds.
                while (!changed.wait_for(lock, idlePoll, [&] { return !ready.empty() || ending; })) {
                }
                if (ready.empty())
                    return;
                slot = ready.front();
                ready.pop_front();
            }
            bool ok = convert(*slot) && encode(picture);
            slot->owner.reset();
            {
                std::lock_guard lock(mutex);
                free.push_back(slot);
            }
            changed.notify_all();
            if (!ok)
                return;
        }
    }

    bool open(const std::string& path)
    {
        const AVCodec* encoder = av->avcodec_find_encoder_by_name(encoderName);
        if (!encoder)
            return false;
        if (av->avformat_alloc_output_context2(&format, nullptr, "mp4", path.c_str()) < 0 || !format)
            return false;
        stream = av->avformat_new_stream(format, nullptr);
        codec = av->avcodec_alloc_context3(encoder);
        if (!stream || !codec)
            return false;
        codec->width = settings.width;
        codec->height = settings.height;
        codec->pix_fmt = AV_PIX_FMT_YUV420P;
        codec->time_base = AVRational{1, settings.fps};
        codec->framerate = AVRational{settings.fps, 1};
        codec->bit_rate = settings.bitrate;
        codec->gop_size = settings.fps * 2;
        codec->thread_count = encoderThreads;
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        av->av_dict_set(&options, "preset", encoderPreset, 0);
        av->av_dict_set(&options, "profile", "high", 0);
        av->av_dict_set(&options, "x264-params", encoderParameters, 0);
        int code = av->avcodec_open2(codec, encoder, &options);
        av->av_dict_free(&options);
        if (code < 0)
            return false;
        stream->time_base = codec->time_base;
        stream->avg_frame_rate = codec->framerate;
        if (av->avcodec_parameters_from_context(stream->codecpar, codec) < 0)
            return false;
        if (av->avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
            return false;
        if (av->avformat_write_header(format, nullptr) < 0)
            return false;
        headerWritten = true;

        picture = av->av_frame_alloc();
        packet = av->av_packet_alloc();
        held = av->av_packet_alloc();
        if (!picture || !packet || !held)
            return false;
        picture->format = AV_PIX_FMT_YUV420P;
        picture->width = settings.width;
        picture->height = settings.height;
        if (av->av_frame_get_buffer(picture, 0) < 0)
            return false;
        // The frames' pages are touched here, not by the first appends (a live capture's first
        // frames would wait for them).
        slots.resize(std::size_t(settings.pooledFrames));
        for (Slot& slot : slots) {
            slot.bytes.assign(std::size_t(settings.width) * std::size_t(settings.height) * 4, 0);
            free.push_back(&slot);
        }
        worker = std::thread([this] { run(); });
        return true;
    }
};

VideoWriter::VideoWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}

VideoWriter::~VideoWriter() = default;

std::unique_ptr<VideoWriter> VideoWriter::create(const std::string& path, const Settings& settings)
{
    const FFmpeg* av = FFmpeg::load();
    if (!av) {
        log().warning("no video writer: {}", FFmpeg::problem());
        return nullptr;
    }
    if (settings.width <= 0 || settings.height <= 0 || settings.fps <= 0 || settings.bitrate <= 0 ||
        settings.pooledFrames <= 0)
        return nullptr;
    auto state = std::make_unique<State>();
    state->av = av;
    state->settings = settings;
    if (!state->open(path))
        return nullptr;
    return std::unique_ptr<VideoWriter>(new VideoWriter(std::move(state)));
}

bool VideoWriter::append(const VideoFrame& image, std::int64_t frame)
{
    State& s = *state_;
    if (!image.bytes || image.width <= 0 || image.height <= 0 || image.bytesPerRow < std::size_t(image.width) * 4 ||
        image.bytesPerRow > std::size_t(std::numeric_limits<int>::max()))
        return false;
    Slot* slot = nullptr;
    {
        std::unique_lock lock(s.mutex);
        if (s.finished || !s.failure.empty())
            return false;
        if (frame <= s.lastFrame) {
            log().warning("frame {} dropped: it comes after frame {}", frame, s.lastFrame);
            return false;
        }
        if (s.free.empty() && s.settings.whenBusy == WhenBusy::Drop) {
            ++s.dropped;
            return false;
        }
        s.changed.wait(lock, [&] { return !s.free.empty() || !s.failure.empty(); });
        if (!s.failure.empty())
            return false;
        slot = s.free.back();
        s.free.pop_back();
        s.lastFrame = frame;
    }
    if (image.owner) {
        slot->owner = image.owner;
        slot->pixels = image.bytes;
        slot->bytesPerRow = image.bytesPerRow;
    } else {
        const std::size_t row = std::size_t(image.width) * 4;
        slot->bytes.resize(row * std::size_t(image.height));
        if (image.bytesPerRow == row) {
            std::memcpy(slot->bytes.data(), image.bytes, row * std::size_t(image.height));
        } else {
            for (int y = 0; y < image.height; ++y)
                std::memcpy(slot->bytes.data() + row * std::size_t(y), image.bytes + image.bytesPerRow * std::size_t(y), row);
        }
        slot->pixels = slot->bytes.data();
        slot->bytesPerRow = row;
    }
    slot->width = image.width;
    slot->height = image.height;
    slot->frame = frame;
    // The worker finds it within idlePoll, unwoken.
    {
        std::lock_guard lock(s.mutex);
        s.ready.push_back(slot);
    }
    return true;
}

bool VideoWriter::finish()
{
    State& s = *state_;
    {
        std::lock_guard lock(s.mutex);
        if (s.finished)
            return s.failure.empty();
        s.finished = true;
    }
    s.stop();
    if (!s.failed() && s.encode(nullptr)) {
        int code = s.av->av_write_trailer(s.format);
        if (code < 0)
            s.fail("the file couldn't be completed (" + describe(*s.av, code) + ")");
        else {
            code = s.av->avio_closep(&s.format->pb);
            if (code < 0)
                s.fail("the file couldn't be closed (" + describe(*s.av, code) + ")");
        }
    }
    std::string why = error();
    if (why.empty())
        return true;
    std::fprintf(stderr, "Video error: %s\n", why.c_str());
    std::fflush(stderr);
    return false;
}

std::string VideoWriter::error() const
{
    std::lock_guard lock(state_->mutex);
    return state_->failure;
}

int VideoWriter::dropped() const
{
    std::lock_guard lock(state_->mutex);
    return state_->dropped;
}

} // namespace ovra
