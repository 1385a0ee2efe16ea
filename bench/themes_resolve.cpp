// Choosing the theme of the next overlay with a large custom library and many calendar rules, and
// resolving a theme record.
#include "calendar/Meeting.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/PictureCodec.h"
#include "platform/Settings.h"
#include "themes/OverlayTheme.h"
#include "themes/ThemeImages.h"
#include "themes/ThemeLibrary.h"
#include "themes/ThemePresets.h"
#include "themes/ThemeRules.h"
#include "support/TestSetup.h"

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <unicode/timezone.h>

#include <cstdlib>
#include <filesystem>

namespace ovra {
namespace {

// Settings of the benchmark's own, in a private temporary folder.
void isolate()
{
    // A static local is initialised once, so the benchmarks can each call isolate() on every run
    // and the home and time zone are still set a single time. Call it before touching settings or
    // folders, or they may be used ahead of the switch to the private home.
    static bool done = [] {
        ovra::testing::usePrivateHome("bench-themes", {.removeAtExit = true});
        ovra::testing::pinZone("Europe/Berlin");
        return true;
    }();
    (void)done;
}

void ForNextOverlay(benchmark::State& state)
{
    isolate();
    Settings& settings = Settings::standard();
    // Google Benchmark may call this function several times, for repetitions and to find an
    // iteration count. Clearing the settings gives each call the same start.
    settings.removePersistentDomain();
    std::vector<CustomTheme> library;
    const auto& designed = ThemePresets::designed();
    for (int i = 0; i < 200; ++i) {
        // "my-" and eight hex digits take 11 characters, 12 with the terminator, so 16 bytes are
        // enough. Index 10 gives "my-0000000a".
        char id[16];
        std::snprintf(id, sizeof id, "my-%08x", i);
        // The modulo goes round the designed presets until there are 200 themes, so the preset
        // list must not be empty.
        library.push_back({id, "Theme " + std::to_string(i), designed[size_t(i) % designed.size()].style, 1.7e12});
    }
    ThemeLibrary::save(library, false);
    ThemeRules rules;
    rules.byTime = true;
    // Every fourth theme gets a rule: indices 0, 4 and so on up to 196, which stays inside the 200
    // entries.
    for (int i = 0; i < 50; ++i)
        rules.byCalendar["account" + std::to_string(i) + "|calendar"] = library[size_t(i) * 4].id;
    settings.setData("themeRules", rules.encoded());
    settings.set("theme", "aurora");

    Meeting meeting;
    // Has to equal a key made in the loop above. This is the last one added, and it points at
    // library[196], whose id is "my-000000c4".
    meeting.calendarID = "account49|calendar";
    // Read once, so every iteration asks about the same instant.
    auto at = std::chrono::system_clock::now();
    OverlayTheme::forNextOverlay(&meeting, at);  // the first call builds the lists
    for (auto _ : state)
        benchmark::DoNotOptimize(OverlayTheme::forNextOverlay(&meeting, at));
}
BENCHMARK(ForNextOverlay)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void ResolveLofiRain(benchmark::State& state)
{
    // The loop below dereferences this pointer, so the designed presets must include one with the
    // id "lofi".
    const ThemePreset* lofi = nullptr;
    for (const ThemePreset& p : ThemePresets::designed())
        if (p.id == "lofi")
            lofi = &p;
    for (auto _ : state)
        benchmark::DoNotOptimize(OverlayTheme::resolve(lofi->style, lofi->id, lofi->name, ThemeTier::Designed));
}
BENCHMARK(ResolveLofiRain)->Unit(benchmark::kMicrosecond);

// A 6000 × 4000 photo-like JPEG: a gradient with a little texture, so it compresses like a picture.
std::string largeJpeg()
{
    const int width = 6000, height = 4000;
    // BMP rows are padded to a multiple of four bytes. 6000 × 3 = 18000 already is one, so no
    // padding is written; another width could need it.
    int row = width * 3;
    std::string bmp(54 + std::size_t(row) * height, '\0');
    // BMP stores its integers with the lowest byte first, so 54 is written as the bytes 54, 0, 0,
    // 0.
    auto put32 = [&](int at, int v) {
        for (int i = 0; i < 4; ++i)
            bmp[std::size_t(at + i)] = char((v >> (8 * i)) & 0xFF);
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, int(bmp.size()));
    // The pixels start at byte 54, after a 14-byte file header and the 40-byte info header whose
    // size is written next.
    put32(10, 54);
    put32(14, 40);
    put32(18, width);
    put32(22, height);
    // One plane and 24 bits per pixel. These are 16-bit fields whose upper bytes stay zero from
    // the string's fill, as does the compression field, which means uncompressed.
    bmp[26] = 1;
    bmp[28] = 24;
    // The fixed seed gives the same texture, and so the same picture, in every run.
    unsigned seed = 7;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            // Takes four of the higher bits, for a value from 0 to 15; the lowest bits of such a
            // generator repeat after short cycles.
            int noise = int((seed >> 16) & 15);
            std::size_t at = 54 + std::size_t(y) * row + std::size_t(x) * 3;
            bmp[at] = char((x * 255 / width + noise) & 0xFF);
            bmp[at + 1] = char((y * 255 / height + noise) & 0xFF);
            bmp[at + 2] = char(((x + y) * 127 / (width + height) + noise) & 0xFF);
        }
    std::string folder = folders::temporary();
    std::string source = folder + "/themes-bench-large.bmp";
    files::writeAtomically(source, bmp);
    // The codec reads from a file, so the bitmap is written first and can be removed once the JPEG
    // bytes are in memory.
    auto jpeg = PictureCodec::jpegOfFile(source, width, 0.9);
    files::remove(source);
    std::string path = folder + "/themes-bench-large.jpg";
    files::writeAtomically(path, jpeg.value());
    return path;
}

// Decoding a camera-sized picture for a 2880-pixel screen, through the picture cache.
void DecodeLargeJpegAtScreenSize(benchmark::State& state)
{
    isolate();
    // Static, so the costly picture is made once and shared by the repetitions. It is written to
    // the temporary folder, hence after isolate().
    static const std::string path = largeJpeg();
    ThemeImages::setScreenPixels(2880);
    for (auto _ : state) {
        // Replaces the cached entry for this path with null, so that custom() has to decode again.
        // Otherwise the iterations after the first would time a cache lookup.
        ThemeImages::cache().set(path, nullptr);
        auto picture = ThemeImages::custom(path);
        if (!picture || picture->width != 2880)
            state.SkipWithError("the picture didn't decode at screen size");
        benchmark::DoNotOptimize(picture);
    }
    // Read after the loop, when the cache has taken in the last decoded picture. Dividing by
    // 1048576 turns bytes into MiB.
    state.counters["cacheMiB"] = double(ThemeImages::cache().totalCost()) / 1048576.0;
    state.counters["limitMiB"] = double(ThemeImages::cache().limit()) / 1048576.0;
}
BENCHMARK(DecodeLargeJpegAtScreenSize)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
} // namespace ovra
