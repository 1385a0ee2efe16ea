// The recordings: one append on the caller's thread (the copy into a pooled frame) and one offscreen
// frame of "paper" in instructions; in milliseconds a ten-second "aurora" clip end to end (render
// p50/p99, the encoder's fps beside a bare x264 encode of the same frames), the live menu tour (slots
// appended, append p99 on the main thread) and the whole `ovra --record` with its peak memory.
#include "backgrounds/ShaderLayer.h"
#include "capture/DesktopScene.h"
#include "capture/Recorder.h"
#include "capture/SnapshotCapture.h"
#include "platform/ChildProcess.h"
#include "platform/OvraClock.h"
#include "platform/QtMainLoop.h"
#include "platform/VideoWriter.h"
#include "platform/VirtualLoop.h"
#include "support/TestSetup.h"
#include "themes/BundledFonts.h"
#include "themes/OverlayTheme.h"
#include "ui/Image.h"
#include "ui/views/View.h"

#include "BlitReference.h"
#include "Instructions.h"
#include "TemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

using namespace ovra;

namespace {

using bench::Clock;
using bench::msSince;

constexpr int width = 1920;
constexpr int height = 1200;
constexpr int clipFrames = 300;

void setUp()
{
    static bool done = [] {
        testing::usePrivateHome("bench-recording", {.removeAtExit = true});
        bench::app();
        BundledFonts::registerFonts();
        return true;
    }();
    (void)done;
}

// The virtual loop for the offscreen benchmarks; the live tour runs on Qt's.
void onVirtualLoop()
{
    static VirtualLoop loop;
    MainLoop::setMain(&loop);
}

// As a recording run draws: shader stills at full density, the drawn desktop behind blurs.
struct RecordingLook {
    double stillScale = ShaderStill::scale();
    RecordingLook()
    {
        ShaderStill::setScale(1);
        if (auto desktop = SnapshotCapture::rendererImage(DesktopScene{" 1m"}.body(), Recorder::scale))
            OvraClock::backdrop = *desktop;
    }
    ~RecordingLook()
    {
        ShaderStill::setScale(stillScale);
        OvraClock::override.reset();
    }
};

std::vector<std::uint8_t> noise(std::uint32_t seed)
{
    std::vector<std::uint8_t> bytes(std::size_t(width) * height * 4);
    for (auto& b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        b = std::uint8_t(seed >> 24);
    }
    return bytes;
}

VideoFrame frameOf(const Image& bgra)
{
    Image::BGRARows rows = bgra.premultipliedBGRA();
    return {rows.bytes, bgra.pixelWidth(), bgra.pixelHeight(), rows.bytesPerRow};
}

// Between appends the worker is given time to take the frame, so each counted append finds a free
// frame and measures the copy, not the wait.
void Append(benchmark::State& state)
{
    bench::TemporaryFolder folder("bench-recording");
    auto writer = VideoWriter::create(folder.path() + "/append.mp4", {.width = width, .height = height});
    if (!writer) {
        state.SkipWithError("no video writer");
        return;
    }
    auto pixels = noise(1);
    VideoFrame frame{pixels.data(), width, height, std::size_t(width) * 4};
    std::int64_t n = 0;
    for (auto _ : bench::counted(state)) {
        {
            bench::Uncounted settle;
            state.PauseTiming();
            // Under callgrind the encoder is some fifty times slower and its thread counts with ours.
            std::this_thread::sleep_for(std::chrono::milliseconds(bench::instructions::counting() ? 4000 : 200));
            state.ResumeTiming();
        }
        writer->append(frame, n++);
    }
    writer->finish();
}
BENCHMARK(Append)->Unit(benchmark::kMillisecond)->Iterations(20);

// One frame of a style clip: a fresh host, the view rendered at 4/3 (no GPU: "paper" draws none).
void PaperFrame(benchmark::State& state)
{
    setUp();
    onVirtualLoop();
    RecordingLook look;
    OverlayTheme paper = OverlayTheme::named("paper");
    int i = 0;
    for (auto _ : bench::counted(state)) {
        auto image = SnapshotCapture::rendererImage(Recorder::themeFrame(paper, false, double(i++) / Recorder::fps), Recorder::scale);
        if (!image) {
            state.SkipWithError("no picture");
            break;
        }
        benchmark::DoNotOptimize(image->pixelWidth());
    }
}
BENCHMARK(PaperFrame)->Unit(benchmark::kMillisecond);

// Frames through the writer as fast as it takes them; its frames a second.
double writerFps(const std::vector<Image>& frames, const std::string& path)
{
    auto start = Clock::now();
    auto writer = VideoWriter::create(path, {.width = width, .height = height});
    if (!writer)
        return 0;
    for (int i = 0; i < clipFrames; ++i)
        writer->append(frameOf(frames[std::size_t(i) % frames.size()]), i);
    writer->finish();
    return clipFrames / (msSince(start) / 1000);
}

// The same frames through the ffmpeg program's libx264 at the writer's settings, from a pipe.
double bareX264Fps(const std::vector<Image>& frames, const std::string& path)
{
    ChildProcess::Options options;
    options.executable = "/usr/bin/ffmpeg";
    options.arguments = {"-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgr0", "-s", "1920x1200", "-r", "30",
                         "-i", "-", "-c:v", "libx264", "-preset", "veryfast", "-profile:v", "high", "-b:v", "4500000",
                         "-g", "60", "-pix_fmt", "yuv420p", path};
    options.pipeInput = true;
    options.outputToNull = true;
    options.errorToNull = true;
    auto start = Clock::now();
    ChildProcess child(options);
    for (int i = 0; i < clipFrames; ++i) {
        const Image& image = frames[std::size_t(i) % frames.size()];
        Image::BGRARows rows = image.premultipliedBGRA();
        for (int y = 0; y < image.pixelHeight(); ++y)
            child.write({reinterpret_cast<const char*>(rows.bytes + rows.bytesPerRow * std::size_t(y)), std::size_t(width) * 4});
    }
    child.closeInput();
    if (child.wait() != 0)
        return 0;
    return clipFrames / (msSince(start) / 1000);
}

// A ten-second "aurora" clip (a shader background on llvmpipe) as the recorder writes it, end to end;
// then its encoder against a bare x264 encode of sixteen of its frames, cycled to 300.
void AuroraClip(benchmark::State& state)
{
    setUp();
    onVirtualLoop();
    bench::TemporaryFolder folder("bench-recording-aurora");
    RecordingLook look;
    OverlayTheme aurora = OverlayTheme::named("aurora");
    std::vector<double> totals, renders;
    std::vector<Image> kept;
    for (auto _ : state) {
        auto start = Clock::now();
        Recorder::ClipMemory memory;
        auto writer = VideoWriter::create(folder.path() + "/aurora.mp4", {.width = width, .height = height, .pooledFrames = 3});
        if (!writer) {
            state.SkipWithError("no video writer");
            return;
        }
        for (int i = 0; i < clipFrames; ++i) {
            auto began = Clock::now();
            auto image = SnapshotCapture::rendererImage(Recorder::themeFrame(aurora, false, double(i) / Recorder::fps),
                                                        Recorder::scale);
            renders.push_back(msSince(began));
            if (!image)
                continue;
            writer->append(Recorder::encoderFrame(*image), i);
            if (kept.size() < 16 && i % 19 == 0)
                kept.push_back(image->asPremultipliedBGRA());
        }
        writer->finish();
        totals.push_back(msSince(start));
    }
    state.counters["clip_s_median"] = bench::percentile(totals, 50) / 1000;
    state.counters["render_p50_ms"] = bench::percentile(renders, 50);
    state.counters["render_p99_ms"] = bench::percentile(renders, 99);
    if (!kept.empty()) {
        state.counters["writer_fps"] = writerFps(kept, folder.path() + "/writer.mp4");
        state.counters["bare_x264_fps"] = bareX264Fps(kept, folder.path() + "/bare.mp4");
    }
}
BENCHMARK(AuroraClip)->Iterations(3)->Unit(benchmark::kMillisecond);

// The live tour in real time on Qt's loop: the slots appended of the 435, those dropped for want of
// a free frame, and each append's time on the main thread.
void LiveTour(benchmark::State& state)
{
    setUp();
    QtMainLoop loop;
    MainLoop::setMain(&loop);
    bench::TemporaryFolder folder("bench-recording-tour");
    std::vector<double> appends;
    std::vector<double> appended, dropped;
    for (auto _ : state) {
        Recorder::LiveCapture capture = Recorder::menu(folder.path());
        appended.push_back(capture.appended);
        dropped.push_back(capture.dropped);
        appends.insert(appends.end(), capture.appendMillis.begin(), capture.appendMillis.end());
    }
    MainLoop::setMain(nullptr);
    state.counters["appended_min"] = *std::min_element(appended.begin(), appended.end());
    state.counters["dropped_max"] = *std::max_element(dropped.begin(), dropped.end());
    state.counters["append_p50_ms"] = bench::percentile(appends, 50);
    state.counters["append_p95_ms"] = bench::percentile(appends, 95);
    state.counters["append_p99_ms"] = bench::percentile(appends, 99);
}
BENCHMARK(LiveTour)->Iterations(3)->Unit(benchmark::kMillisecond);

// `ovra --record` with every clip, and the largest resident memory of the run.
void EveryClip(benchmark::State& state)
{
    setUp();
    std::vector<double> times;
    for (auto _ : state) {
        bench::TemporaryFolder folder("bench-recording-all");
        ChildProcess::Options options;
        options.executable = OVRA_EXECUTABLE;
        options.arguments = {"--record", folder.path()};
        options.environment["QT_QPA_PLATFORM"] = "offscreen";
        options.outputToNull = true;
        options.errorToNull = true;
        auto start = Clock::now();
        ChildProcess child(options);
        if (child.wait() != 0)
            state.SkipWithError("the run failed");
        times.push_back(msSince(start));
    }
    rusage children{};
    ::getrusage(RUSAGE_CHILDREN, &children);
    state.counters["total_s_median"] = bench::percentile(times, 50) / 1000;
    state.counters["peak_rss_mb"] = double(children.ru_maxrss) / 1024;
}
BENCHMARK(EveryClip)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
