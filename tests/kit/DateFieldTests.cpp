// The date field's times and days, and the month grid, in Berlin and in two locales.
#include "PopupTesting.h"

#include "kit/DayCalendar.h"
#include "kit/DayPickerGrid.h"
#include "kit/OvraDateField.h"
#include "ui/views/Accessibility.h"

#include <unicode/locid.h>

#include <chrono>

namespace ovra {
namespace {

using namespace std::chrono;
using testing::PopupTest;

// A UTC wall-clock instant (Berlin is UTC+1 in winter, UTC+2 in summer).
SystemTime utc(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0)
{
    // sys_days makes the date midnight in UTC, and the durations are added to it. A Berlin
    // midnight therefore has to be written as an hour of the evening before: utc(2026, 6, 8, 22)
    // is 9 June 00:00 in Berlin.
    return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s};
}

// Swaps ICU's default locale for the length of a scope. The default belongs to the whole process,
// so it must be put back or later tests would format in the wrong language. The member initializer
// saves the old locale before the constructor's body replaces it.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* name) : old_(icu::Locale::getDefault())
    {
        // ICU calls return at once when the status passed in already holds a failure, so it has to
        // start as U_ZERO_ERROR.
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
    }
    ~ScopedLocale()
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(old_, status);
    }

private:
    icu::Locale old_;
};

std::vector<int> values(const std::vector<OvraOption<int>>& options)
{
    std::vector<int> out;
    for (const auto& o : options)
        out.push_back(o.value);
    return out;
}

TEST(DateFieldTimes, QuarterHoursFromTheMinimumWithTheCurrentTimeAlwaysOffered)
{
    SystemTime day = utc(2026, 6, 5, 12, 30); // 14:30 in Berlin
    // The count, first and second entries are minutes since midnight in Berlin. A full day has 24
    // * 4 = 96 quarter hours. A minimum of 10:07 starts the list at 10:15 = 615, which leaves
    // (1425 - 615) / 15 + 1 = 55. A current time that isn't among them adds one more: 09:40 = 580
    // goes in front and makes 56.
    struct Case {
        const char* what;
        SystemTime date;
        std::optional<SystemTime> minimum;
        std::size_t count;
        int first, second;
    } cases[] = {
        {"no minimum", day, {}, 96, 0, 15},
        {"minimum 10:07, value 11:00", utc(2026, 6, 5, 9), utc(2026, 6, 5, 8, 7), 55, 615, 630},
        {"minimum 10:15", utc(2026, 6, 5, 9), utc(2026, 6, 5, 8, 15), 55, 615, 630},
        {"minimum 10:15:30", utc(2026, 6, 5, 9), utc(2026, 6, 5, 8, 15, 30), 55, 615, 630},
        {"value 10:07, no minimum", utc(2026, 6, 5, 8, 7), {}, 97, 0, 15},
        {"value a day after the minimum", day, utc(2026, 6, 4, 20), 96, 0, 15},
        {"value a day before the minimum", day, utc(2026, 6, 6, 8), 96, 0, 15},
        {"value 09:40 under a minimum of 10:07", utc(2026, 6, 5, 7, 40), utc(2026, 6, 5, 8, 7), 56, 580, 615},
    };
    for (const Case& c : cases) {
        // The date gives both the Berlin day and the current time. The minimum shortens the list
        // only when it falls on that same day; a minimum on the day before or the day after leaves
        // all 96 entries.
        auto options = dateFieldTimeOptions(c.date, c.minimum);
        std::vector<int> v = values(options);
        ASSERT_EQ(v.size(), c.count) << c.what;
        EXPECT_EQ(v[0], c.first) << c.what;
        EXPECT_EQ(v[1], c.second) << c.what;
        EXPECT_TRUE(std::is_sorted(v.begin(), v.end())) << c.what;
        // The last quarter hour of a day is 23:45, 95 * 15 = 1425, whatever the minimum cuts off
        // at the front.
        EXPECT_EQ(v.back(), 1425) << c.what;
    }
    auto plain = dateFieldTimeOptions(day, {});
    EXPECT_EQ(plain.front().label, "12:00\u202fAM");
    EXPECT_EQ(plain.back().label, "11:45\u202fPM");
    // 08:07 UTC is 10:07 in Berlin, minute 607. Index 40 is 40 * 15 = 600, the odd time is sorted
    // in behind it, and 615 moves on to index 42.
    auto odd = values(dateFieldTimeOptions(utc(2026, 6, 5, 8, 7), {}));
    EXPECT_EQ(odd[40], 600);
    EXPECT_EQ(odd[41], 607);
    EXPECT_EQ(odd[42], 615);

    // Choosing a time: the minimum raises it, seconds and all.
    SystemTime minimum = utc(2026, 6, 5, 8, 15, 30);
    // Minute 615 is 10:15:00, half a minute below the minimum of 10:15:30, so the result is the
    // minimum itself. This is why 10:15 can still be offered under that minimum. Minute 720 is
    // noon, 10:00 UTC, and passes unchanged.
    EXPECT_EQ(dateFieldPickingMinute(utc(2026, 6, 5, 9), 615, minimum), minimum);
    EXPECT_EQ(dateFieldPickingMinute(utc(2026, 6, 5, 9), 720, minimum), utc(2026, 6, 5, 10));
    EXPECT_EQ(dateFieldPickingMinute(utc(2026, 6, 4, 9), 1425, utc(2026, 6, 6, 8)), utc(2026, 6, 6, 8))
        << "a value on a day before the minimum's becomes the minimum";
}

