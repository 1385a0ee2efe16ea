/*
 * Feeds single task lines and a fixed current time to TaskParser::parse and compares the title,
 * due time and flags it returns. No test reads the real clock. The time zone is process-wide state
 * in BoardCalendar, so each test sets it before parsing. The first test covers the grammar in UTC,
 * the second the days when Berlin's clocks change.
 */
#include "board/BoardCalendar.h"
#include "board/TaskParser.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

using namespace std::chrono;
using Date = system_clock::time_point;

// Monday 5 January 2026, UTC.
Date at(int day, int hour, int minute = 0, int second = 0)
{
    // The day is one of January 2026: at(5, 12) is Monday noon, and at(12, 0) is the start of the
    // Monday after.
    return sys_days{year{2026} / January / day} + hours{hour} + minutes{minute} + seconds{second};
}

TEST(TaskParser, Grammar)
{
    BoardCalendar::useZone("UTC");
    struct Case {
        const char* line;
        Date now;
        const char* title;
        std::optional<Date> due;
        bool allDay;
        bool important;
    };
    const Date noon = at(5, 12), eight = at(5, 8);
    // Words are taken from the end of the line. A time already past moves to tomorrow unless
    // "today" is written: at 8:00 "7am" gives the 6th, "8am" still today, and one second later the
    // 6th as well. A weekday naming today means a week ahead. If nothing would be left for the
    // title, the trimmed line stays whole with no due time.
    const Case cases[] = {
        {"3pm", noon, "3pm", std::nullopt, false, false},
        {"Gym 7am", eight, "Gym", at(6, 7), false, false},
        {"Gym 9am", eight, "Gym", at(5, 9), false, false},
        {"Gym 8am", eight, "Gym", at(5, 8), false, false},
        {"Gym 8am", at(5, 8, 0, 1), "Gym", at(6, 8), false, false},
        {"Gym today 7am", eight, "Gym", at(5, 7), false, false},
        {"meet at 3pm", eight, "meet", at(5, 15), false, false},
        {"meet At 3pm", eight, "meet", at(5, 15), false, false},
        {"meet at, 3pm", eight, "meet at,", at(5, 15), false, false},
        {"Call 3 pm", eight, "Call 3 pm", std::nullopt, true, false},
        {"x 15", eight, "x 15", std::nullopt, true, false},
        {"x 3", eight, "x 3", std::nullopt, true, false},
        {"x 15:30", eight, "x", at(5, 15, 30), false, false},
        {"x 3:30pm", eight, "x", at(5, 15, 30), false, false},
        {"x 9:5", eight, "x", at(5, 9, 5), false, false},
        {"x 12:15am", eight, "x", at(6, 0, 15), false, false},
        {"x 12pm", eight, "x", at(5, 12), false, false},
        {"x 3p.m.", eight, "x", at(5, 15), false, false},
        {"x 13pm", eight, "x 13pm", std::nullopt, true, false},
        {"x 0am", eight, "x 0am", std::nullopt, true, false},
        {"x 24:00", eight, "x 24:00", std::nullopt, true, false},
        {"x -1:00", eight, "x", at(6, 1), false, false},  // the dash is punctuation, trimmed
        {"x +1:00", eight, "x", at(6, 1), false, false},
        {"x 1:-5", eight, "x 1:-5", std::nullopt, true, false},
        {"Report due mon!", noon, "Report due", at(12, 0), true, false},
        {"Pay rent !!!", noon, "Pay rent !!!", std::nullopt, true, false},
        {"Lunch next monday", noon, "Lunch next", at(12, 0), true, false},
        {"Call 3pm 4pm", eight, "Call 3pm", at(5, 16), false, false},
        {"x tomorrow today", noon, "x tomorrow", at(5, 0), true, false},
        {"x ! tonight !!", noon, "x", at(5, 0), true, true},
        {"x nextweek", noon, "x", at(12, 0), true, false},
        {"x sun", noon, "x", at(11, 0), true, false},
        {"x Tues.", noon, "x", at(6, 0), true, false},
        {"  a   b  tmrw ", noon, "a b", at(6, 0), true, false},
        {"  tomorrow   3pm ", noon, "tomorrow   3pm", std::nullopt, false, false},
        {"  ", noon, "", std::nullopt, true, false},
        {"tab\ttomorrow", noon, "tab\ttomorrow", std::nullopt, true, false},
    };
    for (const auto& c : cases) {
        auto parsed = TaskParser::parse(c.line, c.now);
        // Quotes in the message make spaces at the ends of a line visible.
        EXPECT_EQ(parsed, (TaskParser::Parsed{c.title, c.due, c.allDay, c.important})) << "'" << c.line << "'";
    }
}

// "3pm" is 15:00 on the wall clock, also on a day of 23 or 25 hours and the day after one.
TEST(TaskParser, TimesAreWallClockTimesOnDaysTheClocksChange)
{
    BoardCalendar::useZone("Europe/Berlin");
    struct Case {
        const char* line;
        Date now, due;
    };
    // Berlin is two hours ahead of UTC after the March change and one after the October one, so
    // 15:00 is 13:00 UTC on the first day and 14:00 on the second.
    const sys_days shortDay = year{2026} / March / 29, longDay = year{2026} / October / 25;
    // Adding hours to midnight would fail here: on the long day local midnight is 22:00 UTC the
    // evening before, and ten hours later the clock shows 9:00, not 10:00.
    const Case cases[] = {
        {"x 3pm", shortDay + hours{10}, shortDay + hours{13}},
        {"x tomorrow 3pm", shortDay - hours{13}, shortDay + hours{13}},
        {"x 3pm", longDay + hours{8}, longDay + hours{14}},
        {"x 10am", longDay + hours{8}, longDay + hours{9}},
        {"x tomorrow 3pm", longDay - hours{12}, longDay + hours{14}},
    };
    for (const auto& c : cases) {
        auto parsed = TaskParser::parse(c.line, c.now);
        EXPECT_EQ(parsed.due, std::optional<Date>(c.due)) << "'" << c.line << "'";
        EXPECT_FALSE(parsed.allDay);
    }
    // The zone outlives the test, so it is put back for those that run later. The checks above
    // don't end the test early, so a failed one still gets here.
    BoardCalendar::useZone("UTC");
}

} // namespace
} // namespace ovra
