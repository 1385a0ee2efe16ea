// The recordings' video writer: one append on the caller's thread (the copy into a pooled frame) in
// instructions, and a ten-second 1920×1200 clip end to end in milliseconds beside the bare encode.
#include "platform/VideoWriter.h"

#include "Instructions.h"
#include "TemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

using namespace ovra;

namespace {

constexpr int width = 1920;
constexpr int height = 1200;

std::vector<std::uint8_t> noise(std::uint32_t seed)
{
    std::vector<std::uint8_t> bytes(std::size_t(width) * height * 4);
    for (auto& b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        b = std::uint8_t(seed >> 24);
    }
    return bytes;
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

// Ten seconds at 30 fps of frames that never repeat, appended as fast as the writer takes them.
void TenSecondClip(benchmark::State& state)
{
    bench::TemporaryFolder folder("bench-recording-clip");
    std::vector<std::vector<std::uint8_t>> frames;
    for (std::uint32_t i = 0; i < 8; ++i)
        frames.push_back(noise(i + 1));
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto writer = VideoWriter::create(folder.path() + "/clip.mp4", {.width = width, .height = height});
        if (!writer) {
            state.SkipWithError("no video writer");
            return;
        }
        for (int i = 0; i < 300; ++i) {
            const auto& pixels = frames[std::size_t(i) % frames.size()];
            writer->append({pixels.data(), width, height, std::size_t(width) * 4}, i);
        }
        writer->finish();
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["encoder_fps"] = 300 / seconds;
    }
}
BENCHMARK(TenSecondClip)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