TEST(DateFieldTimes, PickingADayKeepsTheTimeOfDayAndTheMinimum)
{
    SystemTime fifth = utc(2026, 6, 5, 12, 30); // 14:30
    // The picked day arrives as its Berlin midnight and only its date is used; 14:30 comes from
    // the old value. With a minimum of 16:00 on the 9th, 14:30 would be too early, so the minimum
    // is returned. In the summer time case below, adding three times 24 hours would give 15:30
    // instead of 14:30.
    EXPECT_EQ(dateFieldPickingDay(fifth, utc(2026, 6, 8, 22), {}), utc(2026, 6, 9, 12, 30));
    EXPECT_EQ(dateFieldPickingDay(fifth, utc(2026, 6, 8, 22), utc(2026, 6, 9, 14)), utc(2026, 6, 9, 14));
    // Across the change to summer time the wall clock stays: 14:30 in winter, 14:30 in summer.
    EXPECT_EQ(dateFieldPickingDay(utc(2026, 3, 27, 13, 30), utc(2026, 3, 29, 22), {}), utc(2026, 3, 30, 12, 30));
}

TEST(DateFieldTimes, TimesAcrossTheBerlinClockChanges)
{
    // 29 March 2026: 02:00 becomes 03:00. 25 October 2026: 03:00 becomes 02:00 again.
    SystemTime spring = utc(2026, 3, 29, 10), autumn = utc(2026, 10, 25, 10);
    // The minute is a wall-clock reading, hour * 60 + minute, not the time passed since midnight.
    // On the autumn day 180 means 03:00, although four hours have gone by since midnight.
    struct Case {
        SystemTime day;
        int minute;
        SystemTime expected;
        const char* label;
    } cases[] = {
        {spring, 90, utc(2026, 3, 29, 0, 30), "1:30\u202fAM"},
        {spring, 120, utc(2026, 3, 29, 1), "3:00\u202fAM"}, // skipped: the next time that exists
        {spring, 150, utc(2026, 3, 29, 1), "3:00\u202fAM"},
        {spring, 180, utc(2026, 3, 29, 1), "3:00\u202fAM"},
        {spring, 195, utc(2026, 3, 29, 1, 15), "3:15\u202fAM"},
        {autumn, 90, utc(2026, 10, 24, 23, 30), "1:30\u202fAM"},
        {autumn, 150, utc(2026, 10, 25, 0, 30), "2:30\u202fAM"}, // twice: the first
        {autumn, 180, utc(2026, 10, 25, 2), "3:00\u202fAM"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DayCalendar::atMinute(c.day, c.minute), c.expected) << c.minute;
        auto options = dateFieldTimeOptions(c.day, {});
        // Options are looked up by value because labels repeat on the spring day: 120, 150 and 180
        // all read 3:00 there, while each keeps its own minute as its value.
        auto it = std::find_if(options.begin(), options.end(), [&](const auto& o) { return o.value == c.minute; });
        ASSERT_NE(it, options.end());
        EXPECT_EQ(it->label, c.label) << c.minute;
    }
    // Only 135 minutes have passed since midnight at this instant, yet the clock shows 03:15, so
    // the answer is 195. In autumn both 02:30s give 150, and atMinute leads back to the first of
    // them only.
    EXPECT_EQ(DayCalendar::minuteOfDay(utc(2026, 3, 29, 1, 15)), 195);
    EXPECT_EQ(DayCalendar::minuteOfDay(utc(2026, 10, 25, 1, 30)), 150) << "the second 02:30";
    // The spring day lasts 23 hours but still lists 96 entries, as the skipped quarter hours keep
    // their rows.
    EXPECT_EQ(values(dateFieldTimeOptions(spring, {})).size(), 96u);
}

