// Reading a local calendar of 2,000 events, 100 of them recurring series, over the 15-day poll window;
// and files as other programs export them, each with its own VTIMEZONE, against libical's bare parse.
#include "calendar/Scheduler.h"
#include "calendar/local/ICalFile.h"
#include "calendar/local/MacCalendars.h"
#include "platform/Files.h"
#include "platform/VirtualLoop.h"

#include "TemporaryFolder.h"

#include <benchmark/benchmark.h>
#include <libical/ical.h>

#include <algorithm>
#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using namespace ovra;

// Breaks the time down with gmtime_r, so the trailing Z is true whatever TZ the process has set.
std::string stamp(std::time_t t)
{
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", &tm);
    return buffer;
}

// Builds a whole calendar file for one event. Indexes below 100 give a recurring series in Berlin
// wall time, the others a single one-hour event in UTC.
std::string event(int i, std::time_t start)
{
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//EN\r\nBEGIN:VEVENT\r\nUID:bench-" +
                       std::to_string(i) + "@example.com\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:Event " + std::to_string(i) +
                       "\r\nLOCATION:Room " + std::to_string(i % 40) + "\r\nDESCRIPTION:Join at https://meet.google.com/abc-defg-hij\r\n";
    if (i < 100) {
        // Series that began months ago, in a zone with clock changes, some with an override.
        std::tm tm{};
        // Adding a fixed hour and formatting as UTC gives the wall time at Berlin's winter offset:
        // a start of 08:00Z is written as 09:00, which in the January window is 08:00Z again.
        std::time_t local = start + 3600;
        gmtime_r(&local, &tm);
        char wall[32];
        std::strftime(wall, sizeof wall, "%Y%m%dT%H%M%S", &tm);
        std::tm endTm{};
        std::time_t localEnd = local + 1800;
        gmtime_r(&localEnd, &endTm);
        char wallEnd[32];
        std::strftime(wallEnd, sizeof wallEnd, "%Y%m%dT%H%M%S", &endTm);
        text += std::string("DTSTART;TZID=Europe/Berlin:") + wall + "\r\nDTEND;TZID=Europe/Berlin:" + wallEnd + "\r\n";
        // Odd indexes repeat on weekdays, even ones weekly. Neither rule has an UNTIL or COUNT, so
        // a series begun in July still reaches the January window.
        text += i % 2 ? "RRULE:FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR\r\n" : "RRULE:FREQ=WEEKLY;INTERVAL=1\r\n";
        text += "ATTENDEE;PARTSTAT=ACCEPTED;CN=Ann:mailto:ann@example.com\r\nATTENDEE:mailto:me@example.com\r\n";
        text += "ORGANIZER:mailto:ann@example.com\r\nEND:VEVENT\r\n";
        // Twenty of the hundred series get an override. It shares the UID, and its RECURRENCE-ID
        // must equal the DTSTART wall time to name the first occurrence, which moves to two hours
        // after start. That occurrence lies months before the poll window.
        if (i % 5 == 0) {
            text += "BEGIN:VEVENT\r\nUID:bench-" + std::to_string(i) + "@example.com\r\nRECURRENCE-ID;TZID=Europe/Berlin:" + wall +
                    "\r\nDTSTART:" + stamp(start + 7200) + "\r\nDTEND:" + stamp(start + 9000) + "\r\nSUMMARY:Moved\r\nEND:VEVENT\r\n";
        }
    } else {
        text += "DTSTART:" + stamp(start) + "\r\nDTEND:" + stamp(start + 3600) + "\r\nEND:VEVENT\r\n";
    }
    return text + "END:VCALENDAR\r\n";
}

struct Calendar {
    Calendar()
    {
        ::setenv("TZ", "Europe/Berlin", 1);
        files::makeFolders(root + "/personal");
        // Single events spread over a year around the virtual loop's day (2026-01-05), series from
        // half a year before it.
        std::time_t day0 = 1767600000;  // 2026-01-05T08:00:00Z
        for (int i = 0; i < 2000; ++i) {
            // Series start on seven successive days, in half-hour slots from 08:00Z to 12:00Z. For
            // single events, 15731 leaves 36 modulo 365 and shares no factor with it, so the
            // indexes walk through every day of the year. Index 100 gives 3600 % 365 = 315, which
            // is 135 days after day0.
            std::time_t start = i < 100 ? day0 - 180 * 86400 + (i % 7) * 86400 + (i % 9) * 1800
                                        : day0 - 180 * 86400 + (i * 15731 % 365) * 86400 + (i % 10) * 3600;
            files::writeAtomically(root + "/personal/" + std::to_string(i) + ".ics", event(i, start));
        }
    }
    // Must stay declared above root: members are initialised in declaration order, and root takes
    // its path from this folder.
    bench::TemporaryFolder folder{"local-calendars"};
    std::string root = folder.path();
};

