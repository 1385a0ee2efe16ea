/*
 * Plays benchmark scenes one after another in covering windows, measures frames and energy, and
 * turns the results into printed lines, a report file and an exit status. run() picks the screen
 * and the scenes, then hands each scene to Run::play, which opens the windows, runs the main loop
 * under a probe and passes the raw samples to PerfMath::judge. The Escape handler and the loops
 * share one flag: once stopRequested is set, runLoop returns and run() leaves without a report.
 * play resets the process-wide cursor override and clock offset, and run() puts the calendar view
 * setting back after the scenes.
 */
#include "perf/PerfSuite.h"

#include "backgrounds/CursorOverride.h"
#include "overlay/OverlayWindow.h"
#include "perf/EnergyProbe.h"
#include "perf/PerfCatalogue.h"
#include "perf/PerfLines.h"
#include "perf/PerfMath.h"
#include "perf/PerfProbe.h"
#include "perf/PerfReport.h"
#include "platform/Printf.h"
#include "platform/MainLoop.h"
#include "platform/OvraClock.h"
#include "platform/PerfRecorder.h"
#include "platform/Settings.h"
#include "platform/SystemCounters.h"
#include "themes/OverlayTheme.h"
#include "themes/ThemeImages.h"
#include "ui/EventMonitor.h"
#include "ui/FrameClock.h"
#include "ui/Window.h"
#include "ui/WindowBackend.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace ovra::PerfSuite {

namespace {

constexpr double settleAfterScene = 0.4;
// Longest slice of loop time between two looks at stopRequested, so Escape ends a scene within
// about 0.1 s.
constexpr double stopCheckEvery = 0.1;
constexpr const char* calendarViewKey = "calendarView";
constexpr int escapeKey = 0x01000000;  // Qt::Key_Escape

// State shared by the plays of one run. It holds references to the services and options, so both
// must outlive it.
struct Run {
    const Services& services;
    const PerfOptions& options;
    Screen screen;
    bool stopRequested = false;

    void print(const std::string& line) const
    {
        std::fputs(line.c_str(), services.out);
        std::fputc('\n', services.out);
        std::fflush(services.out);
    }

    // Factor on each scene's playing time: "2" plays a 3 s scene for 6 s. An unset or empty
    // variable, trailing text as in "2x", zero and negative numbers give 1.
    double stretch() const
    {
        const char* value = std::getenv("OVRA_PERF_STRETCH");
        if (!value || !*value)
            return 1;
        char* end = nullptr;
        double n = std::strtod(value, &end);
        return *end == '\0' && n > 0 ? n : 1;
    }

    // Runs the loop for `seconds` of its clock, returning early once Escape asked to stop.
    void runLoop(double seconds)
    {
        auto& loop = MainLoop::main();
        auto until = loop.now() + std::chrono::duration_cast<SystemTime::duration>(std::chrono::duration<double>(seconds));
        while (!stopRequested) {
            // Worked out anew for each slice, so a slice that overruns doesn't lengthen the whole:
            // with 0.03 s left the last one asks for 0.03 s, not 0.1 s.
            auto left = until - loop.now();
            if (left <= SystemTime::duration::zero())
                break;
            loop.runFor(std::min<Duration>(std::chrono::duration_cast<Duration>(left),
                                           std::chrono::duration_cast<Duration>(std::chrono::duration<double>(stopCheckEvery))));
        }
    }

    std::uint64_t gpuNanoseconds() const { return PerfRecorder::shared().gpuNanoseconds(); }

    std::optional<EnergyProbe::Snapshot> snapshot() const
    {
        // Used when the services carry no counters, so a snapshot can still be asked for and is
        // still handed the GPU time.
        static const SystemCounters none("/nonexistent");
        return EnergyProbe::snapshot(services.counters ? *services.counters : none, gpuNanoseconds());
    }

