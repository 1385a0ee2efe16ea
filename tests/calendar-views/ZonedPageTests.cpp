// The calendar page's window, grid, steps and title, in the zone and locale of the run.
#include "CalendarViewsTesting.h"

#include "calendar-views/CalendarCard.h"
#include "calendar-views/CalendarTitle.h"
#include "calendar-views/StripStatus.h"
#include "calendar/DateFormats.h"
#include "calendar/FakeCalendarSource.h"
#include "calendar/LocalCalendar.h"
#include "calendar/Scheduler.h"
#include "calendar/auth/CalendarAuth.h"
#include "overlay/OverlayNotifications.h"
#include "platform/NotificationCenter.h"
#include "platform/OvraClock.h"
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"
#include "themes/OverlayTheme.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <unicode/locid.h>

using namespace ovra;
using namespace ovra::testing;
using namespace std::chrono;

namespace {

// Drives a CalendarCard without drawing it: the tests call its steps, mode changes and show or
// hide, then read back the anchor, the window of days, the request meant for the strip and the
// range the scheduler browses. The clock stands at 14 March 2026, 10:00, and time passes only
// through the virtual loop. In week mode a step asks the strip to page and leaves the anchor; in
// month mode it moves the anchor. Expected values are mostly worked out for the run's own zone and
// locale, with literal dates where one zone or locale is certain.
std::string locale() { return icu::Locale::getDefault().getName(); }

// Gives each test a fresh scheduler and card over a fake source, and stands in for the page's
// owner through the card's callbacks.
class ZonedPage : public ::testing::Test {
protected:
    VirtualLoop loop;
    test::FakeCalendarSource source;
    std::shared_ptr<Settings> settings = std::make_shared<Settings>("calendar-views-page");
    std::unique_ptr<Scheduler> scheduler;
    std::unique_ptr<CalendarCard> card;
    bool active = true;
    // What the card reported through onSideways, oldest first; the tests look at the latest.
    std::vector<bool> sideways;

    void SetUp() override
    {
        // The loop and the fixed clock are set before the scheduler and card are built, so
        // whatever those read while being made is already the test's.
        MainLoop::setMain(&loop);
        // All tests here use the same settings name and some change the mode, so clearing the key
        // makes each start on the default, the week strip.
        settings->remove(calendarModeKey);
        OvraClock::override = local(2026, 3, 14, 10);
        scheduler = std::make_unique<Scheduler>(source, *settings);
        card = makeCard();
    }
    void TearDown() override
    {
        // The card works on the scheduler, so it goes first, and both go while the loop is still
        // the main one. The override and main loop are global and would otherwise reach the next
        // test.
        card.reset();
        scheduler.reset();
        OvraClock::override.reset();
        MainLoop::setMain(nullptr);
    }
    std::unique_ptr<CalendarCard> makeCard()
    {
        CalendarCard::Actions actions;
        // Read at each call, so a test can flip the flag after the card exists.
        actions.isActive = [this] { return active; };
        actions.onSideways = [this](bool on) { sideways.push_back(on); };
        actions.onClose = [] {};
        return std::make_unique<CalendarCard>(*scheduler, CalendarAuth::shared(), *settings, OverlayTheme::fallback(),
                                              actions);
    }
};

} // namespace

TEST_F(ZonedPage, StripWindowIsFortyTwoMidnights)
{
    TimeRange strip = card->stripInterval();
    // The window runs from 14 days before the anchor's day to 28 after it, with the end exclusive:
    // 14 + 28 = 42 days. The anchor's 10:00 plays no part.
    EXPECT_EQ(wall(strip.start), "2026-02-28 00:00");
    EXPECT_EQ(wall(strip.end), "2026-04-11 00:00");
    std::vector<SystemTime> days = CalendarCard::days(strip);
    ASSERT_EQ(days.size(), 42u);
    // A day start is its own start. Berlin and New York both change clocks inside this window, so
    // stepping by 24 hours would fail here from the change on.
    for (SystemTime d : days)
        EXPECT_EQ(LocalCalendar::startOfDay(d), d) << wall(d);
    EXPECT_TRUE(CalendarCard::days({strip.start, strip.start}).empty());

    // Across Cairo's 01:00 day every later day still starts at its midnight.
    if (zone() == "Africa/Cairo") {
        // The end day is left out, giving the 25th to the 28th.
        auto cairo = CalendarCard::days({local(2024, 4, 25), local(2024, 4, 29)});
        ASSERT_EQ(cairo.size(), 4u);
        EXPECT_EQ(wall(cairo[1]), "2024-04-26 01:00");
        EXPECT_EQ(wall(cairo[2]), "2024-04-27 00:00");
    }
}

