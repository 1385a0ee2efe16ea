// Calendar files from other programs: reading and expanding never crashes, occurrences lie in the
// asked window and are ordered sanely, and the document's own text reads again.
#include "calendar/local/ICalFile.h"

#include <libical/ical.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace ovra;

static void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

// A small quarantine for freed memory: one input frees a few megabytes at most, and with the default
// 256 MB every allocation lands on fresh pages, which about halves the runs a second.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The reading must not depend on the machine's zone.
    setenv("TZ", "Europe/Berlin", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    try {
        ICalFile file(text);
        using namespace std::chrono;
        // Two weeks near the corpus's dates: narrow, so that a rule of every second stays cheap, while
        // series that start years before still have to be jumped ahead.
        const std::pair<SystemTime, SystemTime> windows[] = {
            {sys_days{year{1996} / 3 / 28}, sys_days{year{1996} / 4 / 11}},
        };
        for (const auto& [from, to] : windows) {
            std::vector<LocalEvent> out;
            file.occurrences(from, to, {"me@example.com"}, out);
            for (const auto& event : out) {
                check(event.end >= event.start, "an occurrence doesn't end before it starts");
                check(event.end > from || event.start == from, "an occurrence overlaps the window");
                check(event.start < to, "an occurrence starts before the window ends");
            }
        }
        ICalFile again(file.text());
        (void)again.hasEvents();
    } catch (const ICalError&) {
    }
    // libical keeps recent temporary strings in a ring; emptied here so each run frees what it
    // allocates, or the leak check would scan the heap after every input.
    icalmemory_free_ring();
    return 0;
}
