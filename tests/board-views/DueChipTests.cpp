/*
 * Pins down the short due text on a chip and the rule for when something due counts as late, with
 * fixed instants in place of the clock. Instants are written in UTC and read as Berlin local time,
 * so day borders and clock changes fall where the tables say. English texts are checked in the
 * test process itself. German ones need a child process, which runs runGermanChips() and reports
 * through its output and exit code.
 */
#include "BoardViewsTesting.h"

#include "board-views/DueChip.h"
#include "calendar/DateFormats.h"
#include "platform/ChildProcess.h"

#include <unicode/locid.h>

#include <iostream>

namespace ovra::testing {

namespace {

using namespace std::chrono;

SystemTime utc(int y, unsigned m, unsigned d, int h, int min = 0)
{
    return sys_days(year(y) / month(m) / day(d)) + hours(h) + minutes(min);
}

struct ChipCase {
    const char* what;
    SystemTime now, due;
    bool allDay;
    std::string day;  // the day word; empty: only the time
    bool timed() const { return !allDay; }
};

// Dates in Berlin, written as UTC: +1 h in winter, +2 h in summer.
std::vector<ChipCase> chipCases()
{
    SystemTime mon = utc(2026, 1, 5, 9);       // Monday 10:00
    SystemTime springTue = utc(2026, 3, 24, 9); // the week the clocks go forward on Sunday 29 March
    SystemTime fallTue = utc(2026, 10, 20, 8);  // the week they go back on Sunday 25 October
    // Days are counted by the calendar, not in blocks of 24 hours. From Tuesday's midnight to
    // Monday 30 March is 143 hours, which holds only five full blocks, yet Monday must be day six.
    // In the fall, Sunday 23:30 lies 144.5 hours after Tuesday's midnight and is still day five.
    return {
        {"today, all day", mon, utc(2026, 1, 4, 23), true, "Today"},
        {"today 09:30", mon, utc(2026, 1, 5, 8, 30), false, ""},
        {"tomorrow 15:00", mon, utc(2026, 1, 6, 14), false, "Tomorrow"},
        {"yesterday 17:00", mon, utc(2026, 1, 4, 16), false, "Yesterday"},
        {"Wednesday", mon, utc(2026, 1, 6, 23), true, "Wed"},
        {"Saturday 23:30, day five", mon, utc(2026, 1, 10, 22, 30), false, "Sat"},
        {"Sunday, six days on", mon, utc(2026, 1, 10, 23), true, "Jan 11"},
        {"last Friday", mon, utc(2026, 1, 1, 23), true, "Jan 2"},
        {"spring: Sunday noon, day five", springTue, utc(2026, 3, 29, 10), false, "Sun"},
        {"spring: Monday, day six", springTue, utc(2026, 3, 29, 22), true, "Mar 30"},
        {"fall: Sunday 23:30, day five", fallTue, utc(2026, 10, 25, 22, 30), false, "Sun"},
        {"fall: Monday, day six", fallTue, utc(2026, 10, 25, 23), true, "Oct 26"},
    };
}

std::string expected(const ChipCase& c)
{
    if (c.allDay)
        return c.day;
    // The time comes from DateFormats, so the table holds day words only; the literal check in the
    // test pins the format itself.
    std::string time = DateFormats::timeOnly().format(c.due);
    return c.day.empty() ? time : c.day + " " + time;
}

TEST(DueChip, TextsAcrossAWeekAndBothChangesOfTheClocks)
{
    for (const ChipCase& c : chipCases())
        EXPECT_EQ(DueChip::text(c.due, c.allDay, c.now), expected(c)) << c.what;
    // The time is the locale's short time.
    EXPECT_EQ(DueChip::text(utc(2026, 1, 6, 14), false, utc(2026, 1, 5, 9)), "Tomorrow 3:00\u202FPM");
}

TEST(DueChip, Overdue)
{
    SystemTime lateToday = utc(2026, 1, 5, 21, 59); // 22:59 in Berlin
    SystemTime mon = utc(2026, 1, 5, 9);
    // An all-day due is late only once its day is over: today's midnight is almost 23 hours past
    // at 22:59 and still not overdue. A timed due is compared by the instant, and a finished one
    // is not late.
    struct Case {
        const char* what;
        SystemTime due, now;
        bool allDay, done, overdue;
    } cases[] = {
        {"all day yesterday, late today", utc(2026, 1, 3, 23), lateToday, true, false, true},
        {"all day today", utc(2026, 1, 4, 23), lateToday, true, false, false},
        {"an hour ago", mon - hours(1), mon, false, false, true},
        {"an hour ago, done", mon - hours(1), mon, false, true, false},
        {"in a minute", mon + minutes(1), mon, false, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DueChip::overdue(c.due, c.allDay, c.done, c.now), c.overdue) << c.what;
    OverlayTheme light = theme("daylight"), dark = theme("midnight");
    EXPECT_EQ(DueChip::overdueRed(light), Color::rgb(0.82, 0.2, 0.18));
    EXPECT_EQ(DueChip::overdueRed(dark), Color::rgb(1.0, 0.55, 0.5));
}

// German day and month order and words, in a process of their own (formatters are made once).
TEST(DueChip, GermanTexts)
{
    ChildProcess child({.executable = ChildProcess::selfExecutable(),
                        .environment = {{"OVRA_BOARD_VIEWS_CHILD", "german-chips"}, {"TZ", "Europe/Berlin"}},
                        .pipeOutput = true,
                        .timeLimit = std::chrono::milliseconds(30000)});
    // Reading to the end comes before wait(): a child with much to print could block on a full
    // pipe while the parent waits for its exit.
    std::string out = child.readAllOutput();
    EXPECT_EQ(child.wait(), 0) << out;
}

} // namespace

// The child's side of the German test, outside the unnamed namespace so that another source file
// can call it. Returns 0 when all texts match, else 1.
int runGermanChips()
{
    UErrorCode status = U_ZERO_ERROR;
    // Must come before the first DueChip::text(): a formatter made earlier would keep the old
    // locale.
    icu::Locale::setDefault(icu::Locale("de_DE"), status);
    SystemTime mon = utc(2026, 1, 5, 9);
    struct Case {
        SystemTime due;
        bool allDay;
        const char* text;
    } cases[] = {
        {utc(2026, 1, 6, 23), true, "Mi"},
        {utc(2026, 1, 10, 23), true, "11. Jan."},
        {utc(2026, 1, 5, 8, 30), false, "09:30"},
    };
    int failures = 0;
    for (const Case& c : cases) {
        std::string got = DueChip::text(c.due, c.allDay, mon);
        std::string want = c.text;
        if (got != want) {
            std::cout << "want \"" << want << "\" got \"" << got << "\"\n";
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}

} // namespace ovra::testing
