/*
 * Turns a benchmark report into JSON text and back, and keeps it in a file. write stores what
 * encode returns, and read passes the file's text to decode, turning a failure into nothing. Each
 * result is handled by PerfResult and the date by PerfDate. encode and decode must agree on the
 * member names, or a written report can no longer be read.
 */
#include "perf/PerfReport.h"

#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/Printf.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace ovra {

std::string PerfDate::text(std::chrono::sys_seconds date)
{
    // floor, unlike a truncating cast, also gives the right day before 1970, so the time of day is
    // never negative.
    auto day = std::chrono::floor<std::chrono::days>(date);
    std::chrono::year_month_day ymd(day);
    std::chrono::hh_mm_ss time(date - day);
    return formatted("%04d-%02u-%02uT%02d:%02d:%02dZ", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()),
                        int(time.hours().count()), int(time.minutes().count()), int(time.seconds().count()));
}

std::optional<std::chrono::sys_seconds> PerfDate::parse(std::string_view text)
{
    if (text.size() != 20)
        return std::nullopt;
    // A d stands for a digit and the rest must match exactly. The length check above keeps the
    // index inside this 20-character pattern.
    const char* shape = "dddd-dd-ddTdd:dd:ddZ";
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool digit = text[i] >= '0' && text[i] <= '9';
        if (shape[i] == 'd' ? !digit : text[i] != shape[i])
            return std::nullopt;
    }
    // Reads n characters from position at, which the shape check has ensured are digits. In
    // "2026-01-31T09:05:00Z", field(5, 2) gives 1 and field(11, 2) gives 9.
    auto field = [&](std::size_t at, std::size_t n) {
        int v = 0;
        for (std::size_t i = at; i < at + n; ++i)
            v = v * 10 + (text[i] - '0');
        return v;
    };
    std::chrono::year_month_day ymd{std::chrono::year(field(0, 4)), std::chrono::month(unsigned(field(5, 2))),
                                    std::chrono::day(unsigned(field(8, 2)))};
    int h = field(11, 2), m = field(14, 2), s = field(17, 2);
    // The shape still allows impossible dates such as 30 February, which ok() rejects, and times
    // such as 24:00:00.
    if (!ymd.ok() || h > 23 || m > 59 || s > 59)
        return std::nullopt;
    return std::chrono::sys_days(ymd) + std::chrono::hours(h) + std::chrono::minutes(m) + std::chrono::seconds(s);
}

std::string PerfReport::encode() const
{
    json::Writer w({.pretty = true, .sortKeys = true});
    w.beginObject();
    w.member("date", PerfDate::text(date));
    // Left out when unknown, which decode turns back into an unset optional.
    if (lowPowerMode)
        w.member("lowPowerMode", *lowPowerMode);
    w.member("machine", machine);
    w.member("refreshHz", refreshHz);
    w.key("results");
    w.beginArray();
    for (const auto& r : results)
        r.encode(w);
    w.endArray();
    w.member("tier", tier);
    w.member("windows", windows);
    w.endObject();
    return w.take() + "\n";
}

PerfReport PerfReport::decode(std::string_view text)
{
    json::Value v;
    if (!json::parse(text, v) || !v.is_object())
        throw json::DecodeError("The report is not a JSON object.");
    PerfReport r;
    r.tier = json::text(json::require(v, "tier"), "tier");
    r.machine = json::text(json::require(v, "machine"), "machine");
    r.refreshHz = json::number(json::require(v, "refreshHz"), "refreshHz");
    r.windows = int(json::integer(json::require(v, "windows"), "windows"));
    if (const json::Value* low = json::find(v, "lowPowerMode"))
        r.lowPowerMode = json::flag(*low, "lowPowerMode");
    auto date = PerfDate::parse(json::text(json::require(v, "date"), "date"));
    if (!date)
        throw json::DecodeError("date", "is not a date like 2026-01-31T09:05:00Z");
    r.date = *date;
    const json::Value& results = json::array(json::require(v, "results"), "results");
    // One unreadable result fails the whole report; its index is passed along to tell which one.
    for (std::size_t i = 0; i < results.size(); ++i)
        r.results.push_back(json::inside("results[" + std::to_string(i) + "]",
                                         [&] { return PerfResult::decode(results[i]); }));
    return r;
}

void PerfReport::write(const std::string& path) const
{
    files::writeAtomically(path, encode(), 0644);
}

std::optional<PerfReport> PerfReport::read(const std::string& path)
{
    try {
        auto text = files::read(path);
        if (!text)
            return std::nullopt;
        return decode(*text);
    } catch (const std::exception&) {
        // The caller can't tell a missing file from a malformed one.
        return std::nullopt;
    }
}

} // namespace ovra
