// The overlay's sounds and music calls, as the overlay makes them when it opens:
// - `play` of a cached chime, and of a 5-minute MP3 the user imported (with the memory it takes),
//   next to the bare decoder opening the same file (FFmpeg through AudioFile) and the blit;
// - a music control call from the main thread (the work goes to the music queue).
// Without a sound server the sounds play silently; the figures are the calls' own cost.
#include "overlay/OverlaySounds.h"
#include "platform/AudioFile.h"
#include "platform/ChildProcess.h"
#include "platform/MediaPlayers.h"
#include "platform/QtMainLoop.h"
#include "platform/Settings.h"
#include "themes/services/MusicControl.h"
#include "support/TestSetup.h"

#include "BlitReference.h"
#include "ResidentMemory.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>
#include <unistd.h>

using namespace ovra;
using bench::Clock;
using bench::msSince;

namespace {

// Settings and folders in a home of the run's own: the user's settings stay untouched, and runs at
// the same time (of this program or another) can't change each other's settings under them.
const bool privateHome = [] {
    ovra::testing::usePrivateHome("bench-overlay-sounds", {.removeAtExit = true});
    return true;
}();

std::string fiveMinuteMP3()
{
    std::string path = (std::filesystem::temp_directory_path() / ("ovra-bench-" + std::to_string(::getpid()) + ".mp3")).string();
    ChildProcess ffmpeg({.executable = "/usr/bin/ffmpeg",
                         .arguments = {"-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=300",
                                       "-b:a", "128k", path},
                         .timeLimit = std::chrono::seconds(120)});
    ffmpeg.wait();
    return path;
}

QtMainLoop& loop()
{
    bench::app();
    static QtMainLoop* l = [] {
        auto* m = new QtMainLoop();
        MainLoop::setMain(m);
        return m;
    }();
    return *l;
}

void PlayCachedChime(benchmark::State& state)
{
    loop();
    Settings::standard().set("soundVolume", 0.8);
    OverlaySounds::play("Chime");  // made and cached once
    std::vector<double> times;
    for (auto _ : state) {
        auto t0 = Clock::now();
        OverlaySounds::play("Chime");
        times.push_back(msSince(t0));
    }
    OverlaySounds::stop();
    bench::report(state, times);
}
BENCHMARK(PlayCachedChime)->Iterations(50)->Unit(benchmark::kMillisecond);

void PlayImportedMP3(benchmark::State& state)
{
    loop();
    std::string mp3 = fiveMinuteMP3();
    Settings::standard().set("customSoundPath", mp3);
    auto size = double(std::filesystem::file_size(mp3)) / 1024;
    std::vector<double> times, reference;
    double grewKB = 0;
    for (auto _ : state) {
        auto r0 = Clock::now();
        benchmark::DoNotOptimize(AudioFile::open(mp3));
        reference.push_back(msSince(r0));
        long before = bench::residentKilobytes();
        auto t0 = Clock::now();
        OverlaySounds::play("custom");
        times.push_back(msSince(t0));
        grewKB = std::max(grewKB, double(bench::residentKilobytes() - before));
        OverlaySounds::stop();
    }
    bench::report(state, times);
    std::sort(reference.begin(), reference.end());
    state.counters["open_ms"] = reference[reference.size() / 2];
    state.counters["file_kB"] = size;
    state.counters["grew_kB"] = grewKB;
    Settings::standard().remove("customSoundPath");
    std::filesystem::remove(mp3);
}
BENCHMARK(PlayImportedMP3)->Iterations(10)->Unit(benchmark::kMillisecond);

void MusicControlCall(benchmark::State& state)
{
    loop();
    std::vector<double> times;
    for (auto _ : state) {
        auto t0 = Clock::now();
        MusicControl::pauseAll(false);
        times.push_back(msSince(t0) * 1000);
    }
    state.counters["call_us_p50"] = bench::percentile(times, 50);
    state.counters["call_us_p99"] = bench::percentile(times, 99);
    state.counters["blit_ms"] = bench::blitMilliseconds();
}
BENCHMARK(MusicControlCall)->Iterations(200)->Unit(benchmark::kMicrosecond);

} // namespace
