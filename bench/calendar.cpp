// The scheduler's hot paths: the 5 s due check and the merge of a refresh.
#include "calendar/CalendarSource.h"
#include "calendar/Scheduler.h"
#include "platform/Folders.h"
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"
#include "support/TestSetup.h"

#include "Instructions.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <optional>
#include <random>
#include <unistd.h>

using namespace ovra;
using namespace std::chrono_literals;

namespace {

void privateFolders()
{
    static bool done = [] {
        ovra::testing::usePrivateHome("bench-calendar", {.removeAtExit = true});
        ovra::testing::pinZone("Europe/Berlin");
        return true;
    }();
    (void)done;
}

Meeting sample(int calendar, int index, SystemTime start, Duration length)
{
    Meeting m;
    m.title = "Meeting " + std::to_string(index);
    m.start = start;
    m.end = start + length;
    m.id = Meeting::makeID("uid-" + std::to_string(calendar) + "-" + std::to_string(index) + "@example.com", start);
    m.accountID = "ana@example.com";
    m.calendarGoogleID = "cal" + std::to_string(calendar);
    m.calendarID = m.accountID + "|" + m.calendarGoogleID;
    m.calendarName = m.calendarGoogleID;
    m.joinURL = "https://meet.google.com/abc-defg-hij";
    m.triggersOverlay = true;
    m.people = {"Bo Chen", "Carla Diaz"};
    m.notes = "Agenda:\n1. Icons";
    return m;
}

std::vector<CalendarInfo> calendars()
{
    std::vector<CalendarInfo> out;
    for (int c = 0; c < 20; ++c) {
        CalendarInfo info;
        info.googleID = "cal" + std::to_string(c);
        info.accountID = "ana@example.com";
        info.name = info.googleID;
        info.isPrimary = c == 0;
        info.googleSelected = true;
        out.push_back(info);
    }
    return out;
}

// 20 calendars of 250 meetings over the poll window, in no particular order within a calendar.
std::vector<std::vector<Meeting>> perCalendar(SystemTime now)
{
    std::mt19937 random(7);
    std::vector<std::vector<Meeting>> out(20);
    for (int c = 0; c < 20; ++c)
        for (int i = 0; i < 250; ++i) {
            auto offset = std::chrono::minutes(std::uniform_int_distribution<int>(-60, 15 * 24 * 60)(random));
            out[c].push_back(sample(c, i, now + offset, 30min));
        }
    // A few invitations seen in two calendars.
    for (int i = 0; i < 50; ++i)
        out[1].push_back(out[0][i]);
    return out;
}

class Source final : public CalendarSource {
public:
    std::vector<std::vector<Meeting>> lists;
    std::vector<CalendarInfo> infos;
    bool hasAccounts() const override { return true; }
    bool hasMacCalendars() const override { return false; }
    Task<CalendarFetch> fetch(TimeRange, EnableTest) override
    {
        CalendarFetch result;
        result.calendars = infos;
        result.meetings = mergeMeetings(lists);
        co_return result;
    }
};

void DueCheck(benchmark::State& state)
{
    privateFolders();
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    SystemTime now = loop.now();
    // 4,700 meetings spread over the window and 300 that started in the last five minutes: 200 of
    // those already shown, 50 snoozed, 50 still due (the callback keeps refusing them, so every check
    // walks to them and offers one).
    std::vector<Meeting> meetings;
    for (int i = 0; i < 4700; ++i)
        meetings.push_back(sample(i % 20, i, now + 10min + i * 4min, 30min));
    nlohmann::json shown = nlohmann::json::object(), snoozed = nlohmann::json::object();
    for (int i = 0; i < 300; ++i) {
        Meeting m = sample(i % 20, 10000 + i, now - std::chrono::seconds(i), 1h);
        // The still-due ones started last, so the walk passes every shown and snoozed one first.
        if (i >= 100)
            shown[Scheduler::key(m)] = Settings::encodeDate(m.end);
        else if (i >= 50)
            snoozed[Scheduler::key(m)] = Settings::encodeDate(now + 10min);
        meetings.push_back(m);
    }
    std::stable_sort(meetings.begin(), meetings.end(), [](auto& a, auto& b) { return a.start < b.start; });
    Settings settings("bench-due");
    settings.removePersistentDomain();
    settings.set("shownMeetings", shown);
    settings.set("snoozedMeetings", snoozed);
    settings.set("leadMinutes", 1);
    Source source;
    Scheduler scheduler(source, settings);
    scheduler.loadSample(calendars(), meetings);
    int offers = 0;
    scheduler.onDue = [&](const Meeting&) {
        ++offers;
        return false;
    };
    scheduler.tick();
    for (auto _ : bench::counted(state))
        scheduler.tick();
    benchmark::DoNotOptimize(offers);
    state.counters["offers"] = double(offers);
    state.counters["meetings"] = double(scheduler.meetings().size());
    MainLoop::setMain(nullptr);
}
BENCHMARK(DueCheck)->Unit(benchmark::kMicrosecond);

void MergeMeetings(benchmark::State& state)
{
    auto lists = perCalendar(VirtualLoop::defaultStart());
    for (auto _ : bench::counted(state)) {
        state.PauseTiming();
        std::optional<decltype(lists)> input;
        {
            bench::Uncounted copying;
            input = lists;
        }
        state.ResumeTiming();
        auto merged = mergeMeetings(std::move(*input));
        benchmark::DoNotOptimize(merged.data());
    }
}
BENCHMARK(MergeMeetings)->Unit(benchmark::kMillisecond);

// A whole refresh: the merge, comparing with the old lists, settling choices and the due check.
void BM_RefreshOf5000(benchmark::State& state)
{
    privateFolders();
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    Settings settings("bench-refresh");
    settings.removePersistentDomain();
    Source source;
    source.infos = calendars();
    source.lists = perCalendar(loop.now());
    Scheduler scheduler(source, settings);
    int round = 0;
    for (auto _ : bench::counted(state)) {
        // Move one meeting so every refresh assigns a new list.
        source.lists[0][0].title = "Round " + std::to_string(++round);
        auto task = scheduler.refresh();
        task.start();
        loop.runUntilIdle();
    }
    state.counters["meetings"] = double(scheduler.allMeetings().size());
    MainLoop::setMain(nullptr);
}
BENCHMARK(BM_RefreshOf5000)->Unit(benchmark::kMillisecond);

} // namespace