void ReadPollWindow(benchmark::State& state)
{
    // Static, so the 2,000 files are written once, before any timing, and shared by all
    // repetitions.
    static Calendar calendar;
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    MacCalendars store(calendar.root, {"me@example.com"});
    // Taken from the virtual clock rather than the real one, so the window meets the same events
    // on whatever day the benchmark runs.
    TimeRange window = Scheduler::pollRange(loop.now());
    size_t count = 0;
    for (auto _ : state) {
        spawn([&]() -> Task<void> {
            MacCalendars::Window range{window.start, window.end};
            auto got = co_await store.fetch("mac:Calendars on this Mac", range, [](const CalendarInfo&) { return true; });
            count = got.meetings.size();
        });
        // Runs the spawned fetch within the timed iteration; the coroutine writes count by
        // reference.
        loop.runUntilIdle();
    }
    state.counters["meetings"] = static_cast<double>(count);
    // The loop is a local, so the global pointer is cleared before it goes out of scope.
    MainLoop::setMain(nullptr);
}
BENCHMARK(ReadPollWindow)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

// One event per file, as calendar sync tools store them, each carrying its zone's definition: the
// Windows form (rules from 1601) or the Olson form (from 1970).
std::vector<std::string> zonedFiles()
{
    // These rules have no end and start 425 years before the events, and the TZID is not an Olson
    // name.
    const std::string windows = "BEGIN:VTIMEZONE\r\nTZID:W. Europe Standard Time\r\nBEGIN:STANDARD\r\n"
                                "DTSTART:16010101T030000\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\n"
                                "RRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=-1SU;BYMONTH=10\r\nEND:STANDARD\r\nBEGIN:DAYLIGHT\r\n"
                                "DTSTART:16010101T020000\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\n"
                                "RRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=-1SU;BYMONTH=3\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";
    const std::string olson = "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\nX-LIC-LOCATION:Europe/Berlin\r\n"
                              "BEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nTZNAME:CEST\r\n"
                              "DTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\n"
                              "BEGIN:STANDARD\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nTZNAME:CET\r\n"
                              "DTSTART:19701025T030000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nEND:STANDARD\r\n"
                              "END:VTIMEZONE\r\n";
    std::vector<std::string> out;
    for (int i = 0; i < 500; ++i) {
        // Even indexes carry the Windows form and odd ones the Olson form, 250 files each.
        bool outlook = i % 2 == 0;
        std::string tzid = outlook ? "W. Europe Standard Time" : "Europe/Berlin";
        char day[16];
        // Days run from 1 to 28, so the date is valid and always eight characters; index 30 gives
        // 20260103.
        std::snprintf(day, sizeof day, "202601%02d", 1 + i % 28);
        std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//EN\r\n" + (outlook ? windows : olson) +
                           "BEGIN:VEVENT\r\nUID:zoned-" + std::to_string(i) + "@example.com\r\nDTSTAMP:20260101T000000Z\r\n"
                           "SUMMARY:Event " + std::to_string(i) + "\r\nDTSTART;TZID=" + tzid + ":" + day + "T0930" +
                           "00\r\nDTEND;TZID=" + tzid + ":" + day + "T100000\r\n";
        // Multiples of ten are even, so all fifty weekly series carry the Windows definition.
        if (i % 10 == 0)
            text += "RRULE:FREQ=WEEKLY;UNTIL=20260630T080000Z\r\n";
        out.push_back(text + "END:VEVENT\r\nEND:VCALENDAR\r\n");
    }
    return out;
}

