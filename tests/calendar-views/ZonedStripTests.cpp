// The day strip's tracking and commands, and the up-next card's texts and later list.
#include "CalendarViewsTesting.h"

#include "calendar-views/StripRequest.h"
#include "calendar-views/StripTracking.h"
#include "calendar-views/UpNextCard.h"
#include "calendar/LocalCalendar.h"

#include <gtest/gtest.h>

using namespace ovra;
using namespace ovra::testing;
using namespace std::chrono;

namespace {

// Steps from one start of day to the next instead of adding 24 hours, which would drift off
// midnight after a 23- or 25-hour day. The default window of 42 days runs from 1 March to 11 April
// 2026 and so crosses Berlin's change on 29 March. The first argument may be any time within the
// first day.
std::vector<SystemTime> window(int count, SystemTime first = local(2026, 3, 1))
{
    std::vector<SystemTime> days;
    SystemTime d = LocalCalendar::startOfDay(first);
    for (int i = 0; i < count; ++i, d = LocalCalendar::startOfDay(d, 1))
        days.push_back(d);
    return days;
}

// Turns the tracker's callbacks into plain lists and counters, with times replaced by column
// indexes so that the cases can be written as numbers.
struct Recorder {
    std::vector<std::pair<int, int>> visible;
    std::vector<bool> hidden;
    int nearStart = 0, nearEnd = 0;
    // The callbacks keep a pointer to this recorder, so it has to outlive the reports; the days
    // are copied into the one that needs them.
    StripReports reports(const std::vector<SystemTime>& days)
    {
        StripReports r;
        r.onVisible = [this, days](SystemTime a, SystemTime b) {
            // A time that isn't exactly one of the day starts gives days.size(), which matches no
            // expected pair.
            auto index = [&](SystemTime t) { return int(std::find(days.begin(), days.end(), t) - days.begin()); };
            visible.emplace_back(index(a), index(b));
        };
        r.onTodayHidden = [this](bool h) { hidden.push_back(h); };
        r.onNearStart = [this] { ++nearStart; };
        r.onNearEnd = [this] { ++nearEnd; };
        return r;
    }
};

} // namespace

TEST(ZonedStrip, VisibleRangeAndTodayFollowTheOffset)
{
    auto days = window(42);
    // Ten hours into the day, so the tracker has to find the day that contains the time, not an
    // equal entry.
    SystemTime today = days[14] + hours(10);
    // Columns are 184 wide, so column 14 spans 2576 to 2760. At 2759 one point of it is left and
    // today counts as hidden; at 2758 two are left and it doesn't. On the right edge the same
    // happens at 1977 and 1978, where the viewport ends at 2577 and 2578. The range drops a first
    // column in the same way: at 183.5 half a point of column 0 remains and it starts at 1, at
    // 182.9 it still starts at 0.
    struct Case {
        double x, viewport;
        std::pair<int, int> visible;
        bool hidden;
    } cases[] = {
        {2576, 600, {14, 17}, false}, {2759, 600, {15, 18}, true},  {2758, 600, {14, 18}, false},
        {1977, 600, {10, 14}, true},  {1978, 600, {10, 14}, false}, {183.5, 600, {1, 4}, true},
        {182.9, 600, {0, 4}, true},   {0, 100, {0, 0}, true},
    };
    for (const Case& c : cases) {
        // A new tracker for each case, since one that remembers the previous case would keep quiet
        // where the result is the same.
        StripTracking track;
        Recorder rec;
        track.scrolled(c.x, c.viewport, days, today, rec.reports(days));
        ASSERT_EQ(rec.visible.size(), 1u) << c.x;
        EXPECT_EQ(rec.visible[0], c.visible) << c.x;
        ASSERT_EQ(rec.hidden.size(), 1u);
        EXPECT_EQ(rec.hidden[0], c.hidden) << c.x;
    }

    // Reports only on change; the near-start ask once per window.
    StripTracking track;
    Recorder rec;
    auto reports = rec.reports(days);
    track.scrolled(0, 600, days, today, reports);
    track.scrolled(0.5, 600, days, today, reports);
    track.scrolled(2576, 600, days, today, reports);
    track.scrolled(2576.5, 600, days, today, reports);
    track.scrolled(100, 600, days, today, reports);
    // The offsets 0, 2576 and 100 give the ranges 0 to 3, 14 to 17 and 0 to 3 again; the
    // half-point moves between them change nothing.
    EXPECT_EQ(rec.visible.size(), 3u);
    EXPECT_EQ(rec.nearStart, 1) << "the same first day asks once";
    // Going back 27.5 days lands at noon on 1 February, where an hour's clock change can't tip it
    // into another day. The 70 days then end where the old 42 did, with 28 new ones in front.
    auto grown = window(70, days.front() - hours(24 * 28 - 12));
    track.scrolled(100, 600, grown, today, rec.reports(grown));
    EXPECT_EQ(rec.nearStart, 2) << "a new first day may ask again";

    // Today outside the window: hidden once.
    StripTracking away;
    Recorder far;
    auto farReports = far.reports(days);
    away.scrolled(0, 600, days, today + hours(24 * 100), farReports);
    away.scrolled(500, 600, days, today + hours(24 * 100), farReports);
    EXPECT_EQ(far.hidden, std::vector<bool>{true});

    // A short window asks for both ends at once; an empty viewport reports nothing.
    StripTracking small;
    Recorder few;
    // Two columns take 368 of the 600 points, so both ends are in view in a single call.
    auto two = window(2);
    small.scrolled(0, 0, two, today, few.reports(two));
    EXPECT_TRUE(few.visible.empty());
    small.scrolled(0, 600, two, today, few.reports(two));
    EXPECT_EQ(few.nearStart, 1);
    EXPECT_EQ(few.nearEnd, 1);
}