// Joins the day numbers of a run of cells with spaces, such as "1 2 3". The caller must make sure
// that from + count stays within the list, since the index isn't checked.
std::string dayNumbers(const std::vector<SystemTime>& days, std::size_t from, std::size_t count)
{
    std::string out;
    for (std::size_t i = from; i < from + count; ++i)
        out += (out.empty() ? "" : " ") + std::to_string(DayCalendar::dayOfMonth(days[i]));
    return out;
}

TEST(MonthGrid, WeeksInTheUSAndGermanCalendars)
{
    // The month is given by the Berlin midnight of its first day: 28 February 23:00 UTC is 1
    // March, and 31 May 22:00 UTC is 1 June.
    struct Case {
        const char* locale;
        SystemTime month;
        const char* weekdays;
        const char* firstRow;
        const char* lastRow;
        const char* title;
    } cases[] = {
        // March 2026 begins on a Sunday, February 2026 too (28 days).
        {"en_US", utc(2026, 2, 28, 23), "S M T W T F S", "1 2 3 4 5 6 7", "5 6 7 8 9 10 11", "March 2026"},
        {"de_DE", utc(2026, 2, 28, 23), "M D M D F S S", "23 24 25 26 27 28 1", "30 31 1 2 3 4 5", "März 2026"},
        {"en_US", utc(2026, 1, 31, 23), "S M T W T F S", "1 2 3 4 5 6 7", "8 9 10 11 12 13 14", "February 2026"},
        {"de_DE", utc(2026, 5, 31, 22), "M D M D F S S", "1 2 3 4 5 6 7", "6 7 8 9 10 11 12", "Juni 2026"},
    };
    for (const Case& c : cases) {
        // Declared inside the loop, so the previous default is back before the next row sets its
        // own.
        ScopedLocale locale(c.locale);
        std::string weekdays;
        for (const std::string& w : DayCalendar::weekdaySymbols())
            weekdays += (weekdays.empty() ? "" : " ") + w;
        EXPECT_EQ(weekdays, c.weekdays) << c.locale;
        std::vector<SystemTime> days = DayCalendar::gridDays(c.month);
        // Six weeks of seven days, however short the month. The assertion has to stop the test
        // here because the last row below reads cells 35 to 41. February 2026 fills just four rows
        // in the US calendar, so its sixth is 8 to 14 March.
        ASSERT_EQ(days.size(), 42u);
        EXPECT_EQ(dayNumbers(days, 0, 7), c.firstRow) << c.locale << " " << c.title;
        EXPECT_EQ(dayNumbers(days, 35, 7), c.lastRow) << c.locale << " " << c.title;
        EXPECT_EQ(DayCalendar::format(c.month, "MMMMy"), c.title);
        for (SystemTime d : days)
            EXPECT_EQ(DayCalendar::minuteOfDay(d), 0) << "each cell is a day's start, also after the clock change";
    }
    ScopedLocale us("en_US");
    // The instant is 1 January 2026 in Berlin, so one month back also changes the year. The next
    // line crosses the same border forwards from 1 December.
    EXPECT_EQ(DayCalendar::format(DayCalendar::addMonths(utc(2025, 12, 31, 23), -1), "MMMMy"), "December 2025");
    EXPECT_EQ(DayCalendar::format(DayCalendar::addMonths(utc(2025, 11, 30, 23), 1), "MMMMy"), "January 2026");
    // The pattern names the fields only; the locale decides their order and punctuation, as the
    // same letters in German show below.
    EXPECT_EQ(DayCalendar::format(utc(2026, 6, 5, 12), "EEEdMMMy"), "Fri, Jun 5, 2026");
    // The second guard saves en_US as its old locale. Locals are destroyed in reverse order, so
    // this one restores en_US first and the other then restores the original default.
    ScopedLocale de("de_DE");
    EXPECT_EQ(DayCalendar::format(utc(2026, 6, 5, 12), "EEEdMMMy"), "Fr., 5. Juni 2026");
}

// Holds the state the field is bound to: the binding reads and writes the value member, so a pick
// can be checked there directly. A test that changes the minimum calls open again before it uses
// the field.
class DateFieldTest : public PopupTest {
protected:
    SystemTime value = utc(2026, 1, 5, 13, 30); // Monday the 5th (today on the virtual loop), 14:30
    std::optional<SystemTime> minimum;
    bool showsTime = true;