// Reading 500 such files over the poll window, and the bare parse of the same texts as the reference.
void ReadZonedFiles(benchmark::State& state)
{
    ::setenv("TZ", "Europe/Berlin", 1);
    static const std::vector<std::string> texts = zonedFiles();
    using namespace std::chrono;
    const SystemTime from = sys_days{year{2026} / 1 / 5}, to = from + days(15);
    auto read = [&] {
        std::vector<LocalEvent> out;
        for (const auto& text : texts)
            ICalFile(text).occurrences(from, to, {"me@example.com"}, out);
        return out.size();
    };
    // The parser hands over ownership of the component, so each one is freed here, and the
    // reference time includes that.
    auto parse = [&] {
        for (const auto& text : texts)
            icalcomponent_free(icalparser_parse_string(text.c_str()));
    };
    // One untimed read first, so that work done only once doesn't land in the first sample.
    size_t count = read();
    std::vector<double> reading, parsing;
    for (auto _ : state) {
        // Both passes are timed side by side in one iteration. The framework's own time therefore
        // covers their sum, and the counters hold the separate figures.
        auto a = steady_clock::now();
        count = read();
        auto b = steady_clock::now();
        parse();
        auto c = steady_clock::now();
        reading.push_back(duration<double, std::milli>(b - a).count());
        parsing.push_back(duration<double, std::milli>(c - b).count());
    }
    std::sort(reading.begin(), reading.end());
    std::sort(parsing.begin(), parsing.end());
    // The middle of the sorted samples, index 7 of 15, so a single slow pass doesn't shift the
    // result.
    double r = reading[reading.size() / 2], p = parsing[parsing.size() / 2];
    state.counters["read_ms"] = r;
    state.counters["parse_ms"] = p;
    state.counters["ratio"] = r / p;
    state.counters["occurrences"] = static_cast<double>(count);
}
BENCHMARK(ReadZonedFiles)->Iterations(15)->Unit(benchmark::kMillisecond)->Repetitions(3);

// One file of n definitions, each named by one event (fixed offsets, every tenth with clock changes
// from 1970), read over a month: the time per definition stays the same as n grows.
std::string manyZones(int n)
{
    // The sign is written apart from the absolute value, as dividing -30 by 60 would lose it: -30
    // gives -0030 and -90 gives -0130.
    auto offset = [](int minutes) {
        char text[8];
        std::snprintf(text, sizeof text, "%c%02d%02d", minutes < 0 ? '-' : '+', std::abs(minutes) / 60, std::abs(minutes) % 60);
        return std::string(text);
    };
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//EN\r\n";
    for (int i = 0; i < n; ++i) {
        // Offsets run from -720 to 719 minutes and repeat after 1,440 definitions, though each
        // TZID stays distinct.
        int minutes = i % 1440 - 720;
        text += "BEGIN:VTIMEZONE\r\nTZID:Zone " + std::to_string(i) + "\r\n";
        if (i % 10 == 0)
            text += "BEGIN:DAYLIGHT\r\nDTSTART:19700329T020000\r\nTZOFFSETFROM:" + offset(minutes) + "\r\nTZOFFSETTO:" +
                    offset(minutes + 60) + "\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\nBEGIN:STANDARD\r\n"
                    "DTSTART:19701025T030000\r\nTZOFFSETFROM:" + offset(minutes + 60) + "\r\nTZOFFSETTO:" + offset(minutes) +
                    "\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nEND:STANDARD\r\n";
        else
            text += "BEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nTZOFFSETFROM:" + offset(minutes) + "\r\nTZOFFSETTO:" +
                    offset(minutes) + "\r\nEND:STANDARD\r\n";
        text += "END:VTIMEZONE\r\n";
    }
    // Noon on 5 January at any of these offsets falls between 00:01Z that day and 00:00Z the next,
    // so every event lies inside the month read.
    for (int i = 0; i < n; ++i)
        text += "BEGIN:VEVENT\r\nUID:z" + std::to_string(i) + "\r\nDTSTART;TZID=Zone " + std::to_string(i) +
                ":20260105T120000\r\nDTEND;TZID=Zone " + std::to_string(i) + ":20260105T130000\r\nEND:VEVENT\r\n";
    return text + "END:VCALENDAR\r\n";
}

void ReadManyZones(benchmark::State& state)
{
    ::setenv("TZ", "Europe/Berlin", 1);
    const int n = int(state.range(0));
    const std::string text = manyZones(n);
    using namespace std::chrono;
    const SystemTime from = sys_days{year{2026} / 1 / 1}, to = sys_days{year{2026} / 2 / 1};
    size_t count = 0;
    for (auto _ : state) {
        // A fresh vector each time, so count is one pass's total and doesn't add up over
        // iterations.
        std::vector<LocalEvent> out;
        ICalFile(text).occurrences(from, to, {}, out);
        count = out.size();
    }
    state.counters["occurrences"] = double(count);
    state.counters["bytes"] = double(text.size());
    // The rate flag multiplies n by the iterations and divides by the time; inverting gives
    // seconds per definition. For example, 1,250 definitions read three times in 0.3 s give 80 µs.
    state.counters["per_zone"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate |
                                                                   benchmark::Counter::kInvert);
}
// Each size doubles the last. With linear cost the total doubles and per_zone stays level; a
// search through all definitions for each event would make per_zone climb.
BENCHMARK(ReadManyZones)->Arg(1250)->Arg(2500)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