    // The order matters: the windows open before the first energy snapshot and close after the
    // second, so neither step counts towards the scene's energy.
    PerfResult play(PerfScene& scene)
    {
        scene.setUp();
        // Taken before the windows exist, so the first-frame time includes creating them and
        // ordering them in.
        double t0 = mediaTime();
        std::vector<std::unique_ptr<OverlayWindow>> windows;
        for (int i = 0; i < options.windows; ++i) {
            auto w = std::make_unique<OverlayWindow>(*services.backend, screen, WindowLevel::ScreenSaver, scene.view);
            w->setFrame(screen.frame);
            if (!options.visible) {
                w->setAlpha(0.01);
                w->setIgnoresPointer(true);
            }
            w->orderFront();
            windows.push_back(std::move(w));
        }
        // The window opened last is the one the scene drives; it also gives the probe its clock
        // and, in a visible run, takes the keyboard.
        OverlayWindow& main = *windows.back();
        if (options.visible)
            main.makeKey();

        PerfProbe probe;
        // Setting the variable at all, even to nothing, turns the automation off. A scene may also
        // have no drive, and calling an empty std::function would throw.
        bool drives = !std::getenv("OVRA_PERF_NODRIVE") && scene.drive;
        if (drives)
            probe.onFrame = [&](double elapsed) { scene.drive(elapsed, main); };
        auto before = snapshot();
        probe.start(&main.window().clock());
        runLoop(scene.seconds * stretch());
        // The frame callback refers to the scene and the main window, so the probe stops before
        // the windows are destroyed.
        PerfRaw raw = probe.stop();
        auto energy = EnergyProbe::rates(before, snapshot());

        if (std::getenv("OVRA_PERF_DEBUG"))
            debugLines(raw);
        for (auto& w : windows)
            w->orderOut();
        windows.clear();
        // Global state that a scene may have changed, reset so that it can't carry over into the
        // next play.
        CursorOverride::shared().set(std::nullopt);
        OvraClock::offset = 0;
        scene.tearDown();
        // Gives the loop time to work off the closing before the next play; after Escape it
        // returns at once.
        runLoop(settleAfterScene);

        std::optional<double> firstFrame;
        // A t0 of 100.00 and a first vsync at 100.05 give 0.05 s. Without vsyncs the value stays
        // empty.
        if (!raw.vsyncs.empty())
            firstFrame = raw.vsyncs.front() - t0;
        PerfResult result = PerfMath::judge(
            {.name = scene.name, .seconds = scene.seconds, .refreshHz = screen.refreshRate, .animated = scene.animated,
             .firstFrame = firstFrame},
            raw);
        result.energy = energy;
        return result;
    }

    void debugLines(const PerfRaw& raw) const
    {
        std::string layers = "[";
        for (const auto& [name, times] : raw.ticks)
            layers += (layers.size() > 1 ? ", \"" : "\"") + name + "\": " + std::to_string(times.size());
        print("  debug: vsyncs " + std::to_string(raw.vsyncs.size()) + " layers " + layers + "]");
        // Vsyncs at 10.000, 10.016 and 10.050 s print one line, a 34 ms gap at 0.02 s, timed from
        // the first vsync.
        for (std::size_t i = 1; i < raw.vsyncs.size(); ++i)
            if (raw.vsyncs[i] - raw.vsyncs[i - 1] > 0.02)
                print(formatted("  debug: %.0f ms gap at %.2f s", (raw.vsyncs[i] - raw.vsyncs[i - 1]) * 1000,
                                   raw.vsyncs[i - 1] - raw.vsyncs.front()));
    }
};

// A chosen theme replaces the catalogue: its overlay scene, plus the last-minute one if the theme
// is reactive. The quick option and the name filter then have no effect.
std::vector<PerfScene> chosenScenes(const PerfOptions& options)
{
    if (options.theme) {
        OverlayTheme theme = OverlayTheme::named(*options.theme);
        std::vector<PerfScene> scenes{overlayScene(theme)};
        if (theme.reactive)
            scenes.push_back(lastMinuteScene(theme));
        return scenes;
    }
    std::vector<PerfScene> scenes = allScenes(options.quick);
    std::erase_if(scenes, [&](const PerfScene& s) { return !options.keeps(s.name); });
    return scenes;
}

// The prefix test is case-sensitive: eDP-1 counts, DP-1 doesn't.
bool builtIn(const Screen& s)
{
    return s.name.starts_with("eDP") || s.name.starts_with("LVDS");
}

} // namespace

std::optional<Screen> measuredScreen(const std::vector<Screen>& screens)
{
    for (const auto& s : screens)
        if (builtIn(s))
            return s;
    for (const auto& s : screens)
        if (s.primary)
            return s;
    if (screens.empty())
        return std::nullopt;
    return screens.front();
}