    void SetUp() override
    {
        PopupTest::SetUp();
        content = [this] {
            return OvraDateField(theme, Binding<SystemTime>{[this] { return value; }, [this](SystemTime t) { value = t; }},
                                 showsTime, minimum);
        };
        open(WindowLevel::Normal);
    }
    // The accessibility element with this label in a host.
    static std::optional<AccessibilityElement> element(ViewHost& host, const std::string& label)
    {
        // A std::function, as the lambda has to call itself for the children. It looks at an
        // element before its children and returns a copy, which outlives the temporary tree.
        std::function<std::optional<AccessibilityElement>(const std::vector<AccessibilityElement>&)> find =
            [&](const std::vector<AccessibilityElement>& list) -> std::optional<AccessibilityElement> {
            for (const AccessibilityElement& e : list) {
                if (e.label == label)
                    return e;
                if (auto in = find(e.children))
                    return in;
            }
            return std::nullopt;
        };
        return find(host.accessibilityTree());
    }
    // The assertion in here leaves only this helper, not the test that called it.
    void openGrid()
    {
        Rect f = *host->frameOf("date");
        click(*host, {f.midX(), f.midY()});
        ASSERT_EQ(center.count(), 1);
        settle(center.host(0));
    }
};

TEST_F(DateFieldTest, TheGridOpensUnderTheChipAndAPickKeepsTheTimeAndClosesIt)
{
    Rect f = *host->frameOf("date");
    openGrid();
    // The 100s carry the chip's frame from its host's coordinates to those of the card; the 6 is
    // the gap below the chip.
    EXPECT_NEAR(center.card(0).x, 100 + f.minX(), 0.5) << "leading edges aligned";
    EXPECT_NEAR(center.card(0).y, 100 + f.maxY() + 6, 0.5);
    EXPECT_TRUE(center.panel(0).isKey());
    auto ninth = element(center.host(0), "Friday, January 9, 2026");
    ASSERT_TRUE(ninth);
    EXPECT_TRUE(ninth->perform("press"));
    loop.runUntilIdle();
    EXPECT_EQ(value, utc(2026, 1, 9, 13, 30));
    EXPECT_EQ(center.count(), 0);
}

TEST_F(DateFieldTest, DaysBeforeTheMinimumAndTodayFollowTheMinimum)
{
    minimum = utc(2026, 1, 10, 14); // the 10th at 15:00
    value = *minimum;
    open(WindowLevel::Normal);
    openGrid();
    ViewHost& grid = center.host(0);
    // The press reports success even on a disabled day, so only the popup count shows whether it
    // did anything.
    ASSERT_TRUE(element(grid, "Friday, January 9, 2026")->perform("press"));
    loop.runUntilIdle();
    EXPECT_EQ(center.count(), 1) << "a disabled day ignores the click";
    ASSERT_TRUE(element(grid, "Today")->perform("press"));
    loop.runUntilIdle();
    EXPECT_EQ(center.count(), 1) << "today lies before the minimum";
    // The 10th can be picked although its midnight lies before the minimum of 15:00: days are
    // compared as days, and the time kept from the value equals the minimum.
    ASSERT_TRUE(element(grid, "Saturday, January 10, 2026")->perform("press"));
    loop.runUntilIdle();
    EXPECT_EQ(value, *minimum) << "the 10th at 15:00";
    EXPECT_EQ(center.count(), 0);

    // With the minimum moved back to the 1st, today, the 5th, can be chosen. The value still
    // stands at 15:00 on the 10th, so the result is 15:00 on the 5th, 14:00 UTC.
    minimum = utc(2026, 1, 1);
    open(WindowLevel::Normal);
    openGrid();
    ASSERT_TRUE(element(center.host(0), "Today")->perform("press"));
    loop.runUntilIdle();
    EXPECT_EQ(value, utc(2026, 1, 5, 14)) << "today, the time of day kept";
}

TEST_F(DateFieldTest, ThePreviousMonthOfJanuaryIsDecember)
{
    openGrid();
    ASSERT_TRUE(element(center.host(0), "Previous month")->perform("press"));
    settle(center.host(0));
    // 1 December 2025 is a Monday, so the US grid starts on Sunday, 30 November. Its 42 cells hold
    // that day, 31 days of December and 10 of January; 11 January would be the 43rd.
    EXPECT_TRUE(element(center.host(0), "Monday, December 1, 2025"));
    EXPECT_TRUE(element(center.host(0), "Saturday, January 10, 2026")) << "the grid runs on into January";
    EXPECT_FALSE(element(center.host(0), "Sunday, January 11, 2026"));
}

TEST_F(DateFieldTest, RendersLightAndDark)
{
    for (const char* name : {"light", "dark"}) {
        theme = std::string(name) == "light" ? testing::lightTheme() : testing::darkTheme();
        minimum = utc(2026, 1, 2, 14);
        open(WindowLevel::Normal);
        ASSERT_TRUE(host->writePng(testing::pictureDir() + "/datefield-" + name + ".png", 2));
        openGrid();
        ASSERT_TRUE(center.host(0).writePng(testing::pictureDir() + "/daygrid-" + name + ".png", 2));
        // openGrid expects exactly one open popup, so this round's grid is closed before the next.
        center.close(0, false);
    }
}

} // namespace
} // namespace ovra
