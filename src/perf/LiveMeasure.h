#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovra {

// The assistant's live measurement: one theme played for real by a `--perf --theme <id>` child of
// this executable, its report turned into a few sentences. One measurement at a time per user:
// another one, here or in another process, makes a call answer "skipped" at once.
namespace LiveMeasure {

// The part of the benchmark report read here.
struct Report {
    struct Result {
        std::string scene;
        double minFPS = 0;
        double avgFPS = 0;
        double worstGapMs = 0;
        int framesOver75 = 0;
        std::optional<double> minContentFPS;
        std::optional<std::string> slowestLayer;
        double mainP99Ms = 0;
        std::optional<double> gpuP99Ms;
        std::optional<double> minEffectScale;
        std::optional<double> lastEffectScale;
        std::vector<std::string> failures;
    };
    std::string machine;
    double refreshHz = 0;
    std::optional<bool> lowPowerMode;
    std::vector<Result> results;

    // Throws json::DecodeError for a malformed report or a missing or mistyped required key.
    static Report decode(std::string_view text);
};

// What a measurement runs and how long it waits.
struct Setup {
    std::string executable;  // empty: this executable
    std::chrono::milliseconds deadline{25000};
    std::chrono::milliseconds termGrace{2000};  // after SIGTERM, before SIGKILL
};

// How often a waiting measurement looks at its child where the kernel can't wake it at the child's end.
inline constexpr std::chrono::milliseconds pollInterval{100};
inline constexpr std::size_t maxReportBytes = std::size_t(1) << 20;

// Blocks the calling thread (any thread) for the measurement. The report's text; the "skipped" or
// "timed out" sentence; nothing when the id isn't a plain theme id, the child can't be started or
// its report can't be read.
std::optional<std::string> run(const std::string& themeID, const Setup& setup = {});

// The sentences for a report, one a line.
std::string text(const Report& report);

// Letters, digits, "_" and "-", at most 64, starting with a letter or digit: never read as a flag.
bool isPlainThemeID(std::string_view id);

inline const std::string skipped = "(Live measurement skipped: another one is running.)";
inline const std::string timedOut = "(Live measurement timed out.)";

} // namespace LiveMeasure

} // namespace ovra
