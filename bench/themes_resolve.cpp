// Choosing the theme of the next overlay with a large custom library and many calendar rules, and
// resolving a theme record.
#include "calendar/Meeting.h"
#include "platform/Folders.h"
#include "platform/Settings.h"
#include "themes/OverlayTheme.h"
#include "themes/ThemeLibrary.h"
#include "themes/ThemePresets.h"
#include "themes/ThemeRules.h"

#include <benchmark/benchmark.h>

#include <unicode/timezone.h>

#include <cstdlib>
#include <filesystem>

namespace ovra {
namespace {

// Settings of the benchmark's own, in a private temporary folder.
void isolate()
{
    static bool done = [] {
        std::string pattern = folders::temporary() + "/themes-bench-XXXXXX";
        std::string home = ::mkdtemp(pattern.data());
        ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        std::filesystem::create_directories(home + "/config/ovra");
        std::filesystem::create_directories(home + "/data/ovra");
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("Europe/Berlin"));
        return true;
    }();
    (void)done;
}

void ForNextOverlay(benchmark::State& state)
{
    isolate();
    Settings& settings = Settings::standard();
    settings.removePersistentDomain();
    std::vector<CustomTheme> library;
    const auto& designed = ThemePresets::designed();
    for (int i = 0; i < 200; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "my-%08x", i);
        library.push_back({id, "Theme " + std::to_string(i), designed[size_t(i) % designed.size()].style, 1.7e12});
    }
    ThemeLibrary::save(library, false);
    ThemeRules rules;
    rules.byTime = true;
    for (int i = 0; i < 50; ++i)
        rules.byCalendar["account" + std::to_string(i) + "|calendar"] = library[size_t(i) * 4].id;
    settings.setData("themeRules", rules.encoded());
    settings.set("theme", "aurora");

    Meeting meeting;
    meeting.calendarID = "account49|calendar";
    auto at = std::chrono::system_clock::now();
    OverlayTheme::forNextOverlay(&meeting, at);  // the first call builds the lists
    for (auto _ : state)
        benchmark::DoNotOptimize(OverlayTheme::forNextOverlay(&meeting, at));
}
BENCHMARK(ForNextOverlay)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void ResolveLofiRain(benchmark::State& state)
{
    const ThemePreset* lofi = nullptr;
    for (const ThemePreset& p : ThemePresets::designed())
        if (p.id == "lofi")
            lofi = &p;
    for (auto _ : state)
        benchmark::DoNotOptimize(OverlayTheme::resolve(lofi->style, lofi->id, lofi->name, ThemeTier::designed));
}
BENCHMARK(ResolveLofiRain)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace ovra
