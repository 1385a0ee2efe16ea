// Calendar days in the zone and locale of the run: every table row names the zones it holds for.
#include "CalendarViewsTesting.h"

#include "calendar/LocalCalendar.h"
#include "calendar/Meeting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unicode/locid.h>

using namespace ovra;
using namespace ovra::testing;
using namespace std::chrono;

namespace {

// Checks day, week and month arithmetic and the placing of meetings on days, by comparing instants
// with the wall times people would read. local() turns a wall time into an instant and wall()
// prints one back, so the same tables serve every zone. Rows about a clock change hold in one zone
// only; runIn lets a row through when its text is "*" or contains the run's zone, and the loops
// skip the rest. A run therefore exercises its own zone's changes and the common rows.
bool runIn(const std::string& zones) { return zones == "*" || zones.find(zone()) != std::string::npos; }

} // namespace

TEST(ZonedDays, DaysAreCalendarDaysAcrossClockChanges)
{
    struct Case {
        const char* zones;
        int y, m, d;
        double hours;          // the day's length
        const char* dayStart;  // wall time of its first instant
    } cases[] = {
        {"Europe/Berlin", 2026, 3, 29, 23, "2026-03-29 00:00"},
        {"Europe/Berlin", 2026, 10, 25, 25, "2026-10-25 00:00"},
        {"America/New_York", 2026, 3, 8, 23, "2026-03-08 00:00"},
        {"America/New_York", 2026, 11, 1, 25, "2026-11-01 00:00"},
        // Cairo's clocks go from 00:00 to 01:00: the day starts at 01:00 (zdump).
        {"Africa/Cairo", 2024, 4, 26, 23, "2024-04-26 01:00"},
        {"*", 2026, 6, 15, 24, "2026-06-15 00:00"},
    };
    for (const Case& c : cases) {
        if (!runIn(c.zones))
            continue;
        // Noon exists on each of these days, while midnight does not in Cairo on 26 April 2024, so
        // the day is named by its noon.
        SystemTime noon = local(c.y, c.m, c.d, 12);
        SystemTime start = LocalCalendar::startOfDay(noon);
        SystemTime next = LocalCalendar::startOfDay(noon, 1);
        EXPECT_EQ(wall(start), c.dayStart) << zone();
        // Subtracting instants gives elapsed time, not wall time: Berlin's 29 March runs from
        // 00:00 to the next 00:00 in 23 hours. Adding a fixed 24 hours would end at 01:00 on the
        // 30th.
        EXPECT_EQ(duration<double>(next - start).count() / 3600, c.hours) << zone() << " " << c.dayStart;
        EXPECT_EQ(LocalCalendar::startOfDay(start, 1), next) << "a step from the day's start lands on the next start";
        // Backwards the long days are the trap: 24 hours before Berlin's midnight of 26 October is
        // 01:00 on the 25th, not that day's start.
        EXPECT_EQ(LocalCalendar::startOfDay(next, -1), start);
    }
    // A week of steps from the day that starts at 01:00 reaches the following midnights.
    if (zone() == "Africa/Cairo") {
        SystemTime d = LocalCalendar::startOfDay(local(2024, 4, 26, 12));
        for (int i = 0; i < 6; ++i)
            d = LocalCalendar::startOfDay(d, 1);
        // Six steps from 26 April reach 2 May. A step that carried the time of day along would
        // still read 01:00 here.
        EXPECT_EQ(wall(d), "2024-05-02 00:00");
    }
}

