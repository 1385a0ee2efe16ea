/*
 * Turns main-thread stalls and a daily timer into JSON events for the record callback, using the
 * crash report's parser and event builder for the frames; the stall callback and the daily event
 * share one hang counter.
 */
#include "service/HangWatch.h"

#include "platform/MainThreadWatch.h"
#include "service/CrashCapture.h"

#include <nlohmann/json.hpp>

#include <sys/resource.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace ovra {

namespace {

// The parser expects a crash report, so minimal header lines go in front of the process's own
// mappings. A text it rejects gives an empty list.
std::vector<CrashCapture::Mapping> ownMaps()
{
    std::ifstream file("/proc/self/maps");
    std::stringstream text;
    text << "ovra-crash 1\nsignal 1\nframes\nmaps\n" << file.rdbuf();
    auto parsed = CrashCapture::parse(text.str());
    return parsed ? parsed->maps : std::vector<CrashCapture::Mapping>{};
}

std::int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(systemNow().time_since_epoch()).count();
}

} // namespace

HangWatch::HangWatch(MainLoop& loop, std::string version, std::function<void(json::Value)> record)
    : version_(std::move(version)), record_(std::move(record))
{
    watch_ = std::make_unique<MainThreadWatch>(loop, threshold, [this](MainThreadWatch::Stall stall) {
        ++hangs_;
        // The frames go through the crash report's mapping of addresses to files.
        CrashCapture::Report report;
        report.signal = 1;
        report.version = version_;
        report.at = nowMs();
        report.maps = ownMaps();
        for (std::uintptr_t a : stall.addresses)
            report.addresses.push_back(a);
        json::Value crash = CrashCapture::event(report);
        record_(json::Value{{"type", "hang"}, {"at", crash["at"]}, {"version", version_},
                            {"seconds", stall.seconds}, {"frames", crash["frames"]}});
    });
    dayTimer_ = loop.every(std::chrono::duration_cast<Duration>(day), [this] { record_(daily()); });
}

// Defined here because the header only declares MainThreadWatch, and unique_ptr needs the full
// type to delete it.
HangWatch::~HangWatch() = default;

json::Value HangWatch::daily()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in kilobytes, so 204800 becomes 200. It is the peak since the process
    // started, so unlike the hang count it doesn't begin again with each event.
    json::Value event{{"type", "daily"}, {"hangs", hangs_}, {"peakMemoryMB", double(std::round(double(usage.ru_maxrss) / 1024))}};
    hangs_ = 0;
    return event;
}

} // namespace ovra
