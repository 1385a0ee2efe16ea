/*
 * Checks the scheduler's clock-driven work: when a meeting is offered through onDue, when the
 * calendars are fetched again, and what is saved in the settings between runs. A virtual loop
 * supplies the time, so hours pass at once and exact moments can be compared. The fixture's make()
 * builds a scheduler over settings and a fake source that outlive it, so calling it again acts as
 * a restart of the app. Tests that call tick() by hand leave out start(); those about timing call
 * start() and move the loop.
 */
#include "FakeCalendarSource.h"
#include "TestSupport.h"

#include "calendar/Scheduler.h"
#include "platform/Folders.h"
#include "platform/Settings.h"
#include "platform/SystemSignals.h"
#include "platform/VirtualLoop.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>

using namespace ovra;
using namespace std::chrono_literals;
using ovra::test::at;
using Json = nlohmann::json;

namespace {

// 10:00 UTC on the virtual loop's first day (it starts at 09:00).
const SystemTime base = at("2026-01-05T10:00:00Z");

class SchedulerTest : public testing::Test {
protected:
    void SetUp() override
    {
        loopHolder = std::make_unique<VirtualLoop>();
        MainLoop::setMain(loopHolder.get());
        folders::ensure(folders::config());
        static int counter = 0;
        settings = std::make_unique<Settings>("scheduler-test-" + std::to_string(++counter));
        settings->removePersistentDomain();
        source.next.calendars = {test::calendar("work", true, true)};
    }
    void TearDown() override
    {
        // The scheduler goes before the loop it runs on, and the loop is drained in between, while
        // it is still the main one.
        scheduler.reset();
        loop().runUntilIdle();
        MainLoop::setMain(nullptr);
        loopHolder.reset();
    }

    Scheduler& make()
    {
        // The settings and the source stay as they are, so a second call gives a scheduler that
        // knows only what the first one saved.
        scheduler = std::make_unique<Scheduler>(source, *settings, &wake, &calendarsChanged);
        scheduler->onDue = [this](const Meeting& m) {
            // Logged before the answer is given, so a refused meeting shows up in offered as well.
            offered.push_back(m.id);
            return !refused.count(m.id);
        };
        scheduler->onChange = [this] { ++changes; };
        return *scheduler;
    }

    // Loads the meetings through a refresh, as the app would.
    void serve(std::vector<Meeting> meetings)
    {
        source.next.meetings = std::move(meetings);
        spawn(scheduler->refresh());
        loop().runUntilIdle();
    }

    std::unique_ptr<VirtualLoop> loopHolder;
    VirtualLoop& loop() { return *loopHolder; }
    std::unique_ptr<Settings> settings;
    test::FakeCalendarSource source;
    ManualSignal wake, calendarsChanged;
    std::unique_ptr<Scheduler> scheduler;
    std::vector<std::string> offered;
    std::set<std::string> refused;
    int changes = 0;
};

// One action in a due case. The meaning of seconds depends on op: for Snooze it is a length of
// time, for Pause and Move a moment counted from 10:00.
struct Step {
    enum Op { Check, Snooze, Pause, Restart, Move } op;
    int at;  // seconds after 10:00
    std::vector<std::string> expect = {};
    std::string id = {};
    double seconds = 0;
};

// One row of the table: the lead in minutes, the meetings, and the steps in order of time. Ids in
// refused are turned down whenever they are offered.
struct DueCase {
    const char* what;
    double lead;
    std::vector<std::tuple<std::string, int, int>> meetings;  // id, start after 10:00, length in seconds
    std::vector<Step> steps;
    std::set<std::string> refused = {};
};

} // namespace

