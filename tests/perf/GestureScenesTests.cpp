/*
 * Checks the scripted gestures of the menu scenes, first as bare drives and functions, then as
 * whole scenes. A bare drive is handed refresh times in rising order and reports the moves it
 * wants through a callback; it keeps state between calls, so a fresh one is made for each run. The
 * scene tests play on a virtual loop with the real menu, whose navigation the fixture holds on to,
 * and read the pager's targets or the window's opacity at each refresh. The checks on theme picks,
 * thumbnails and the year of stress meetings cover the timing and data that other scenes use.
 */
#include "perf/GestureScenes.h"
#include "perf/MenuScenes.h"
#include "perf/PerfCatalogue.h"

#include "ScenePlay.h"

#include "calendar/LocalCalendar.h"
#include "calendar/Scheduler.h"
#include "menu/MenuNavigation.h"
#include "platform/OvraClock.h"
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"
#include "sample-data/SampleData.h"
#include "theme-rendering/ThemeThumbnails.h"
#include "themes/OverlayTheme.h"
#include "themes/SwipeIn.h"
#include "ui/FakeWindowBackend.h"
#include "ui/views/ScrollView.h"
#include "ui/views/Stacks.h"
#include "ui/views/Shapes.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <set>

namespace ovra {
namespace {

using namespace std::chrono_literals;
using Move = PerfSuite::PagerMove;
using Kind = PerfSuite::PagerMove::Kind;

// What a drive asked of the pager at each refresh.
struct Recorded {
    double t;
    Move move;
};

// Takes anything with a matching drive(t, callback). One refresh may yield no move, one or
// several, each noted with that refresh's time. The drive is taken by reference, so a test can
// read the state it is left in.
template <typename Drive>
std::vector<Recorded> record(Drive& drive, const std::vector<double>& refreshes)
{
    std::vector<Recorded> out;
    for (double t : refreshes)
        drive.drive(t, [&](Move m) { out.push_back({t, m}); });
    return out;
}

std::vector<double> at60Hz(double from, double to)
{
    std::vector<double> out;
    // Dividing a whole count by 60 lets no rounding error build up, and gives the same doubles in
    // each call, so times from two lists can be compared exactly. The start is included when it
    // falls on a refresh and the end is left out: from 2.75 the first count is 165.
    for (int n = int(std::ceil(from * 60)); n / 60.0 < to; ++n)
        out.push_back(n / 60.0);
    return out;
}

TEST(AxisSwipe, GrabsDragsAndReleasesAtTheRefreshesGiven)
{
    PerfSuite::AxisSwipe swipe;
    // Four moves come from three refreshes: nothing at 0.5 s, then a grab and a drag of 0 together
    // at 1.00 s, a drag at 1.20 s and the release at 1.40 s.
    auto moves = record(swipe, {0.5, 1.00, 1.20, 1.40});
    ASSERT_EQ(moves.size(), 4u);
    EXPECT_EQ(moves[0].t, 1.00);
    EXPECT_EQ(moves[0].move.kind, Kind::Grab);
    EXPECT_EQ(moves[1].move, (Move{Kind::Drag, 0}));
    EXPECT_EQ(moves[2].move.kind, Kind::Drag);
    // 0.2 s into a drag that takes 0.35 s to cover 0.6 of the travel: 0.571 × 0.6 = 0.343.
    EXPECT_NEAR(moves[2].move.value, 0.2 / 0.35 * 0.6, 1e-12);
    EXPECT_NEAR(moves[2].move.value, 0.343, 5e-4);
    EXPECT_EQ(moves[3].t, 1.40);
    EXPECT_EQ(moves[3].move, (Move{Kind::Release, 2}));
}

TEST(AxisSwipe, ThreeSwipesAt60HzTheSecondShutting)
{
    PerfSuite::AxisSwipe swipe;
    auto moves = record(swipe, at60Hz(0, 4.6));
    std::vector<Recorded> ends;
    int grabs = 0;
    for (const auto& r : moves) {
        grabs += r.move.kind == Kind::Grab;
        if (r.move.kind == Kind::Release)
            ends.push_back(r);
        if (r.move.kind == Kind::Drag)
            EXPECT_LE(std::abs(r.move.value), 0.6) << "never past 0.6 of the travel, at " << r.t;
    }
    EXPECT_EQ(grabs, 3);
    ASSERT_EQ(ends.size(), 3u);
    EXPECT_EQ(ends[0].move.value, 2);
    // The sign of a release is its direction: 2 opens the page and −2 shuts it.
    EXPECT_EQ(ends[1].move.value, -2);
    EXPECT_EQ(ends[1].t, at60Hz(2.75, 3).front()) << "the first refresh at or after 2.75 s";
    EXPECT_EQ(ends[2].move.value, 2);
    EXPECT_TRUE(swipe.idle);

    // No refresh inside a swipe's window: that swipe is passed over.
    PerfSuite::AxisSwipe sparse;
    // 0.9 and 1.36 s lie just outside the first swipe, which runs from 1.00 to 1.35 s, and 2.8 s
    // comes after the second one's release is due at 2.75 s. With no grab made, no late release is
    // sent either.
    EXPECT_TRUE(record(sparse, {0.9, 1.36, 2.3, 2.8, 3.3}).empty());
}

TEST(AppearanceToCalendar, ShutsTheAppearancePageThenOpensTheCalendar)
{
    PerfSuite::AppearanceToCalendar steps;
    std::vector<std::pair<MenuPager::Axis, Recorded>> moves;
    for (double t : at60Hz(0, 3.6)) {
        // Read before the drive runs, because the drive may go on to its next step and change the
        // axis; each move is thus filed under the axis it was meant for.
        MenuPager::Axis axis = steps.axis();
        steps.drive(t, [&](Move m) { moves.push_back({axis, {t, m}}); });
    }
    // The number in each mark depends on its kind: the value for a release, the refresh time for a
    // grab.
    std::vector<std::tuple<MenuPager::Axis, Kind, double>> marks;
    for (const auto& [axis, r] : moves)
        if (r.move.kind != Kind::Drag)
            marks.emplace_back(axis, r.move.kind, r.move.kind == Kind::Release ? r.move.value : r.t);
    using A = MenuPager::Axis;
    ASSERT_EQ(marks.size(), 4u);
    EXPECT_EQ(marks[0], std::make_tuple(A::Appearance, Kind::Grab, 1.0));
    EXPECT_EQ(marks[1], std::make_tuple(A::Appearance, Kind::Release, -2.0));
    EXPECT_EQ(std::get<0>(marks[2]), A::Calendar);
    EXPECT_GE(std::get<2>(marks[2]), 1.9);
    EXPECT_EQ(marks[3], std::make_tuple(A::Calendar, Kind::Release, 2.0));
    // Unlike AxisSwipe, which grabs and drags in the same refresh, this drive makes at most one
    // move per refresh.
    for (std::size_t i = 1; i < moves.size(); ++i)
        EXPECT_NE(moves[i].second.t, moves[i - 1].second.t) << "a grab or a release doesn't also drag";
    EXPECT_EQ(steps.step, 4);
}

TEST(StripFling, MovesAt2400PointsASecondWithinTheStripAndSearchesOnce)
{
    auto strip = std::make_shared<ScrollController>();
    strip->expectSizes({3000, 1000}, {1000, 1000});
    struct Case {
        double direction;
        double startX;
        std::vector<std::pair<double, double>> refreshes;  // t, x after it
    };
    // In the first case 0.7 to 0.8 s adds 240 and 0.8 to 1.3 s adds 1200, making 1440; the next
    // 0.3 s would add 720 and reach 2160, so it is held at 2000. In the second, 500 − 240 = 260,
    // and the 480 of the next 0.2 s stops at 0.
    const Case cases[] = {
        // Not before 0.6 s nor at the first refresh after it; then 2400 × the gap, up to 3000 − 1000.
        {1, 0, {{0.5, 0}, {0.6, 0}, {0.7, 0}, {0.8, 240}, {1.3, 1440}, {1.6, 2000}, {2.0, 2000}}},
        // Back towards 0, never below.
        {-1, 500, {{0.65, 500}, {0.75, 260}, {0.95, 0}, {1.2, 0}}},
    };
    for (const auto& c : cases) {
        // Both cases share one controller, so its offset is set anew, while the fling is new
        // because it remembers the last refresh's time.
        strip->scrollTo(Point{c.startX, 0});
        PerfSuite::StripFling fling;
        int found = 0;
        for (const auto& [t, x] : c.refreshes) {
            fling.drive(t, c.direction, [&] {
                ++found;
                return strip;
            });
            EXPECT_NEAR(strip->offset().x, x, 1e-9) << "direction " << c.direction << " at " << t;
        }
        EXPECT_EQ(found, 1) << "the tree is searched once while its strip lives";
        EXPECT_EQ(fling.searches, 1);
    }

    // A strip that goes is searched for again; none found leaves the time unnoted.
    PerfSuite::StripFling fling;
    auto gone = std::make_shared<ScrollController>();
    fling.drive(0.7, 1, [&] { return gone; });
    // This drops the test's only reference. The second search counted below happens only if the
    // fling itself doesn't keep the strip alive.
    gone.reset();
    fling.drive(0.8, 1, [] { return std::shared_ptr<ScrollController>(); });
    EXPECT_EQ(fling.searches, 2);
    EXPECT_EQ(fling.lastT, 0.7);
}

TEST(StripFling, FindsTheFirstScrollViewMoreThan50PointsWider)
{
    // Separate controllers let the returned pointer tell which of the strips was found.
    auto narrow = std::make_shared<ScrollController>();
    auto wide = std::make_shared<ScrollController>();
    auto later = std::make_shared<ScrollController>();
    auto strip = [](double width, std::shared_ptr<ScrollController> c) {
        return ScrollView(Rectangle(Color::clear()).frame(width, 40), Axis::Horizontal, std::move(c)).frame(400, 40);
    };
    // Each strip is 400 wide on screen. The 2000 point one comes last, so the result also shows
    // that the first match wins, not the widest.
    ViewHost host([&] { return VStack({strip(450, narrow), strip(451, wide), strip(2000, later)}); }, Size{400, 300});
    host.update();
    EXPECT_EQ(PerfSuite::horizontalScrollView(&host), wide) << "50 points wider isn't the strip; 51 is";
    EXPECT_EQ(PerfSuite::horizontalScrollView(nullptr), nullptr);
    ViewHost none([&] { return VStack({strip(450, narrow)}); }, Size{400, 300});
    none.update();
    EXPECT_EQ(PerfSuite::horizontalScrollView(&none), nullptr);
}

TEST(SwipeIns, ProgressIsATriangleWave)
{
    // The wave repeats every 0.8 s, up for 0.4 s and down for 0.4 s. So 1.0 s is 0.2 s into the
    // second round, at 0.5, and 2.8 s is three and a half rounds, at the peak.
    const std::pair<double, double> table[] = {{0, 0}, {0.2, 0.5}, {0.4, 1}, {0.6, 0.5}, {0.8, 0}, {1.0, 0.5}, {1.2, 1}, {2.8, 1}};
    for (auto [t, p] : table)
        EXPECT_NEAR(PerfSuite::swipeProgress(t), p, 1e-12) << t;
}

TEST(PickThemes, PicksAtTheirTimesAndNothingPastTheList)
{
    // Four picks, 0.8 s apart from 0.6 s: at 2.21 s, 1.61 / 0.8 is just over 2, so index 2. At
    // 3.81 s the count reaches 4, past the last index 3, and nothing is picked. Apart from 0.6
    // itself, the times near an edge lie 0.01 s to one side, so rounding can't decide the result.
    const std::pair<double, std::optional<int>> table[] = {
        {0.0, {}}, {0.59, {}}, {0.6, 0}, {1.39, 0}, {1.41, 1}, {2.21, 2}, {3.01, 3}, {3.79, 3}, {3.81, {}}, {4.2, {}}};
    for (auto [t, i] : table)
        EXPECT_EQ(PerfSuite::pickAt(t, 0.6, 0.8, 4), i) << t;
}

TEST(SwipeScenes, AColdStartLeavesOutTheShippedThumbnailsOnlyWhenAsked)
{
    OverlayTheme theme = OverlayTheme::named("midnight");
    // The scene isn't played, only its set-up is run, so an empty menu builder is enough.
    PerfScene cold = PerfSuite::swipeScene("open appearance cold", MenuPager::Axis::Appearance, theme, {}, true);
    if (!ThemeThumbnails::standIn("aurora"))
        GTEST_SKIP() << "this build ships no thumbnails";
    // The order matters: the round with the variable unset comes last, so the environment and the
    // thumbnails are left that way for the tests that follow.
    for (bool bundled : {false, true}) {
        if (bundled)
            ::unsetenv("OVRA_PERF_NOBUNDLED");
        else
            ::setenv("OVRA_PERF_NOBUNDLED", "", 1);
        cold.setUp();
        EXPECT_EQ(ThemeThumbnails::standIn("aurora").has_value(), bundled) << "OVRA_PERF_NOBUNDLED " << (bundled ? "unset" : "set");
    }
}

TEST(StressMeetings, FiveADayOverAYearAfterTheSampleWeek)
{
    // Fixes "now" so that the sample week and the stress meetings are worked out from the same day
    // as the dates expected below. It holds for the whole process, hence the reset at the end.
    OvraClock::override = SystemTime(std::chrono::seconds(1'780'000'000));  // a Thursday, 2026
    auto sample = SampleData::meetings(*OvraClock::override);
    auto all = PerfSuite::stressMeetings();
    // 1830 is 5 meetings on each of 366 days, from 180 days before today to 185 days after it.
    ASSERT_EQ(all.size(), sample.size() + 1830);
    EXPECT_TRUE(std::equal(sample.begin(), sample.end(), all.begin())) << "the sample week first";

    SystemTime today = LocalCalendar::startOfDay(*OvraClock::override);
    // The second stress meeting, so day −180 and i = 1. Its title index is (−180 + 3) mod 8 = 7; a
    // plain % in C++ would give −1.
    const Meeting& first = all[sample.size() + 1];
    EXPECT_EQ(first.id, "stress1");
    EXPECT_EQ(first.start, LocalCalendar::addDays(today, -180) + 9h + 15min);
    EXPECT_EQ(first.end - first.start, 30min);
    EXPECT_EQ(first.title, "Review") << "title (d + 3i) mod 8, never negative";
    EXPECT_EQ(first.calendarName, "Team") << "d + i odd: calendar i mod 3";
    EXPECT_EQ(all[sample.size()].calendarName, "Work");
    // Sets drop duplicates, so a count of 1830 ids below proves that no two meetings share one.
    std::set<std::string> ids, calendars;
    for (std::size_t i = sample.size(); i < all.size(); ++i) {
        const Meeting& m = all[i];
        ids.insert(m.id);
        calendars.insert(m.calendarID);
        EXPECT_TRUE(m.triggersOverlay && m.isOrganizer && !m.isAllDay && !m.canModify);
        EXPECT_EQ(m.joinURL, std::optional<std::string>(SampleData::videoLink));
    }
    EXPECT_EQ(ids.size(), 1830u);
    EXPECT_EQ(*ids.begin(), "stress0");
    EXPECT_EQ(calendars.size(), 3u) << "on the three sample calendars";
    // The id counts through the days: 365 full days of 5 come before the last day, and 1825 + 4 =
    // 1829.
    const Meeting& last = all.back();
    EXPECT_EQ(last.id, "stress1829");
    // Day 185, i = 4: 16:00 + ((−1260 + 7·365 + 52) mod 4 = 3) × 15 min.
    EXPECT_EQ(last.start, LocalCalendar::addDays(today, 185) + 16h + 45min);
    OvraClock::override.reset();
}

// The gesture scenes played on the virtual loop against the real menu, its pager and navigation.
class GestureScenePlay : public ::testing::Test {
protected:
    void SetUp() override { MainLoop::setMain(&loop); }
    // Runs before the fixture's members are destroyed, so the main loop is never left pointing to
    // a dead one.
    void TearDown() override { MainLoop::setMain(nullptr); }

    // The real menu, keeping the navigation of the last view built.
    PerfSuite::MenuBuilder watchedMenu(const OverlayTheme& theme)
    {
        // Wraps the real builder. When the scene passes no navigation one is made here, so the
        // test can hold the very object the menu uses. Each build replaces nav, and the returned
        // function keeps this, so it mustn't be called once the fixture is gone.
        PerfSuite::MenuBuilder real = PerfSuite::menuBuilder(theme, scheduler);
        return [this, real](MenuPage page, std::shared_ptr<MenuNavigation> nav) {
            if (!nav)
                nav = std::make_shared<MenuNavigation>(false, false, false);
            this->nav = nav;
            return real(page, nav);
        };
    }

    // Members are destroyed in reverse order, so the loop outlives the backend, the scheduler and
    // the navigation.
    VirtualLoop loop;
    FakeWindowBackend backend;
    std::shared_ptr<Scheduler> scheduler = PerfSuite::sampleScheduler();
    std::shared_ptr<MenuNavigation> nav;
};

TEST_F(GestureScenePlay, EachAxisSwipeOpensShutsAndOpensItsPage)
{
    using A = MenuPager::Axis;
    // Pairs each axis with the flag its page sets; lambdas without captures turn into plain
    // function pointers.
    const std::pair<A, bool (*)(const MenuNavigation&)> axes[] = {
        {A::Appearance, [](const MenuNavigation& n) { return n.showingAppearance(); }},
        {A::Calendar, [](const MenuNavigation& n) { return n.showingCalendar(); }},
        {A::Widgets, [](const MenuNavigation& n) { return n.showingWidgets(); }},
        {A::Settings, [](const MenuNavigation& n) { return n.showingSettings(); }},
        {A::Customize, [](const MenuNavigation& n) { return n.customizing(); }},
    };
    OverlayTheme theme = OverlayTheme::named("midnight");
    for (const auto& [axis, open] : axes) {
        PerfScene scene = PerfSuite::swipeScene("swipe", axis, theme, watchedMenu(theme));
        // Where the pager heads (a page's flag follows once its glide settles), and the flag.
        std::vector<std::tuple<double, bool, bool>> seen;
        testing::playScene(scene, backend, [&, axis = axis, open = open](double t, OverlayWindow&) {
            seen.emplace_back(t, nav->pager().target(axis) > 0.5, open(*nav));
        });
        // Takes the first refresh at or after t and doesn't check for the end, so t has to lie
        // within the scene.
        auto heading = [&](double t) {
            return std::get<1>(*std::find_if(seen.begin(), seen.end(), [&](const auto& p) { return std::get<0>(p) >= t; }));
        };
        // The four times lie around the swipes: before the first, just after its release near 1.35
        // s, just after the second's at 2.75 s, and after the third's.
        EXPECT_FALSE(heading(0.5)) << int(axis);
        EXPECT_TRUE(heading(1.4)) << "opening after the first swipe, axis " << int(axis);
        EXPECT_FALSE(heading(2.8)) << "shutting after the second, axis " << int(axis);
        EXPECT_TRUE(heading(3.8)) << "opening after the third, axis " << int(axis);
        EXPECT_TRUE(std::get<2>(seen.back())) << "open at the end, axis " << int(axis);
        if (axis == A::Settings || axis == A::Customize)
            EXPECT_TRUE(nav->showingAppearance()) << "it lies over the appearance page";
    }
}

TEST_F(GestureScenePlay, AppearanceShutsThenTheCalendarOpens)
{
    OverlayTheme theme = OverlayTheme::named("midnight");
    PerfScene scene = PerfSuite::appearanceToCalendarScene(theme, watchedMenu(theme));
    using A = MenuPager::Axis;
    // The first play ends on the calendar, so the second passes only if playing the scene again
    // starts from the open appearance page.
    for (int play = 0; play < 2; ++play) {
        // Where the appearance and calendar axes head at each refresh, and the page flags at the end.
        std::vector<std::tuple<double, double, double>> seen;
        testing::playScene(scene, backend, [&](double t, OverlayWindow&) {
            seen.emplace_back(t, nav->pager().target(A::Appearance), nav->pager().target(A::Calendar));
        });
        auto at = [&](double t) {
            auto it = std::find_if(seen.begin(), seen.end(), [&](const auto& p) { return std::get<0>(p) >= t; });
            // Targets are where the axes are heading, not where the glide has got to, so they can
            // be compared exactly with 0 and 1.
            return std::make_pair(std::get<1>(*it), std::get<2>(*it));
        };
        EXPECT_EQ(at(0.5), std::make_pair(1.0, 0.0)) << "the appearance page open, play " << play;
        EXPECT_EQ(at(1.4), std::make_pair(0.0, 0.0)) << "shutting, play " << play;
        EXPECT_EQ(at(2.2), std::make_pair(0.0, 1.0)) << "the calendar opening, play " << play;
        EXPECT_FALSE(nav->showingAppearance());
        EXPECT_TRUE(nav->showingCalendar());
    }
}

TEST_F(GestureScenePlay, ASwipeInRevealsAndHidesTheMenuOverAndOverOnEachPlay)
{
    const SwipeInPreset* slide = nullptr;
    for (const auto& p : SwipeIn::presets())
        if (p.id == "slide")
            slide = &p;
    ASSERT_TRUE(slide);
    PerfScene scene = PerfSuite::swipeScene(OverlayTheme::named("aurora"), *slide, scheduler);
    EXPECT_EQ(scene.name, "swipe slide \u00b7 aurora");
    for (int play = 0; play < 2; ++play) {
        // New for each play, because the times start again from 0 and would otherwise mix both
        // plays.
        std::vector<std::pair<double, double>> opacity;
        testing::playScene(scene, backend, [&](double t, OverlayWindow& window) {
            opacity.emplace_back(t, window.window().root()->opacity());
        });
        // The slide style fades the whole window in with the fingers: up near 0.4 s (and 1.2, 2.0),
        // down near 0.8 s (and 1.6, 2.4).
        for (double k : {0.0, 0.8, 1.6}) {
            // Both start at the failing value, so a span without any refresh fails the check. The
            // extremes are taken over 0.15 s, as a refresh needn't fall on the turning point: for
            // k = 0.8 the peak is sought between 1.15 and 1.3 s and the low between 1.55 and 1.7
            // s.
            double up = 0, down = 1;
            for (auto [t, o] : opacity) {
                if (t > k + 0.35 && t < k + 0.5)
                    up = std::max(up, o);
                if (t > k + 0.75 && t < k + 0.9)
                    down = std::min(down, o);
            }
            EXPECT_GT(up, 0.8) << "revealed after " << k + 0.4 << " s, play " << play;
            EXPECT_LT(down, 0.3) << "hidden after " << k + 0.8 << " s, play " << play;
        }
    }
}

} // namespace
} // namespace ovra