TEST_F(ZonedPage, MonthGridStartsOnTheLocalesFirstWeekday)
{
    card->setAnchor(local(2026, 2, 10, 15));
    TimeRange grid = card->monthGridInterval();
    // 1 February 2026 is a Sunday (weekday 1): the grid starts that many days before it.
    int back = (1 - LocalCalendar::firstWeekday() + 7) % 7;
    // With Sunday first, back is 0; with Monday it is (1 - 2 + 7) % 7 = 6, so 26 January; with
    // Saturday it is 1, so 31 January.
    SystemTime first = LocalCalendar::startOfDay(local(2026, 2, 1), -back);
    EXPECT_EQ(grid.start, first) << locale();
    // The interval is six weeks even when the month needs fewer: February 2026 fills exactly four
    // from a Sunday.
    EXPECT_EQ(grid.end, LocalCalendar::startOfDay(first, 42)) << locale();
    if (locale() == "de_DE")
        EXPECT_EQ(wall(grid.start), "2026-01-26 00:00");
    if (locale() == "en_US")
        EXPECT_EQ(wall(grid.end), "2026-03-15 00:00");
    EXPECT_EQ(CalendarCard::days(grid).size(), 42u);
}

TEST_F(ZonedPage, StepsMoveMonthsOrPageTheStrip)
{
    card->shown();
    // Week mode: the anchor stays, each press is a new page request.
    SystemTime anchor = card->anchor();
    card->step(-1);
    // Kept as a copy, to compare with the request the second press makes.
    StripRequest first = card->request();
    card->step(-1);
    EXPECT_EQ(card->anchor(), anchor);
    EXPECT_EQ(first.kind, StripRequest::Kind::Page);
    EXPECT_EQ(first.count, -1);
    // Both presses ask for the same page, so only the token tells the second from the first.
    EXPECT_EQ(card->request().token, first.token + 1);
    EXPECT_EQ(card->request().describe(), "page(-1)");

    // Growth: 14, 42 … 378 before; 28, 56 … 392 after; then no further.
    std::vector<int> before{card->daysBefore()}, after{card->daysAfter()};
    // Each side grows by 28 days a time and needs 13 growths to its limit (14 + 13 × 28 = 378), so
    // sixteen rounds also push against it. Only changes are recorded, hence 14 values with the
    // first.
    for (int i = 0; i < 16; ++i) {
        card->nearStart();
        card->nearEnd();
        if (before.back() != card->daysBefore())
            before.push_back(card->daysBefore());
        if (after.back() != card->daysAfter())
            after.push_back(card->daysAfter());
    }
    EXPECT_EQ(before.back(), 378);
    EXPECT_EQ(before.size(), 14u);
    EXPECT_EQ(after.back(), 392);
    EXPECT_EQ(after.size(), 14u);
    EXPECT_EQ(scheduler->browseRange(), card->stripInterval()) << "every growth updates the browse range";

    // Month mode: 31 January + 1 month is 28 February; the window resets and the strip gets a show.
    card->setMode(CalendarMode::Month);
    EXPECT_EQ(sideways.back(), false);
    card->setAnchor(local(2026, 1, 31, 10));
    card->step(1);
    EXPECT_EQ(wall(card->anchor()), "2026-02-28 10:00");
    EXPECT_EQ(card->daysBefore(), 14);
    EXPECT_EQ(card->daysAfter(), 28);
    EXPECT_EQ(card->request().kind, StripRequest::Kind::Show);
    EXPECT_EQ(scheduler->browseRange(), card->monthGridInterval());

    // A picked day opens the strip on it.
    card->pickDay(local(2026, 5, 6));
    EXPECT_EQ(card->mode(), CalendarMode::Week);
    EXPECT_EQ(sideways.back(), true);
    EXPECT_EQ(wall(card->anchor()), "2026-05-06 00:00");
    // Today lies outside that window now: the anchor moves instead of a today request.
    card->goToday();
    // The strip around 6 May begins on 22 April, which leaves 14 March out. The anchor takes the
    // present moment with its time, not the day's midnight.
    EXPECT_EQ(card->anchor(), *OvraClock::override);
    EXPECT_EQ(card->request().kind, StripRequest::Kind::Show);
    // The window now holds today, so a second press only asks the strip to go there.
    card->goToday();
    EXPECT_EQ(card->request().kind, StripRequest::Kind::Today);

    card->hidden();
    // A hidden page browses nothing; showing it again restores the range of its window.
    EXPECT_FALSE(scheduler->browseRange());
    card->shown();
    EXPECT_EQ(scheduler->browseRange(), card->stripInterval());
}

