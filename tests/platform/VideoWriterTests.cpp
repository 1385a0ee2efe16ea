#include "platform/VideoWriter.h"

#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <array>
#include <csignal>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

using namespace ovra;

namespace {

std::string run(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return out;
    std::array<char, 4096> buffer;
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
        out.append(buffer.data(), n);
    ::pclose(pipe);
    return out;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            out.push_back(line);
    return out;
}

// The stream's own description as ffprobe reads it, one "key=value" per line.
std::string probe(const std::string& path, const std::string& entries, const std::string& extra = "")
{
    return run("ffprobe -v error -select_streams v:0 " + extra + " -show_entries " + entries +
               " -of default=noprint_wrappers=1 '" + path + "' 2>&1");
}

std::vector<double> numbers(const std::string& text)
{
    std::vector<double> out;
    for (const std::string& line : lines(text))
        out.push_back(std::stod(line.substr(line.find('=') + 1)));
    return out;
}

struct Picture {
    int width, height;
    std::vector<std::uint8_t> bytes; // premultiplied BGRA, tightly packed

    Picture(int w, int h) : width(w), height(h), bytes(std::size_t(w) * std::size_t(h) * 4, 0) {}
    void fill(int x0, int x1, std::array<std::uint8_t, 4> bgra)
    {
        for (int y = 0; y < height; ++y)
            for (int x = x0; x < x1; ++x)
                for (int c = 0; c < 4; ++c)
                    bytes[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4 + std::size_t(c)] = bgra[std::size_t(c)];
    }
    VideoFrame frame() const { return {bytes.data(), width, height, std::size_t(width) * 4}; }
};

// Noise that changes every frame, so the encoder has real work and large packets.
Picture noise(int width, int height, std::uint32_t seed)
{
    Picture p(width, height);
    for (auto& byte : p.bytes) {
        seed = seed * 1664525u + 1013904223u;
        byte = std::uint8_t(seed >> 24);
    }
    return p;
}

// One decoded frame as RGB bytes.
std::vector<std::uint8_t> decoded(const std::string& path, int index)
{
    std::string out = run("ffmpeg -v error -i '" + path + "' -vf 'select=eq(n\\," + std::to_string(index) +
                          ")' -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
    return {out.begin(), out.end()};
}

} // namespace

// The stream is H.264 High in yuv420p at the writer's size; frames 0, 1 and 5 are shown at 0, 1/30 and
// 5/30 s, the last for one frame's time; a smaller image fills the frame with no border, and its
// transparent half is black.
TEST(VideoWriter, StreamTimingScalingAndTransparency)
{
    test::ScratchHome home;
    std::string path = home.path() + "/clip.mp4";
    auto writer = VideoWriter::create(path, {.width = 1920, .height = 1200, .fps = 30, .bitrate = 4'500'000});
    ASSERT_TRUE(writer);
    Picture image(1440, 900);
    image.fill(720, 1440, {40, 60, 220, 255}); // right half red (B, G, R, A)
    for (std::int64_t frame : {0, 1, 5})
        writer->append(image.frame(), frame);
    ASSERT_TRUE(writer->finish());

    EXPECT_EQ(lines(probe(path, "stream=codec_name,profile,width,height,pix_fmt")),
              (std::vector<std::string>{"codec_name=h264", "profile=High", "width=1920", "height=1200", "pix_fmt=yuv420p"}));
    auto times = numbers(probe(path, "frame=pts_time"));
    ASSERT_EQ(times.size(), 3u);
    EXPECT_NEAR(times[0], 0.0, 1e-3);
    EXPECT_NEAR(times[1], 1.0 / 30, 1e-3);
    EXPECT_NEAR(times[2], 5.0 / 30, 1e-3);
    auto duration = numbers(probe(path, "stream=duration"));
    ASSERT_EQ(duration.size(), 1u);
    EXPECT_NEAR(duration[0], 6.0 / 30, 1e-3);

    auto rgb = decoded(path, 0);
    ASSERT_EQ(rgb.size(), std::size_t(1920) * 1200 * 3);
    auto at = [&](int x, int y) {
        const std::uint8_t* p = &rgb[(std::size_t(y) * 1920 + std::size_t(x)) * 3];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    for (auto [x, y] : {std::pair{1919, 0}, {1919, 1199}, {1000, 0}, {1500, 600}}) {
        auto [r, g, b] = at(x, y);
        EXPECT_NEAR(r, 220, 12) << x << "," << y;
        EXPECT_NEAR(g, 60, 12) << x << "," << y;
        EXPECT_NEAR(b, 40, 12) << x << "," << y;
    }
    for (auto [x, y] : {std::pair{0, 0}, {0, 1199}, {900, 600}}) {
        auto [r, g, b] = at(x, y);
        EXPECT_LE(std::max({r, g, b}), 20) << x << "," << y;
    }
}

// Ten seconds at 30 fps: every frame is there, and key frames are at most two seconds apart even
// when the picture never repeats.
TEST(VideoWriter, KeyFramesAtMostTwoSecondsApart)
{
    test::ScratchHome home;
    std::string path = home.path() + "/keys.mp4";
    auto writer = VideoWriter::create(path, {.width = 320, .height = 200, .fps = 30, .bitrate = 1'000'000});
    ASSERT_TRUE(writer);
    Picture base = noise(320, 200, 7);
    for (int frame = 0; frame < 300; ++frame) {
        Picture moving(320, 200);
        // The same noise moving sideways: predictable, so only the interval forces key frames.
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x)
                for (int c = 0; c < 4; ++c)
                    moving.bytes[(std::size_t(y) * 320 + std::size_t(x)) * 4 + std::size_t(c)] =
                        base.bytes[(std::size_t(y) * 320 + std::size_t((x + frame) % 320)) * 4 + std::size_t(c)];
        writer->append(moving.frame(), frame);
    }
    ASSERT_TRUE(writer->finish());

    auto count = numbers(probe(path, "stream=nb_read_frames", "-count_frames"));
    ASSERT_EQ(count.size(), 1u);
    EXPECT_EQ(count[0], 300);
    auto duration = numbers(probe(path, "stream=duration"));
    ASSERT_EQ(duration.size(), 1u);
    EXPECT_NEAR(duration[0], 10.0, 1e-3);
    auto keys = numbers(probe(path, "frame=pts_time", "-skip_frame nokey"));
    ASSERT_FALSE(keys.empty());
    EXPECT_NEAR(keys.front(), 0.0, 1e-3);
    keys.push_back(10.0);
    for (std::size_t i = 1; i < keys.size(); ++i)
        EXPECT_LE(keys[i] - keys[i - 1], 2.0 + 1e-3) << "between key frames at " << keys[i - 1] << " and " << keys[i];
}

TEST(VideoWriter, CreationFailsWithoutAPlaceOrASize)
{
    test::ScratchHome home;
    EXPECT_FALSE(VideoWriter::create(home.path() + "/missing/clip.mp4", {}));
    EXPECT_FALSE(VideoWriter::create(home.path() + "/clip.mp4", {.width = 0}));
    EXPECT_FALSE(VideoWriter::create(home.path() + "/clip.mp4", {.fps = 0}));
    EXPECT_FALSE(VideoWriter::create(home.path() + "/clip.mp4", {.pooledFrames = 0}));
}

// A writer that doesn't wait drops what comes while its one pooled frame is with the encoder and
// counts it; the file holds exactly the frames it took, at their times.
TEST(VideoWriter, AWriterThatDoesNotWaitDropsWhatFindsNoFreeFrame)
{
    test::ScratchHome home;
    std::string path = home.path() + "/live.mp4";
    auto writer = VideoWriter::create(path, {.width = 1920,
                                             .height = 1200,
                                             .fps = 30,
                                             .bitrate = 4'500'000,
                                             .pooledFrames = 1,
                                             .whenBusy = VideoWriter::WhenBusy::Drop});
    ASSERT_TRUE(writer);
    std::vector<Picture> pictures;
    for (std::uint32_t seed = 0; seed < 4; ++seed)
        pictures.push_back(noise(1920, 1200, seed));
    std::vector<std::int64_t> taken;
    for (int frame = 0; frame < 40; ++frame)
        if (writer->append(pictures[std::size_t(frame) % pictures.size()].frame(), frame))
            taken.push_back(frame);
    ASSERT_TRUE(writer->finish());
    EXPECT_EQ(writer->dropped(), 40 - int(taken.size()));
    // A 1920 × 1200 frame takes the encoder far longer than its copy takes the caller.
    EXPECT_GT(writer->dropped(), 0);
    auto times = numbers(probe(path, "frame=pts_time"));
    ASSERT_EQ(times.size(), taken.size());
    for (std::size_t i = 0; i < taken.size(); ++i)
        EXPECT_NEAR(times[i], double(taken[i]) / 30, 1e-3) << "frame " << taken[i];
}

// A full disk (a file size limit here): once writing failed, frames are dropped at once instead of
// waiting for a writer that never takes them, and finish says why instead of completing.
TEST(VideoWriter, AFailedWriteDropsFramesAndFinishReportsIt)
{
    test::ScratchHome home;
    auto writer = VideoWriter::create(home.path() + "/full.mp4", {.width = 640, .height = 400, .fps = 30, .bitrate = 20'000'000});
    ASSERT_TRUE(writer);
    struct FileSizeLimit {
        rlimit previous{};
        void (*handler)(int) = nullptr;
        FileSizeLimit(rlim_t bytes)
        {
            ::getrlimit(RLIMIT_FSIZE, &previous);
            handler = std::signal(SIGXFSZ, SIG_IGN);
            rlimit limited = previous;
            limited.rlim_cur = bytes;
            ::setrlimit(RLIMIT_FSIZE, &limited);
        }
        ~FileSizeLimit()
        {
            ::setrlimit(RLIMIT_FSIZE, &previous);
            std::signal(SIGXFSZ, handler);
        }
    } full(256 * 1024);
    for (int frame = 0; frame < 400; ++frame)
        writer->append(noise(640, 400, std::uint32_t(frame)).frame(), frame);
    EXPECT_FALSE(writer->error().empty());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(writer->finish());
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed.rfind("Video error: ", 0), 0u) << printed;
    EXPECT_NE(printed.find("File too large"), std::string::npos) << printed;
}