TEST(ZonedDays, MonthsAndWeeksFollowTheLocale)
{
    // Node's Intl.Locale(…).weekInfo: en-US starts on Sunday, de-DE on Monday, ar-EG on Saturday
    // with a Friday–Saturday weekend.
    struct Case {
        const char* locale;
        // Weekdays count from 1 for Sunday to 7 for Saturday.
        int firstWeekday;
        const char* weekOf14Mar2026;
        std::vector<int> weekendDaysOfMarch2026;  // days 13 … 15 (Fri, Sat, Sun)
    } cases[] = {
        {"en_US", 1, "2026-03-08 00:00", {14, 15}},
        {"de_DE", 2, "2026-03-09 00:00", {14, 15}},
        {"ar_EG", 7, "2026-03-14 00:00", {13, 14}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LocalCalendar::firstWeekday(c.locale), c.firstWeekday) << c.locale;
        // 14 March 2026 is a Saturday, so its week began six days earlier in en_US, five in de_DE
        // and on the day itself in ar_EG.
        EXPECT_EQ(wall(LocalCalendar::startOfWeek(local(2026, 3, 14, 10), c.locale)), c.weekOf14Mar2026) << c.locale;
        std::vector<int> weekend;
        for (int d = 13; d <= 15; ++d)
            if (LocalCalendar::isWeekend(local(2026, 3, d, 12), c.locale))
                weekend.push_back(d);
        EXPECT_EQ(weekend, c.weekendDaysOfMarch2026) << c.locale;
    }
    // Half an hour before April the month must be read in local time: in New York this instant is
    // already 1 April in UTC.
    EXPECT_EQ(wall(LocalCalendar::startOfMonth(local(2026, 3, 31, 23, 30))), "2026-03-01 00:00");
    // The 31st is cut to the target month's last day and the time of day stays; the next line gets
    // the 29th from a leap year.
    EXPECT_EQ(wall(LocalCalendar::addMonths(local(2026, 1, 31, 10), 1)), "2026-02-28 10:00") << "no wrapping";
    EXPECT_EQ(wall(LocalCalendar::addMonths(local(2024, 1, 31, 10), 1)), "2024-02-29 10:00");
    EXPECT_EQ(LocalCalendar::dayOfMonth(local(2026, 3, 14, 23, 59)), 14);
}

TEST(ZonedDays, ByDayPlacesMeetingsOnEveryDayTheyOverlap)
{
    std::vector<SystemTime> week;  // Monday 9 March 2026 …
    for (int i = 0; i < 7; ++i)
        week.push_back(LocalCalendar::startOfDay(local(2026, 3, 9 + i, 12)));
    SystemTime mon = week[0], tue = week[1], wed = week[2];
    struct Case {
        const char* what;
        // The end is exclusive: a meeting that stops at Tuesday's midnight has no part of Tuesday.
        // One without a positive length still counts for its start day.
        SystemTime start, end;
        std::vector<int> days;  // indexes into the week
    } cases[] = {
        {"23:00 to 01:00 spans two days", local(2026, 3, 9, 23), local(2026, 3, 10, 1), {0, 1}},
        {"ending at midnight stays on its day", local(2026, 3, 9, 22), tue, {0}},
        {"a one-day all-day meeting", mon, tue, {0}},
        {"a two-day all-day meeting", mon, wed, {0, 1}},
        {"no length: its start day", local(2026, 3, 10, 9), local(2026, 3, 10, 9), {1}},
        {"ending before its start: its start day", local(2026, 3, 10, 9), local(2026, 3, 10, 8), {1}},
        {"from before the range to noon of its first day", local(2026, 3, 6, 9), local(2026, 3, 9, 12), {0}},
        {"ending at the first day's midnight", local(2026, 3, 6, 9), mon, {}},
        {"after the range", local(2026, 3, 16, 9), local(2026, 3, 16, 10), {}},
        {"from the last day on for a week", local(2026, 3, 15, 9), local(2026, 3, 22, 9), {6}},
    };
    for (const Case& c : cases) {
        auto result = Meeting::byDay({meeting("m", c.start, c.end)}, week);
        std::vector<int> got;
        // Entries are keyed by the very instants passed in, so looking up each day's start tells
        // which days received the meeting.
        for (int i = 0; i < 7; ++i)
            if (result.count(week[size_t(i)]))
                got.push_back(i);
        EXPECT_EQ(got, c.days) << c.what << " in " << zone();
    }
    EXPECT_TRUE(Meeting::byDay({meeting("m", mon, tue)}, {}).empty()) << "no days, no entries";

    // A gap: Monday and Wednesday only, keyed by the given noons.
    SystemTime monNoon = local(2026, 3, 9, 12), wedNoon = local(2026, 3, 11, 12);
    // Tuesday is overlapped but was not asked for, so it gets no entry. Wednesday counts although
    // the meeting ends exactly at its key, because a key stands for its whole day.
    auto gap = Meeting::byDay({meeting("m", local(2026, 3, 9, 8), local(2026, 3, 11, 12))}, {monNoon, wedNoon});
    EXPECT_EQ(gap.size(), 2u);
    EXPECT_TRUE(gap.count(monNoon) && gap.count(wedNoon));
    // The same day twice: the later entry receives.
    SystemTime monLate = local(2026, 3, 9, 18);
    auto twice = Meeting::byDay({meeting("m", local(2026, 3, 9, 8), local(2026, 3, 9, 9))}, {monNoon, monLate});
    EXPECT_EQ(twice.size(), 1u);
    EXPECT_TRUE(twice.count(monLate));
    // Input order is kept.
    auto order = Meeting::byDay({meeting("B", local(2026, 3, 9, 10), local(2026, 3, 9, 11)),
                                 meeting("A", local(2026, 3, 9, 8), local(2026, 3, 9, 9))},
                                week);
    ASSERT_EQ(order[mon].size(), 2u);
    // B starts two hours after A, so sorting by start would put A first.
    EXPECT_EQ(order[mon][0].id, "B");
}