TEST_F(ZonedPage, ArrowsStepOnlyWhileThePageIsInFront)
{
    card->shown();
    card->setMode(CalendarMode::Month);
    SystemTime anchor = card->anchor();
    active = false;
    NotificationCenter::shared().post(ovraMenuArrow, "1");
    EXPECT_EQ(card->anchor(), anchor);
    active = true;
    NotificationCenter::shared().post(ovraMenuArrow, "left");
    EXPECT_EQ(card->anchor(), anchor) << "not a number";
    NotificationCenter::shared().post(ovraMenuArrow, "1");
    // The anchor is read after the loop has run, so one month exactly also shows that the two
    // ignored arrows left no step waiting.
    loop.runUntilIdle();
    EXPECT_EQ(wall(card->anchor()), "2026-04-14 10:00");
}

TEST_F(ZonedPage, StoredModeAndNewEventDay)
{
    settings->set(calendarModeKey, "day");
    EXPECT_EQ(card->mode(), CalendarMode::Week) << "an unknown text is the week strip";

    SystemTime now = *OvraClock::override;
    EXPECT_EQ(card->newEventDay(), now) << "today on screen";
    SystemTime first = local(2026, 3, 23);
    // The test fills in what the strip would report: the first and last visible days, and whether
    // today is out of view.
    card->status()->visibleDays.set(std::make_pair(first, local(2026, 3, 26)));
    card->status()->todayHidden.set(true);
    EXPECT_EQ(card->newEventDay(), first) << "today scrolled away";
    card->setMode(CalendarMode::Month);
    // The month grid does not heed todayHidden, which is still true: today's month gives today,
    // another month gives its first day.
    EXPECT_EQ(card->newEventDay(), now);
    card->setAnchor(local(2026, 5, 20, 8));
    EXPECT_EQ(wall(card->newEventDay()), "2026-05-01 00:00");
}

TEST_F(ZonedPage, StripMemoFollowsWindowAndVisibleRevision)
{
    scheduler->loadSample({[] {
                              CalendarInfo c;
                              c.googleID = "work";
                              c.accountID = "ana@example.com";
                              c.name = "Work";
                              c.accessRole = "owner";
                              c.isPrimary = true;
                              c.googleSelected = true;
                              return c;
                          }()},
                          {meeting("a", local(2026, 3, 14, 9), local(2026, 3, 14, 10))});
    const StripData& data = card->stripDays();
    ASSERT_TRUE(data.key);
    // The key's second part is the revision, noted as a plain number to compare with after later
    // calls.
    int revision = data.key->second;
    // Only days with a meeting have an entry, though the window holds 42 days.
    EXPECT_EQ(data.byDay.size(), 1u);
    card->stripDays();
    EXPECT_EQ(card->stripDays().key->second, revision) << "unchanged: kept";
    scheduler->loadSample(scheduler->calendars(), {meeting("a", local(2026, 3, 14, 9), local(2026, 3, 14, 10)),
                                                   meeting("b", local(2026, 3, 15, 9), local(2026, 3, 15, 10))});
    EXPECT_EQ(card->stripDays().byDay.size(), 2u);
    EXPECT_GT(card->stripDays().key->second, revision);
    card->nearEnd();
    // One growth at the end makes 42 + 28 = 70 days: a changed window alone renews the kept
    // result, with no new meetings.
    EXPECT_EQ(card->stripDays().days.size(), 70u);
}