TEST(ZonedStrip, TodayIndexIsCachedPerWindowAndDay)
{
    auto days = window(42);
    StripTracking track;
    EXPECT_EQ(track.todayIndex(days, days[14] + hours(23)), 14);
    EXPECT_EQ(track.todayIndex(days, days[14] + hours(1)), 14);
    EXPECT_EQ(track.todayIndex(days, days[15] + hours(1)), 15) << "a new day looks again";
    // Thirty hours after the last start of day is past the end of the window, even if that day had
    // 25 hours.
    EXPECT_EQ(track.todayIndex(days, days[41] + hours(30)), std::nullopt);
}

TEST(ZonedStrip, CommandsLandOnColumns)
{
    // The offset is rounded to the nearest column and each page moves seven: 2570 is nearest to
    // column 14, so the target is column 21, or 3864. The 92 below is exactly half a column and
    // rounds up to 1, which makes it 1 - 7 = -6.
    EXPECT_EQ(StripTracking::pageTarget(2570, 1), 3864);
    EXPECT_EQ(StripTracking::pageTarget(92, -1), -6 * 184) << "the scroller clamps it to 0";
    EXPECT_EQ(StripTracking::pageTarget(0, 2), 14 * 184);

    auto days = window(42);
    auto grown = window(70, days.front() - hours(24 * 28 - 12));
    // The old first day now sits at index 28, so the content has moved right by 28 columns and the
    // offset must follow by that much. Days added at the end move nothing, hence no value.
    EXPECT_EQ(StripTracking::keepInPlace(days, grown), 28 * 184.0);
    EXPECT_EQ(StripTracking::keepInPlace(days, window(70)), std::nullopt) << "days added at the end";
    EXPECT_EQ(StripTracking::indexOf(days, days[20] + hours(15)), 20);
    EXPECT_EQ(StripTracking::indexOf(days, days[41] + hours(48)), std::nullopt);

    // The number tells repeated commands apart: the same command with a new number is a new
    // request, while an equal one is the same request seen again.
    EXPECT_EQ(StripRequest::today(5), StripRequest::today(5));
    EXPECT_NE(StripRequest::today(5), StripRequest::today(6));
    EXPECT_NE(StripRequest::page(1, 5), StripRequest::page(-1, 5));
    EXPECT_EQ(StripRequest::today(1).describe(), "today");
    SystemTime t = SystemTime(seconds(1773482400));  // 2026-03-14 10:00 UTC
    // The text is in UTC, so it holds in whichever zone the run is pinned to.
    EXPECT_EQ(StripRequest::show(t, 1).describe(), "show(2026-03-14 10:00:00 +0000)");
}