int run(const std::vector<std::string>& arguments, const Services& services)
{
    PerfOptions options = PerfOptions::parse(arguments);
    auto screen = measuredScreen(services.backend->screens());
    if (!screen) {
        std::fputs("Ovra: there is no screen to measure on.\n", stderr);
        return failed;
    }
    Run run{services, options, *screen};

    // Declared after run, so it is destroyed first and the handler doesn't outlive the object it
    // captures.
    Subscription escape;
    if (options.visible)
        escape = EventMonitor::add(EventMonitor::KeyDown, [&run](const WindowEvent& e, Window&) {
            if (e.key != escapeKey)
                return false;
            // A second Escape before the loops have wound down prints nothing more.
            if (!run.stopRequested) {
                run.print("");
                run.print("Stopped.");
            }
            run.stopRequested = true;
            return true;
        });

    ThemeImages::prewarm(OverlayTheme::designed(), true);
    Settings& settings = Settings::standard();
    // Empty means the key was absent; restoring then removes it instead of writing a value.
    std::optional<Settings::Json> calendarView;
    if (settings.contains(calendarViewKey))
        calendarView = settings.value(calendarViewKey);
    auto restoreCalendarView = [&] {
        if (calendarView)
            settings.set(calendarViewKey, *calendarView);
        else
            settings.remove(calendarViewKey);
    };

    std::vector<PerfScene> scenes = chosenScenes(options);
    std::vector<double> lengths;
    for (const auto& s : scenes)
        lengths.push_back(s.seconds);
    run.print(PerfLines::header({.tier = options.tier, .scenes = int(scenes.size()), .refreshHz = screen->refreshRate,
                                 .windows = options.windows, .estimateSeconds = PerfLines::estimate(lengths),
                                 .repeats = options.repeats}));
    if (!services.counters || !services.counters->packageEnergy())
        run.print(PerfLines::noEnergyCounter);
    run.print(options.visible ? "The screen is covered while it runs. Press Esc to stop."
                              : "Running nearly invisibly: your clicks and typing go to your own apps. Ctrl-C stops it.");
    if (services.powerSaver.value_or(false))
        for (const auto& line : PerfLines::powerSaverWarning())
            run.print(line);
    run.print("");

    std::vector<PerfResult> results;
    for (auto& scene : scenes) {
        // The best of up to options.repeats plays. Repeating ends once the best has no failures:
        // with three allowed, a failed play and then a passing one that replaces it make two
        // plays.
        std::optional<PerfResult> best;
        for (int play = 0; play < options.repeats && !run.stopRequested; ++play) {
            PerfResult r = run.play(scene);
            // A play cut short has only part of its samples, so it is dropped rather than compared
            // with full ones.
            if (run.stopRequested)
                break;
            if (!best || PerfMath::replacesBest(r, *best))
                best = std::move(r);
            if (best->failures.empty())
                break;
        }
        if (run.stopRequested)
            break;
        results.push_back(*best);
        run.print(PerfLines::line(*best));
    }
    if (run.stopRequested) {
        restoreCalendarView();
        return stopped;
    }

    PerfReport report;
    report.tier = options.tier;
    report.machine = (services.counters ? *services.counters : SystemCounters()).cpuName().value_or("");
    report.refreshHz = screen->refreshRate;
    report.windows = options.windows;
    report.lowPowerMode = services.powerSaver.value_or(false);
    report.date = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    report.results = results;
    // A failed write only clears this flag, so the comparison, averages and closing line are still
    // printed before it decides the exit status.
    bool written = true;
    try {
        report.write(options.out);
    } catch (const std::exception&) {
        written = false;
    }

    if (options.compare)
        for (const auto& line : PerfLines::compare(results, PerfReport::read(*options.compare), *options.compare))
            run.print(line);
    for (const auto& line : PerfLines::energyAverage(results))
        run.print(line);
    run.print("");
    run.print(PerfLines::closing(results, options.out, written));
    restoreCalendarView();
    if (!written)
        return failed;
    for (const auto& r : results)
        if (!r.failures.empty())
            return failed;
    return passed;
}

} // namespace ovra::PerfSuite