TEST(ZonedTitle, WeekTitlesCountCalendarDays)
{
    auto week = [](SystemTime from, SystemTime to) {
        return DateFormats::dayMonth().format(from) + " – " + DateFormats::dayMonth().format(to);
    };
    // Before the strip reports: the anchor's day and six more, also over a spring-forward week.
    for (auto [y, m, d] : {std::tuple{2026, 3, 14}, std::tuple{2026, 3, 26}, std::tuple{2026, 3, 5}}) {
        // The weeks from 5 and 26 March hold New York's and Berlin's changes. 26 + 6 gives day 32
        // of March, which local() carries over to 1 April.
        SystemTime anchor = local(y, m, d, 10);
        EXPECT_EQ(CalendarTitle::title(CalendarMode::Week, anchor, std::nullopt),
                  week(anchor, local(y, m, d + 6, 10)))
            << wall(anchor);
    }
    // Once the strip has reported its visible days, they make the title and the anchor of 1 March
    // is ignored.
    EXPECT_EQ(CalendarTitle::title(CalendarMode::Week, local(2026, 3, 1),
                                   std::make_pair(local(2026, 3, 9), local(2026, 3, 15))),
              week(local(2026, 3, 9), local(2026, 3, 15)));
    EXPECT_EQ(CalendarTitle::title(CalendarMode::Week, local(2026, 3, 1),
                                   std::make_pair(local(2026, 3, 9), local(2026, 3, 9))),
              week(local(2026, 3, 9), local(2026, 3, 9)))
        << "one visible day shows it twice";
    if (zone() == "Europe/Berlin" && locale() == "en_US")
        EXPECT_EQ(CalendarTitle::title(CalendarMode::Week, local(2026, 3, 26, 10), std::nullopt), "Mar 26 – Apr 1");
    EXPECT_EQ(CalendarTitle::title(CalendarMode::Month, local(2026, 3, 14, 10), std::nullopt),
              DateFormats::monthYear().format(local(2026, 3, 14, 10)));

    SystemTime now = local(2026, 3, 14, 10);
    EXPECT_TRUE(TodayButton::isShowingToday(CalendarMode::Week, now, false, now));
    EXPECT_FALSE(TodayButton::isShowingToday(CalendarMode::Week, now, true, now));
    // In month mode only the month counts: the 31st shows today's month even with today marked
    // hidden, and 1 April does not even with it marked visible.
    EXPECT_TRUE(TodayButton::isShowingToday(CalendarMode::Month, local(2026, 3, 31, 23), true, now));
    EXPECT_FALSE(TodayButton::isShowingToday(CalendarMode::Month, local(2026, 4, 1), false, now));
}

TEST_F(ZonedPage, AMonthAtRestLoadsItsNeighboursSoStepsToThemFetchNothing)
{
    card->setMode(CalendarMode::Month);
    card->setAnchor(local(2026, 3, 14, 10));
    card->shown();
    loop.runUntilIdle();
    EXPECT_EQ(scheduler->browseRange(), card->monthGridInterval()) << "a step browses its own grid at once";
    // Counted after the month's own load, so a later rise comes from the neighbours.
    int before = source.fetches;
    loop.advance(CalendarCard::monthRest);
    loop.runUntilIdle();
    EXPECT_EQ(scheduler->browseRange(), card->monthNeighboursInterval());
    ASSERT_GT(source.fetches, before) << "the neighbours are loaded while the page rests";

    struct Step {
        int by;
        int month;  // of 2026; 0 is December 2025
        bool fetches;
    };
    // The neighbours loaded around March reach from February's grid to April's. Two months back
    // from February is December 2025, outside them, so that step has to fetch.
    const Step steps[] = {{1, 4, false}, {-1, 3, false}, {-1, 2, false}, {-2, 0, true}};
    for (const Step& step : steps) {
        SCOPED_TRACE(::testing::Message() << "step " << step.by << " to month " << step.month);
        int fetched = source.fetches;
        card->step(step.by);
        // Runs what is due without letting monthRest pass, so no new neighbours are loaded between
        // steps and the fetches belong to the step alone.
        loop.runUntilIdle();
        SystemTime month = step.month == 0 ? local(2025, 12, 1) : local(2026, step.month, 1);
        EXPECT_TRUE(LocalCalendar::sameMonth(card->anchor(), month)) << wall(card->anchor());
        EXPECT_EQ(source.fetches > fetched, step.fetches);
        // The range shrinks to the shown grid at each step, yet February needed no fetch after
        // April: what was loaded outlives the range.
        EXPECT_EQ(scheduler->browseRange(), card->monthGridInterval());
    }
}