TEST(ZonedDays, ByDayWalksDayStartsAcrossClockChanges)
{
    // Two weeks around each zone's change, and a meeting over all of them: one entry a day.
    struct Case {
        const char* zones;
        int y, m, d;
    } cases[] = {
        {"Europe/Berlin", 2026, 3, 22}, {"Europe/Berlin", 2026, 10, 18}, {"America/New_York", 2026, 3, 1},
        {"America/New_York", 2026, 10, 26}, {"Africa/Cairo", 2024, 4, 20}, {"*", 2026, 7, 1},
    };
    for (const Case& c : cases) {
        if (!runIn(c.zones))
            continue;
        std::vector<SystemTime> days;
        SystemTime d = LocalCalendar::startOfDay(local(c.y, c.m, c.d, 12));
        // Keys must be true day starts; after a 23-hour day, steps of 24 hours would sit at 01:00
        // from then on.
        for (int i = 0; i < 14; ++i, d = LocalCalendar::startOfDay(d, 1))
            days.push_back(d);
        // Thirty hours past the last start outlasts even a 25-hour day, so the meeting covers both
        // end days whole.
        auto result = Meeting::byDay({meeting("long", days.front() - hours(30), days.back() + hours(30))}, days);
        EXPECT_EQ(result.size(), 14u) << zone() << " " << wall(days.front());
        // A meeting on each day at 09:00 lands on that day only.
        for (size_t i = 0; i < days.size(); ++i) {
            // Nine elapsed hours stay well inside a day of 23 or 25 hours.
            SystemTime nine = days[i] + hours(9);
            auto one = Meeting::byDay({meeting("nine", nine, nine + minutes(30))}, days);
            ASSERT_EQ(one.size(), 1u) << wall(days[i]);
            EXPECT_TRUE(one.count(days[i])) << wall(days[i]);
        }
    }
}

TEST(ZonedDays, ColumnAndCellOrders)
{
    SystemTime day = LocalCalendar::startOfDay(local(2026, 3, 15, 12));
    std::vector<Meeting> timed = {meeting("X", local(2026, 3, 15, 10), local(2026, 3, 15, 11)),
                                  meeting("Y", local(2026, 3, 15, 9), local(2026, 3, 15, 10)),
                                  meeting("Z", local(2026, 3, 15, 9), local(2026, 3, 15, 9, 30))};
    std::stable_sort(timed.begin(), timed.end(), Meeting::columnOrder);
    // X starts last; of the two at nine, the hour-long Y comes before the half-hour Z.
    EXPECT_EQ(timed[0].id + timed[1].id + timed[2].id, "YZX");

    std::vector<Meeting> cell = {meeting("late", local(2026, 3, 15, 8), local(2026, 3, 15, 9)),
                                 meeting("early", local(2026, 3, 15, 7, 30), local(2026, 3, 15, 8)),
                                 meeting("allday", day, LocalCalendar::startOfDay(day, 1), true),
                                 meeting("allday2", day, LocalCalendar::startOfDay(day, 1), true)};
    // The two all-day meetings share their times, so only a stable sort promises to keep them in
    // input order, ahead of the timed ones by start.
    std::stable_sort(cell.begin(), cell.end(), Meeting::cellOrder);
    EXPECT_EQ(cell[0].id + "," + cell[1].id + "," + cell[2].id + "," + cell[3].id, "allday,allday2,early,late");
}
