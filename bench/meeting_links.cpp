// The join-link search over long invitation texts, against the reference: one case-insensitive ICU
// regex search for every "https?://" in the same text (with its conversion to UTF-16), in the same run.
#include "calendar/Meeting.h"

#include "BlitReference.h"

#include <benchmark/benchmark.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

using namespace ovra;

namespace {

using bench::Clock;
using bench::msSince;

double median(std::vector<double> times) { return bench::percentile(std::move(times), 50); }

double referenceMs(const std::string& text)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse;
    std::unique_ptr<icu::RegexPattern> pattern(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8("https?://"), UREGEX_CASE_INSENSITIVE, parse, status));
    std::vector<double> times;
    for (int i = 0; i < 9; ++i) {
        auto start = Clock::now();
        icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
        std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(u, status));
        int found = 0;
        while (matcher->find())
            ++found;
        benchmark::DoNotOptimize(found);
        times.push_back(msSince(start));
    }
    return median(times);
}

void run(benchmark::State& state, const std::string& text, bool expectLink)
{
    std::vector<double> times;
    for (auto _ : state) {
        auto start = Clock::now();
        auto link = Meeting::findMeetingLink(text);
        times.push_back(msSince(start));
        if (link.has_value() != expectLink)
            state.SkipWithError("unexpected result");
        benchmark::DoNotOptimize(link);
    }
    double measured = median(times), reference = referenceMs(text);
    state.counters["ms"] = measured;
    state.counters["ref_ms"] = reference;
    state.counters["x_ref"] = measured / reference;
    state.counters["bytes"] = double(text.size());
}

// A long description: agenda prose with ordinary links, the join link at its end.
std::string fiveMegabyteDescription()
{
    std::string text;
    const std::string paragraph =
        "Agenda for the quarterly planning review. Please read the notes at https://wiki.example.com/q3/plan "
        "and the budget sheet (https://docs.example.com/sheet?id=8841&tab=2) before we meet.\n"
        "1. Roadmap, 2. Hiring, 3. Open questions from the last meeting; bring your numbers.\n\n";
    while (text.size() < 5 * 1024 * 1024)
        text += paragraph;
    return text + "Join Zoom Meeting https://us02web.zoom.us/j/85212345678?pwd=bXlQaXZ3S2hLWW5zQT09\n";
}

// Fifty kilobytes without white space: a comma-separated list of ordinary links.
std::string linkList()
{
    std::string text;
    while (text.size() < 50 * 1024)
        text += "https://files.example.com/shared/report-2026.pdf,";
    return text;
}

// Fifty kilobytes without white space of schemes and near-misses of the markers.
std::string nearMisses()
{
    std::string text;
    while (text.size() < 50 * 1024)
        text += "http://zoom.us/w,https:meet.google.comhttp,teams.microsoft.com/l/";
    return text;
}

void fiveMegabytes(benchmark::State& state)
{
    static const std::string text = fiveMegabyteDescription();
    run(state, text, true);
}
BENCHMARK(fiveMegabytes)->Iterations(20)->Unit(benchmark::kMillisecond)->Repetitions(3);

void commaSeparatedLinks(benchmark::State& state)
{
    static const std::string text = linkList();
    run(state, text, false);
}
BENCHMARK(commaSeparatedLinks)->Iterations(200)->Unit(benchmark::kMillisecond)->Repetitions(3);

void schemesAndNearMisses(benchmark::State& state)
{
    static const std::string text = nearMisses();
    run(state, text, false);
}
BENCHMARK(schemesAndNearMisses)->Iterations(200)->Unit(benchmark::kMillisecond)->Repetitions(3);

} // namespace