TEST(ZonedUpNext, RelativeTexts)
{
    SystemTime now = local(2026, 3, 14, 10);
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {
        {-60, "HAPPENING NOW"}, {0.9, "HAPPENING NOW"}, {1, "IN 1 SEC"},      {59, "IN 59 SEC"},
        {60, "IN 1 MIN"},       {61, "IN 2 MIN"},       {3540, "IN 59 MIN"},  {3541, "IN 1 H 0 MIN"},
        {86340, "IN 23 H 59 MIN"}, {86341, "IN 1 DAY"}, {2879 * 60, "IN 1 DAY"}, {2879 * 60 + 1, "IN 2 DAYS"},
        {2880 * 60, "IN 2 DAYS"},  {10 * 86400, "IN 10 DAYS"},
    };
    for (const Case& c : cases) {
        auto start = now + duration_cast<SystemTime::duration>(duration<double>(c.seconds));
        EXPECT_EQ(UpNextCard::relative(meeting("m", start, start + minutes(30)), now), c.text) << c.seconds;
    }
    // The end is exclusive: a meeting that ends at this very moment is over.
    EXPECT_EQ(UpNextCard::relative(meeting("m", now - hours(1), now), now), "ENDED");
}

TEST(ZonedUpNext, LaterMeetingsCoverTheDayAndTheNextOne)
{
    SystemTime now = local(2026, 3, 14, 8);
    Meeting next = meeting("next", local(2026, 3, 14, 9), local(2026, 3, 14, 10));
    auto at = [](std::string id, int day, int hour) {
        return meeting(std::move(id), local(2026, 3, day, hour), local(2026, 3, day, hour) + minutes(30));
    };
    auto ids = [](const std::vector<Meeting>& list) {
        std::string out;
        for (const Meeting& m : list)
            out += (out.empty() ? "" : ",") + m.id;
        return out;
    };
    // With two more meetings today one of tomorrow's follows, with none today two do, and a long
    // day stops at seven. The next meeting is left out by its id, not its start, so the twin at
    // 09:00 stays, while one that starts before it is dropped even if it is still running.
    struct Case {
        const char* what;
        std::vector<Meeting> visible;
        const char* later;
    } cases[] = {
        {"two more today, three tomorrow", {next, at("a", 14, 11), at("b", 14, 12), at("c", 15, 9), at("d", 15, 10), at("e", 15, 11)}, "a,b,c"},
        {"none today, three tomorrow", {next, at("c", 15, 9), at("d", 15, 10), at("e", 15, 11)}, "c,d"},
        {"one candidate", {next, at("a", 14, 11)}, "a"},
        {"none", {next}, ""},
        {"ten today: seven", {next, at("a", 14, 11), at("b", 14, 12), at("c", 14, 13), at("d", 14, 14), at("e", 14, 15), at("f", 14, 16), at("g", 14, 17), at("h", 14, 18), at("i", 14, 19), at("j", 14, 20)}, "a,b,c,d,e,f,g"},
        {"same start, other id first; earlier never", {at("early", 14, 8), next, at("twin", 14, 9), at("a", 14, 11)}, "twin,a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ids(UpNextCard::laterMeetings(c.visible, next, now)), c.later) << c.what;

    Meeting allDay = meeting("allday", local(2026, 3, 14), local(2026, 3, 15), true);
    Meeting declined = at("declined", 14, 11);
    declined.myResponse = Meeting::Response::Declined;
    Meeting free = at("free", 14, 12);
    free.triggersOverlay = false;
    // All-day and declined meetings are left out; one that merely doesn't trigger the overlay is
    // still listed.
    EXPECT_EQ(ids(UpNextCard::laterMeetings({next, allDay, declined, free}, next, now)), "free");
}