// Runs each row on a fresh loop and settings and calls tick() at chosen seconds, without start().
// Unless snoozed, a meeting can be offered from its start minus the lead until 300 s after its
// start, and one tick offers a single meeting even when two are due.
TEST_F(SchedulerTest, DueChecksFollowLeadCutoffSnoozeAndPause)
{
    using S = Step;
    // In the refusal row "a" starts at 0 and "b" at 10. "a" is turned down at 0, 10 and 300 and
    // holds "b" back; at 301 it is past the cutoff, so "b", 291 s late, gets its turn. A snooze
    // can delay the due moment but not advance it: with a lead of 2 minutes and a start at 600 the
    // due moment is 480, and a 60 s snooze taken at 0 leaves it there. A snoozed meeting may pass
    // the 300 s limit, but not its own end.
    const DueCase cases[] = {
        {"lead of one minute, offered once, also after a restart", 1, {{"a", 0, 1800}},
         {{S::Check, -61, {}}, {S::Check, -60, {"a"}}, {S::Check, -55, {}}, {S::Restart, -50}, {S::Check, -45, {}}}},
        {"still offered 300 s after the start", 0, {{"a", 0, 1800}}, {{S::Check, 300, {"a"}}}},
        {"no longer offered 301 s after the start", 0, {{"a", 0, 1800}}, {{S::Check, 301, {}}}},
        {"zero-length meeting is never offered", 0, {{"a", 0, 0}}, {{S::Check, 0, {}}, {S::Check, 1, {}}}},
        {"two due: the earlier first, the other at the next check", 0, {{"b", 60, 600}, {"a", 0, 600}},
         {{S::Check, 60, {"a"}}, {S::Check, 65, {"b"}}, {S::Check, 70, {}}}},
        {"a refused meeting comes back and later ones wait", 0, {{"a", 0, 1800}, {"b", 10, 1800}},
         {{S::Check, 0, {"a"}}, {S::Check, 10, {"a"}}, {S::Check, 300, {"a"}}, {S::Check, 301, {"b"}}, {S::Check, 306, {}}},
         {"a"}},
        {"snoozed past the late cutoff", 0, {{"a", 0, 1800}},
         {{S::Check, 0, {"a"}}, {S::Snooze, 0, {}, "a", 600}, {S::Check, 595, {}}, {S::Check, 600, {"a"}}, {S::Check, 605, {}}}},
        {"snoozed beyond the end: never again", 0, {{"a", 0, 1800}},
         {{S::Check, 0, {"a"}}, {S::Snooze, 0, {}, "a", 3600}, {S::Check, 1795, {}}, {S::Check, 3600, {}}}},
        {"a snooze never brings a meeting forward", 2, {{"a", 600, 1800}},
         {{S::Snooze, 0, {}, "a", 60}, {S::Check, 60, {}}, {S::Check, 475, {}}, {S::Check, 480, {"a"}}}},
        {"paused: due meetings are skipped for good", 0, {{"a", 0, 1800}, {"b", 1200, 1800}},
         {{S::Pause, -100, {}, "", 600}, {S::Check, 0, {}}, {S::Check, 5, {}}, {S::Check, 600, {}}, {S::Check, 1200, {"b"}}}},
        {"a moved meeting is a new one", 0, {{"a", 0, 1800}},
         {{S::Check, 0, {"a"}}, {S::Move, 10, {}, "a", 900}, {S::Check, 895, {}}, {S::Check, 900, {"a"}}}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // gtest sets up once per test, not per row. Doing it by hand puts the clock back to 09:00
        // and gives the row settings under a new name, so meetings shown or snoozed in the row
        // before don't count.
        TearDown();
        SetUp();
        settings->set("leadMinutes", c.lead);
        refused = c.refused;
        std::vector<Meeting> list;
        for (auto& [id, start, length] : c.meetings)
            list.push_back(test::meeting(id, base + std::chrono::seconds(start), std::chrono::seconds(length)));
        std::sort(list.begin(), list.end(), [](auto& x, auto& y) { return x.start < y.start; });
        loop().advanceTo(base - 3600s);
        make();
        serve(list);
        for (auto& step : c.steps) {
            loop().advanceTo(base + std::chrono::seconds(step.at));
            auto find = [&](const std::string& id) {
                for (auto& m : scheduler->allMeetings())
                    if (m.id == id)
                        return m;
                throw std::runtime_error("no meeting " + id);
            };
            switch (step.op) {
            case Step::Check:
                offered.clear();
                scheduler->tick();
                EXPECT_EQ(offered, step.expect) << "check at " << step.at;
                break;
            case Step::Snooze:
                scheduler->snooze(find(step.id), step.seconds);
                break;
            case Step::Pause:
                scheduler->setPausedUntil(base + std::chrono::seconds(int(step.seconds)));
                break;
            case Step::Restart:
                make();
                serve(list);
                break;
            // Changes list itself, so the new start stays for later steps. A meeting's key holds
            // its start, so "a" at 900 isn't the meeting shown at 0 and is offered again.
            case Step::Move: {
                for (auto& m : list)
                    if (m.id == step.id) {
                        m.start = base + std::chrono::seconds(int(step.seconds));
                        m.end = m.start + 1800s;
                    }
                serve(list);
                break;
            }
            }
        }
    }
}

TEST_F(SchedulerTest, PauseClearsItselfAndItsStoredKey)
{
    make();
    // The end is exclusive: 5 s before it the pause still holds, and a tick at that very moment
    // clears both the value and the key.
    scheduler->setPausedUntil(base);
    EXPECT_TRUE(settings->date("pausedUntil"));
    loop().advanceTo(base - 5s);
    scheduler->tick();
    EXPECT_TRUE(scheduler->pausedUntil());
    loop().advanceTo(base);
    scheduler->tick();
    EXPECT_FALSE(scheduler->pausedUntil());
    EXPECT_FALSE(settings->contains("pausedUntil"));
    // A stored pause that isn't a date reads as none and is removed.
    settings->set("pausedUntil", "tomorrow");
    make();
    EXPECT_FALSE(scheduler->pausedUntil());
    EXPECT_FALSE(settings->contains("pausedUntil"));
}

TEST_F(SchedulerTest, ASimulatedDayOffersEveryMeetingExactlyOnce)
{
    settings->set("leadMinutes", 1);
    // A working day in Berlin (UTC+1), 08:00 to 19:00 local, with meetings every 40 minutes.
    std::vector<Meeting> day;
    // "m0" starts at 07:00 UTC and "m15" ten hours later at 17:00, which puts "m6" at 11:00 and
    // "m8" at 12:20.
    for (int i = 0; i < 16; ++i)
        day.push_back(test::meeting("m" + std::to_string(i), at("2026-01-06T07:00:00Z") + i * 40min, 30min));
    Meeting late = test::meeting("late-added", at("2026-01-06T15:05:00Z"), 25min);
    source.next.meetings = day;
    loop().advanceTo(at("2026-01-06T05:00:00Z"));
    make().start();

    std::map<std::string, int> counts;
    std::map<std::string, SystemTime> when;
    scheduler->onDue = [&](const Meeting& m) {
        ++counts[m.id];
        when[m.id] = loop().now();
        return true;
    };
    auto runTo = [&](const char* t) { loop().advanceTo(at(t)); };

    runTo("2026-01-06T08:10:00Z");
    // Asleep from 08:10 to 09:30: m2 (08:20) and m3 (09:00) pass while the lid is shut.
    loop().jumpTo(at("2026-01-06T09:30:00Z"));
    wake.fire();
    runTo("2026-01-06T11:00:00Z");
    // A restart of the app keeps what was shown.
    auto onDue = scheduler->onDue;
    // "m6" was offered at 10:59 and at 11:00 is still within its cutoff, so the new scheduler must
    // learn from the settings that it was shown. make() installs the fixture's own onDue, hence
    // the copy put back before start().
    make();
    scheduler->onDue = onDue;
    scheduler->start();
    runTo("2026-01-06T12:01:00Z");
    // A short sleep that ends within the late cutoff of m8 (12:20): it is still offered after waking.
    loop().jumpTo(at("2026-01-06T12:23:00Z"));
    // 12:23 is 180 s after the start of "m8", inside the 300 s limit.
    wake.fire();
    source.next.meetings.push_back(late);
    std::sort(source.next.meetings.begin(), source.next.meetings.end(), [](auto& a, auto& b) { return a.start < b.start; });
    runTo("2026-01-06T23:00:00Z");

    for (auto& m : day) {
        bool sleptThrough = m.id == "m2" || m.id == "m3";
        EXPECT_EQ(counts[m.id], sleptThrough ? 0 : 1) << m.id;
    }
    EXPECT_EQ(counts["late-added"], 1);
    EXPECT_EQ(when["m0"], at("2026-01-06T06:59:00Z"));
    EXPECT_LE(when["m8"], at("2026-01-06T12:23:05Z"));
    // The 18 hours less 102 minutes of sleep hold about 195 intervals of five minutes, so the
    // bound leaves room.
    EXPECT_GT(source.fetches, 150);  // every 300 s while awake, and after each wake-up
}

TEST_F(SchedulerTest, TheDueMomentItselfIsCheckedNotJustTheNextFiveSecondTick)
{
    settings->set("leadMinutes", 1);
    SystemTime t0 = loop().now();
    // Due moments off the 5 s grid: 2.3 s from now; then a snooze of 7.5 s; then a lead change.
    source.next.meetings = {test::meeting("a", t0 + 62300ms), test::meeting("b", t0 + 3600s)};
    make().start();
    std::map<std::string, SystemTime> when;
    scheduler->onDue = [&](const Meeting& m) {
        when[m.id] = loop().now();
        return true;
    };
    loop().advance(2400ms);
    ASSERT_TRUE(when.count("a"));
    EXPECT_EQ(when["a"], t0 + 2300ms);

    // Taken at 2.4 s, so the snooze ends at 9.9 s, a moment that a plain five-second check would
    // miss.
    scheduler->snooze(*scheduler->nextMeeting(loop().now()), 7.5);
    when.clear();
    loop().advance(7600ms);
    EXPECT_EQ(when["a"], t0 + 2400ms + 7500ms);

    // A longer lead re-arms the timer: 39.9 minutes puts "b" at 1206 s, between two ticks.
    loop().advanceTo(t0 + 1200100ms);
    settings->set("leadMinutes", 39.9);
    // 39.9 minutes are 2394 s, and 3600 - 2394 = 1206. The advance ends at 1206.1 s, so a check at
    // 1205 or 1210 s couldn't give the expected value.
    loop().advance(6s);
    EXPECT_EQ(when["b"], t0 + 1206s);
}

TEST_F(SchedulerTest, LeadMinutesFromTheSharedFileAreClamped)
{
    // The lead is held between 0 and 1440 minutes, one day, so -30 gives 0 and 1441 gives 1440. A
    // value that isn't a number counts as 0.
    struct Case {
        nlohmann::json stored;
        double lead;
    } cases[] = {{1, 1}, {2.5, 2.5}, {-30, 0}, {1e300, 1440}, {1441, 1440}, {"ten", 0}, {nullptr, 0}};
    for (auto& c : cases) {
        settings->set("leadMinutes", c.stored);
        EXPECT_EQ(Scheduler::leadMinutes(*settings), c.lead) << c.stored.dump();
    }
}

TEST_F(SchedulerTest, RefreshRequestsDuringARefreshCauseOneMore)
{
    make();
    // A fetch takes 10 s, so the loop goes idle with the first refresh still open. The five
    // requests made meanwhile merge into one that runs afterwards, and 60 s leave room for both.
    source.delay = 10s;
    scheduler->refreshInBackground();
    loop().runUntilIdle();
    EXPECT_TRUE(scheduler->isRefreshing());
    for (int i = 0; i < 5; ++i)
        scheduler->refreshInBackground();
    loop().advance(60s);
    EXPECT_EQ(source.fetches, 2);
    EXPECT_FALSE(scheduler->isRefreshing());
}

TEST_F(SchedulerTest, WithoutAccountsTheListsEmptyAndNothingIsFetched)
{
    make();
    serve({test::meeting("a", base)});
    EXPECT_EQ(scheduler->allMeetings().size(), 1u);
    source.accounts = false;
    // This would become the last error if the source were asked. The fetch count stays at 1, from
    // the first serve().
    source.next.failures = {"x"};
    int before = changes;
    offered.clear();
    loop().advanceTo(base);
    serve({test::meeting("a", base)});
    EXPECT_TRUE(scheduler->allMeetings().empty());
    EXPECT_TRUE(scheduler->calendars().empty());
    EXPECT_FALSE(scheduler->lastError());
    EXPECT_FALSE(scheduler->loadedRange());
    EXPECT_EQ(source.fetches, 1);
    EXPECT_GT(changes, before);
    EXPECT_TRUE(offered.empty());
}

TEST_F(SchedulerTest, FailureLinesBecomeTheErrorAndAFailedCalendarKeepsItsMeetings)
{
    make();
    Meeting soon = test::meeting("soon", base + 10min);
    serve({soon});
    source.next.failures = {"ana@example.com: Google Calendar 503: Backend Error", "Work: timed out"};
    // Names the calendar whose empty result doesn't count: "soon" is kept from the earlier refresh
    // and is still offered. Once the failure is gone, the same empty list does clear it.
    source.next.failedCalendars = {"ana@example.com|work"};
    serve({});
    EXPECT_EQ(scheduler->lastError(), "ana@example.com: Google Calendar 503: Backend Error\nWork: timed out");
    ASSERT_EQ(scheduler->allMeetings().size(), 1u);
    loop().advanceTo(base + 10min);
    scheduler->tick();
    EXPECT_EQ(offered, std::vector<std::string>{"soon"});

    source.next.failures.clear();
    source.next.failedCalendars.clear();
    serve({});
    EXPECT_FALSE(scheduler->lastError());
    EXPECT_TRUE(scheduler->allMeetings().empty());
}

TEST_F(SchedulerTest, AFailedAccountKeepsItsCalendarsAndMeetings)
{
    make();
    serve({test::meeting("a", base + 1h)});
    // No calendars or meetings come back for the failed account, so both checks hold only if the
    // scheduler carries over what it had.
    source.next.calendars.clear();
    source.next.failures = {"ana@example.com: The connection was lost."};
    source.next.failedAccounts = {"ana@example.com"};
    serve({});
    EXPECT_EQ(scheduler->calendars().size(), 1u);
    EXPECT_EQ(scheduler->allMeetings().size(), 1u);
}

TEST_F(SchedulerTest, PollWindowFollowsLocalMidnight)
{
    // The start is the earlier of local midnight and one hour ago: at 00:30 that is 23:30 the day
    // before, at 09:00 it is 00:00. The end is midnight 15 calendar days after today, not 360
    // hours: from 20 March to 4 April the window is an hour shorter than that. The expected times
    // need a local zone that is UTC+1 in winter and UTC+2 in summer.
    struct Case {
        const char* now;
        const char* start;
        const char* end;
    } cases[] = {
        {"2026-01-05T00:30:00+01:00", "2026-01-04T23:30:00+01:00", "2026-01-20T00:00:00+01:00"},
        {"2026-01-05T09:00:00+01:00", "2026-01-05T00:00:00+01:00", "2026-01-20T00:00:00+01:00"},
        // The window spans the change to summer time.
        {"2026-03-20T12:00:00+01:00", "2026-03-20T00:00:00+01:00", "2026-04-04T00:00:00+02:00"},
        {"2026-10-25T00:15:00+02:00", "2026-10-24T23:15:00+02:00", "2026-11-09T00:00:00+01:00"},
    };
    for (auto& c : cases) {
        TimeRange r = Scheduler::pollRange(at(c.now));
        EXPECT_EQ(r.start, at(c.start)) << c.now;
        EXPECT_EQ(r.end, at(c.end)) << c.now;
    }
    make();
    // Overlaps the poll window and starts earlier, so the fetch takes both together: the start of
    // the browse range and the end of the window.
    scheduler->setBrowseRange(TimeRange{at("2025-12-01T00:00:00Z"), at("2026-01-10T00:00:00Z")});
    serve({});
    EXPECT_EQ(source.ranges.back().start, at("2025-12-01T00:00:00Z"));
    EXPECT_EQ(source.ranges.back().end, at("2026-01-20T00:00:00+01:00"));
}

TEST_F(SchedulerTest, SavedStateIsPrunedAndUnreadableStateIgnored)
{
    auto encode = [](SystemTime t) { return Settings::encodeDate(t); };
    // One day is the limit: the entry 86401 s old is dropped and the one 3600 s old kept, while
    // the snooze below goes at exactly 86400 s. Making the scheduler is enough to write the pruned
    // records back.
    settings->set("shownMeetings", Json{{"old@1", encode(loop().now() - 86401s)}, {"fresh@2", encode(loop().now() - 3600s)}});
    settings->set("snoozedMeetings", Json{{"x@3", encode(loop().now() - 86400s)}});
    make();
    auto shown = settings->value("shownMeetings");
    EXPECT_FALSE(shown->contains("old@1"));
    EXPECT_TRUE(shown->contains("fresh@2"));
    EXPECT_TRUE(settings->value("snoozedMeetings")->empty());

    // One value of the wrong type makes the whole record unreadable: nothing counts as shown.
    Meeting m = test::meeting("a", base);
    settings->set("shownMeetings", Json{{Scheduler::key(m), encode(m.end)}, {"b@1", 5}});
    make();
    serve({m});
    loop().advanceTo(base);
    scheduler->tick();
    EXPECT_EQ(offered, std::vector<std::string>{"a"});
    // The id, then the start in Unix seconds, here 10:00 UTC on 5 January 2026.
    EXPECT_EQ(Scheduler::key(m), "a@1767607200");
}

TEST_F(SchedulerTest, WakeAndCalendarChangesStartRefreshes)
{
    make().start();
    loop().runUntilIdle();
    int fetches = source.fetches;
    wake.fire();
    loop().runUntilIdle();
    EXPECT_EQ(source.fetches, fetches + 1);
    calendarsChanged.fire();
    loop().runUntilIdle();
    EXPECT_EQ(source.fetches, fetches + 1);
    source.macCalendars = true;
    calendarsChanged.fire();
    loop().runUntilIdle();
    EXPECT_EQ(source.fetches, fetches + 2);
}

TEST_F(SchedulerTest, NextMeetingAndListeners)
{
    make();
    std::vector<size_t> heard;
    scheduler->setMeetingListener("widgetData", [&](const std::vector<Meeting>& list) { heard.push_back(list.size()); });
    // Runs from 08:00 for 24 hours and so covers the three moments asked about below, but without
    // an overlay it isn't the next meeting, not even at 12:00 when nothing else is left.
    Meeting allDay = test::meeting("allday", base - 2h, 24h);
    allDay.triggersOverlay = false;
    serve({allDay, test::meeting("a", base - 10min), test::meeting("b", base + 1h)});
    EXPECT_EQ(heard, std::vector<size_t>{3});
    EXPECT_EQ(scheduler->nextMeeting(base)->id, "a");
    EXPECT_EQ(scheduler->nextMeeting(base + 20min)->id, "b");
    EXPECT_FALSE(scheduler->nextMeeting(base + 2h));
    serve({allDay, test::meeting("a", base - 10min), test::meeting("b", base + 1h)});
    EXPECT_EQ(heard.size(), 1u);  // an unchanged list isn't assigned again
}

// At rest the scheduler sleeps: from one event to the next (a refresh, a due moment) nothing of
// its wakes; a meeting that can't be offered is offered again 5 s later; a jump of the clock and a
// change of the local calendars make it look again at once.
TEST_F(SchedulerTest, SleepsUntilTheNextMomentAndLooksAgainAfterAJumpOrAFileChange)
{
    settings->set("leadMinutes", 1);
    source.macCalendars = true;
    source.next.meetings = {test::meeting("a", base, 30min), test::meeting("b", base + 2h, 30min)};
    make().start();
    loop().runUntilIdle();
    std::vector<SystemTime> dueAt;
    scheduler->onDue = [&](const Meeting& m) {
        dueAt.push_back(loop().now());
        offered.push_back(m.id);
        return !refused.count(m.id);
    };
    // Walks the loop from timer to timer and notes the moments before to, which itself is left
    // out. A timer armed without need would show up as an extra entry.
    auto wakesBetween = [&](SystemTime from, SystemTime to) {
        std::vector<SystemTime> wakes;
        loop().advanceTo(from);
        while (auto next = loop().nextTimer()) {
            if (*next >= to)
                break;
            wakes.push_back(*next);
            loop().advanceTo(*next);
        }
        return wakes;
    };
    // From 09:00 to a's due moment (09:59): only the 300 s refreshes wake it, and the wake that
    // makes the overlay ready shortly before the moment.
    auto wakes = wakesBetween(loop().now(), base - 60s);
    ASSERT_EQ(wakes.size(), 12u);
    for (size_t i = 0; i < 11; ++i)
        EXPECT_EQ(wakes[i], at("2026-01-05T09:05:00Z") + i * 5min) << i;
    EXPECT_EQ(wakes.back(), base - 60s - Scheduler::comingDueLead);
    loop().advanceTo(base - 60s);
    EXPECT_EQ(offered, std::vector<std::string>{"a"});
    EXPECT_EQ(dueAt, std::vector<SystemTime>{base - 60s});

    // Refused (another overlay shows): offered again at the next check, 5 s later, until taken.
    refused = {"a"};
    // Snoozed at 09:59 for 60 s, so "a" falls due at 10:00. It is refused then and 5 s later;
    // refused is emptied only after that, so the offer at 10 s is taken and ends the series.
    scheduler->snooze(scheduler->allMeetings().front(), 60);
    loop().advanceTo(base + 4s);
    EXPECT_EQ(dueAt.back(), base);
    loop().advanceTo(base + 5s);
    refused.clear();
    loop().advanceTo(base + 30s);
    EXPECT_EQ(dueAt, (std::vector<SystemTime>{base - 60s, base, base + 5s, base + 10s}));

    // The clock jumps to 30 s after b's due moment: a wake-up looks at once, without a timer.
    loop().jumpTo(base + 2h - 30s);
    wake.fire();
    loop().runUntilIdle();
    EXPECT_EQ(offered.back(), "b");
    EXPECT_EQ(dueAt.back(), base + 2h - 30s);

    // A meeting added to a local calendar file is offered at its own due moment.
    source.next.meetings.push_back(test::meeting("c", base + 3h, 30min));
    int fetches = source.fetches;
    calendarsChanged.fire();
    loop().runUntilIdle();
    EXPECT_EQ(source.fetches, fetches + 1) << "read again at once";
    loop().advanceTo(base + 3h - 61s);
    EXPECT_EQ(offered.back(), "b");
    loop().advanceTo(base + 3h - 60s);
    EXPECT_EQ(offered.back(), "c");
    EXPECT_EQ(dueAt.back(), base + 3h - 60s);
    // Four offers of "a", one of "b" and one of "c".
    EXPECT_EQ(offered.size(), 6u);
}

// The overlay is told of a due moment `comingDueLead` ahead, once, and the moment itself is timed
// exactly from there; a meeting that is already due (it arrived late, or the machine slept) is
// offered at once without that notice, and a pause tells nothing.
TEST_F(SchedulerTest, ComingDueIsToldShortlyAheadOnceAndNeverForALateMeeting)
{
    // With a start in 61 s the due moment is 1 s away, less than the notice, so the notice comes
    // at once. With a start in 30 s it passed 30 s ago, and the meeting is offered without one.
    struct Case {
        const char* what;
        Duration startIn;  // from the case's start; the lead is 1 minute
        bool paused;
        std::optional<Duration> toldAt, dueAt;
    } cases[] = {
        {"due in half an hour", 30min + 60s, false, 30min - Scheduler::comingDueLead, 30min},
        {"due in under the notice", 61s, false, 0s, 1s},
        {"due already", 30s, false, std::nullopt, 0s},
        {"paused", 30min + 60s, true, std::nullopt, std::nullopt},
    };
    settings->set("leadMinutes", 1);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The loop and the settings carry on from case to case, so times count from t0 and each
        // meeting gets an id of its own. The pause outlasts its case by more than an hour, so the
        // paused case has to stay last.
        SystemTime t0 = loop().now();
        source.next.meetings = {test::meeting("m" + std::to_string(++n), t0 + c.startIn)};
        make();
        std::vector<SystemTime> told, due;
        scheduler->onComingDue = [&](const Meeting&) { told.push_back(loop().now()); };
        scheduler->onDue = [&](const Meeting&) {
            due.push_back(loop().now());
            return true;
        };
        if (c.paused)
            scheduler->setPausedUntil(t0 + 2h);
        scheduler->start();
        loop().runUntilIdle();
        loop().advanceTo(t0 + 31min);
        EXPECT_EQ(told, c.toldAt ? std::vector{t0 + *c.toldAt} : std::vector<SystemTime>{});
        EXPECT_EQ(due, c.dueAt ? std::vector{t0 + *c.dueAt} : std::vector<SystemTime>{});
        // onDue and onComingDue refer to told and due, which end with this turn of the loop, so
        // the scheduler has to go before them.
        scheduler.reset();
    }
}