// Frames out of order are dropped rather than handed to the encoder, which would fail the file.
TEST(VideoWriter, AFrameNumberThatDoesNotIncreaseIsDropped)
{
    test::ScratchHome home;
    std::string path = home.path() + "/order.mp4";
    auto writer = VideoWriter::create(path, {.width = 320, .height = 200, .fps = 30, .bitrate = 1'000'000});
    ASSERT_TRUE(writer);
    Picture image = noise(320, 200, 1);
    for (std::int64_t frame : {0, 3, 3, 2, 4})
        writer->append(image.frame(), frame);
    ASSERT_TRUE(writer->finish());
    auto times = numbers(probe(path, "frame=pts_time"));
    ASSERT_EQ(times.size(), 3u);
    EXPECT_NEAR(times[2], 4.0 / 30, 1e-3);
}

// Frames skipped just before the end (a live capture that fell behind) still leave the clip its
// length: the last frame shows for one frame's time after its own.
TEST(VideoWriter, AGapBeforeTheLastFrameKeepsTheClipsLength)
{
    test::ScratchHome home;
    std::string path = home.path() + "/gap.mp4";
    auto writer = VideoWriter::create(path, {.width = 320, .height = 200, .fps = 30, .bitrate = 1'000'000});
    ASSERT_TRUE(writer);
    int appended = 0;
    for (int frame = 0; frame < 90; ++frame) {
        if (frame == 86 || frame == 87 || frame == 88)
            continue;
        writer->append(noise(320, 200, std::uint32_t(frame)).frame(), frame);
        ++appended;
    }
    ASSERT_TRUE(writer->finish());
    auto times = numbers(probe(path, "frame=pts_time"));
    ASSERT_EQ(times.size(), std::size_t(appended));
    EXPECT_NEAR(times.back(), 89.0 / 30, 1e-3);
    auto duration = numbers(probe(path, "stream=duration"));
    ASSERT_EQ(duration.size(), 1u);
    EXPECT_NEAR(duration[0], 3.0, 1e-3);
}
