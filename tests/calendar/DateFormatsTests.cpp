/*
 * Checks the texts that DateFormats makes for times, days, weeks, months and relative phrases, and
 * that its fixed formatters are shared. "Now" comes from a virtual main loop set to noon on a day
 * when the clocks change, so the expected texts don't depend on when the tests run.
 */
#include "TestSupport.h"

#include "calendar/DateFormats.h"
#include "platform/VirtualLoop.h"

#include <gtest/gtest.h>

using namespace ovra;
using ovra::test::at;

namespace {

// en_US in Europe/Berlin (set for the whole test program); ICU writes a narrow no-break space
// before AM and PM.
const std::string nnbsp = "\u202F";

class DateFormatsTest : public testing::Test {
protected:
    // day() and relative() take no clock, so the loop must be the main one before they are called.
    void SetUp() override { MainLoop::setMain(&loop); }
    void TearDown() override { MainLoop::setMain(nullptr); }
    VirtualLoop loop{at("2026-03-29T12:00:00+02:00")};  // the day the clocks go forward
};

} // namespace

TEST_F(DateFormatsTest, TimesAndRangesInTheLocalZone)
{
    EXPECT_EQ(DateFormats::time(at("2026-03-29T01:30:00+01:00")), "1:30" + nnbsp + "AM");
    // 02:00 doesn't exist that night: the next instant reads 3:00.
    EXPECT_EQ(DateFormats::time(at("2026-03-29T02:00:00+01:00")), "3:00" + nnbsp + "AM");
    // The clock shows two hours between these times, but only one passes, from 00:30 to 01:30 UTC.
    EXPECT_EQ(DateFormats::range(at("2026-03-29T01:30:00+01:00"), at("2026-03-29T03:30:00+02:00")),
              "1:30" + nnbsp + "AM \u2013 3:30" + nnbsp + "AM");
    EXPECT_EQ(DateFormats::time(at("2026-03-29T10:00:00Z"), "Asia/Tokyo"), "7:00" + nnbsp + "PM");
    // New York is already on summer time, four hours behind UTC.
    EXPECT_EQ(DateFormats::time(at("2026-03-29T10:00:00Z"), "America/New_York"), "6:00" + nnbsp + "AM");
    // 2:30 comes twice that night. This is the second one, and the text doesn't tell them apart.
    EXPECT_EQ(DateFormats::dateTime(at("2026-10-25T02:30:00+01:00")), "10/25/26, 2:30" + nnbsp + "AM");
}

TEST_F(DateFormatsTest, DayNamesFollowTheCalendarDay)
{
    // Dates are compared, not elapsed time: 23:59:59 on the 28th is just over 11 hours ago and
    // still "Yesterday".
    struct Case {
        const char* date;
        const char* text;
    } cases[] = {
        {"2026-03-29T00:00:00+01:00", "Today"},
        {"2026-03-29T23:59:59+02:00", "Today"},
        {"2026-03-30T00:00:00+02:00", "Tomorrow"},
        {"2026-03-28T23:59:59+01:00", "Yesterday"},
        {"2026-03-31T09:00:00+02:00", "Tue, Mar 31"},
        {"2026-03-27T09:00:00+01:00", "Fri, Mar 27"},
    };
    for (auto& c : cases)
        EXPECT_EQ(DateFormats::day(at(c.date)), c.text) << c.date;
    // Just after midnight the same date is yesterday's.
    loop.advanceTo(at("2026-03-30T00:00:01+02:00"));
    EXPECT_EQ(DateFormats::day(at("2026-03-29T23:00:00+02:00")), "Yesterday");
}

TEST_F(DateFormatsTest, TemplatesWeeksAndMonths)
{
    // The end is exclusive: midnight on March 30 gives March 29 as the last day.
    EXPECT_EQ(DateFormats::week(at("2026-03-23T00:00:00+01:00"), at("2026-03-30T00:00:00+02:00")), "Mar 23 \u2013 Mar 29");
    EXPECT_EQ(DateFormats::week(at("2026-03-23T10:00:00+01:00"), at("2026-03-23T10:00:01+01:00")), "Mar 23 \u2013 Mar 23");
    EXPECT_EQ(DateFormats::month(at("2026-10-25T12:00:00+01:00")), "October 2026");
    EXPECT_EQ(DateFormats::weekday(at("2026-10-25T12:00:00+01:00")), "Sun");
    EXPECT_EQ(DateFormats::longDay(at("2026-10-25T12:00:00+01:00")), "Sunday, October 25");
    EXPECT_EQ(DateFormats::dayMonth().format(at("2026-01-05T12:00:00Z")), "Jan 5");
}

TEST_F(DateFormatsTest, FixedPatternsAreCachedPerPatternAndZone)
{
    // The references are kept and used after other formatters are made, so adding one must not
    // move those already cached.
    const DateFormatter& a = DateFormats::fixed("HH:mm");
    const DateFormatter& b = DateFormats::fixed("HH:mm");
    const DateFormatter& tokyo = DateFormats::fixed("HH:mm", "Asia/Tokyo");
    EXPECT_EQ(&a, &b);
    EXPECT_NE(&a, &tokyo);
    EXPECT_EQ(&tokyo, &DateFormats::fixed("HH:mm", "Asia/Tokyo"));
    EXPECT_EQ(a.format(at("2026-10-25T02:30:00+01:00")), "02:30");
    // An hour before the instant above, yet the same text, as the clock repeats that hour.
    EXPECT_EQ(a.format(at("2026-10-25T02:30:00+02:00")), "02:30");
    EXPECT_EQ(tokyo.format(at("2026-10-25T02:30:00+01:00")), "10:30");
    EXPECT_EQ(DateFormats::fixed("EEEE, d MMMM").format(at("2026-01-05T12:00:00Z")), "Monday, 5 January");
}

TEST_F(DateFormatsTest, RelativePhrasesAndSpelledNumbers)
{
    struct Case {
        long long seconds;
        const char* text;
    } cases[] = {
        {0, "in 0 seconds"},       {45, "in 45 seconds"},    {-45, "45 seconds ago"}, {300, "in 5 minutes"},
        {-7200, "2 hours ago"},    {86400, "in 1 day"},      {-86400, "1 day ago"},  {3 * 86400, "in 3 days"},
        {14 * 86400, "in 2 weeks"}, {400 * 86400, "in 1 year"},
    };
    for (auto& c : cases)
        EXPECT_EQ(DateFormats::relative(loop.now() + std::chrono::seconds(c.seconds)), c.text) << c.seconds;
    EXPECT_EQ(DateFormats::spelled(0), "zero");
    EXPECT_EQ(DateFormats::spelled(5), "five");
    EXPECT_EQ(DateFormats::spelled(42), "forty-two");
    EXPECT_EQ(DateFormats::spelled(-3), "minus three");
}
