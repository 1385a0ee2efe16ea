#pragma once

#include "perf/PerfResult.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

// The benchmark's report file: the machine and screen it ran on and one result per scene, as
// pretty-printed JSON with sorted keys and the date in UTC to the second ("2026-01-31T09:05:00Z").
struct PerfReport {
    std::string tier = "native";
    std::string machine;
    double refreshHz = 0;
    int windows = 1;
    std::optional<bool> lowPowerMode;
    std::chrono::sys_seconds date{};
    std::vector<PerfResult> results;

    bool operator==(const PerfReport&) const = default;

    std::string encode() const;
    // Strict: a missing or mistyped required member makes the whole text unreadable (DecodeError).
    static PerfReport decode(std::string_view text);

    // Writes a temporary sibling and renames it over `path`; throws std::system_error on failure,
    // leaving whatever was at `path` untouched.
    void write(const std::string& path) const;
    // The report at `path`; nothing when it is missing, unreadable or not a report.
    static std::optional<PerfReport> read(const std::string& path);
};

namespace PerfDate {
std::string text(std::chrono::sys_seconds date);
// Only the exact form `text` writes; nothing otherwise.
std::optional<std::chrono::sys_seconds> parse(std::string_view text);
} // namespace PerfDate

} // namespace ovra
