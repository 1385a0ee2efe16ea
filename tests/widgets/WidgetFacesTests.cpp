// The sizes and texts of the next-up, prep, reminders and system faces, and the sparkline's points.
#include "calendar/DateFormats.h"
#include "calendar/LocalCalendar.h"
#include "calendar/Meeting.h"
#include "calendar/local/MacCalendars.h"
#include "platform/Files.h"
#include "platform/VirtualLoop.h"
#include "themes/OverlayTheme.h"
#include "ui/views/Liveness.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"
#include "widgets/RemindersWidgetView.h"
#include "widgets/Sparkline.h"
#include "widgets/SystemStats.h"
#include "widgets/SystemWidgetView.h"
#include "widgets/WidgetData.h"
#include "widgets/WidgetView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <thread>

namespace ovra {
namespace {

// Root of the test data, set by the build's OVRA_TEST_DATA macro. The SystemWidget fixture hangs
// its counter and power paths off it, and as a namespace constant in this source it is ready
// before a fixture is built.
const std::string data = OVRA_TEST_DATA;

// Builds a meetings widget for one look. An empty width or height leaves that side unset on the
// spot, which is how the tests ask for the layout without a box.
WidgetView meetings(const char* look, std::optional<double> w, std::optional<double> h)
{
    WidgetSpot s(WidgetKind::Meetings, std::string(look), 0, 0);
    s.w = w;
    s.h = h;
    return WidgetView(s, OverlayTheme::named("midnight"), WidgetStyle{}, false);
}

TEST(NextUpAndPrep, SizesFromTheBox)
{
    // One spot size and the layout expected from it. Empty w and h stand for a widget that was
    // never resized.
    struct Prep {
        std::optional<double> w, h;
        int chips;
        bool people, join;
        int notes;
        double width;
    };
    // Boxes are the spot less 32 for the glass card.
    for (Prep p : std::vector<Prep>{{{}, {}, 5, true, true, 3, 288}, {332, 232, 9, true, true, 3, 300},
                                    {332, 152, 9, true, false, 0, 300}, {172, 102, 3, false, false, 0, 140},
                                    {1032, 632, 12, true, true, 26, 1000}}) {
        // A 332 × 232 spot leaves a 300 × 200 box. Cutting only the height to 152 keeps nine chips
        // and the people but drops the join button and all note lines, so those two give way
        // first. The failure text prints the height, or 0 where none is set.
        auto l = meetings("prep", p.w, p.h).prepLayout();
        EXPECT_EQ(l.maxChips, p.chips) << p.h.value_or(0);
        EXPECT_EQ(l.showPeople, p.people) << p.h.value_or(0);
        EXPECT_EQ(l.showJoin, p.join) << p.h.value_or(0);
        EXPECT_EQ(l.noteLines, p.notes) << p.h.value_or(0);
        EXPECT_EQ(l.width, p.width);
    }
    // 332 × 192 less the card's 32 is a box of 300 × 160, hence a maxWidth of 300 with enlarged
    // text. Without a box the scale stays 1 and the width is a fixed 280.
    auto next = meetings("next", 332, 192).nextLayout();
    EXPECT_EQ(next.scale, 1.8);
    EXPECT_EQ(next.titleLines, 3);
    EXPECT_EQ(next.maxWidth, 300);
    auto plain = meetings("next", {}, {}).nextLayout();
    EXPECT_EQ(plain.scale, 1);
    EXPECT_EQ(plain.titleLines, 2);
    EXPECT_EQ(plain.maxWidth, 280);
}

TEST(NextUpAndPrep, TimeLineSuffixes)
{
    SystemTime now = VirtualLoop::defaultStart();  // 10:00 in Berlin
    Meeting m;
    // 65 minutes ahead must split into an hour and the rest, "1h 5m", while 25 minutes below has
    // no hour part at all.
    m.start = now + std::chrono::minutes(65);
    m.end = m.start + std::chrono::minutes(30);
    EXPECT_TRUE(WidgetView::timeLine(m, now, false).ends_with(" · in 1h 5m"));
    // Only the start moves from here on. The end stays at 11:35, so the meeting first runs from
    // 10:25 and then, once its start is 9:55, is under way at 10:00.
    m.start = now + std::chrono::minutes(25);
    EXPECT_TRUE(WidgetView::timeLine(m, now, true).ends_with(" · in 25m"));
    m.start = now - std::chrono::minutes(5);
    // A meeting under way has no countdown. The last argument decides whether " · now" follows the
    // bare time range, and it makes no difference to the countdown of a meeting still to come.
    EXPECT_EQ(WidgetView::timeLine(m, now, false), DateFormats::range(m.start, m.end));
    EXPECT_EQ(WidgetView::timeLine(m, now, true), DateFormats::range(m.start, m.end) + " · now");
}

TEST(RemindersWidget, RowLimitDueLinesAndTheFolderShown)
{
    VirtualLoop loop;
    // The loop is installed before the calendars and the source are built, and taken out again at
    // the end of the test because it is a local that dies there.
    MainLoop::setMain(&loop);
    MacCalendars calendars("/nonexistent/calendars", {});
    RemindersSource source(calendars, loop);
    // Each call makes a fresh view on the same source, not live, so only the box differs between
    // the row checks.
    auto view = [&](std::optional<Size> box) {
        return RemindersWidgetView(OverlayTheme::named("midnight"), std::nullopt, false, box, source);
    };
    struct Rows {
        double height;
        int rows;
    };
    // A box too low for even one row still gets one, as the height of 10 shows. An infinite or NaN
    // height can't be divided into rows and falls back to 5, the same count as having no box.
    for (Rows r : std::vector<Rows>{{69, 1}, {110, 2}, {150, 3}, {230, 5}, {400, 9}, {10, 1}, {INFINITY, 5}, {NAN, 5}})
        EXPECT_EQ(view(Size{300, r.height}).rowLimit(), r.rows) << r.height;
    EXPECT_EQ(view(std::nullopt).rowLimit(), 5);

    SystemTime now = VirtualLoop::defaultStart();  // Monday 10:00
    // Midnight of the current day serves two cases below with the same instant: as a whole day it
    // is due until the day ends, as a time it passed ten hours ago.
    SystemTime today = LocalCalendar::startOfDay(now);
    struct Due {
        const char* what;
        SystemTime due;
        bool day, done;
        std::string text;
        bool overdue;
    };
    std::vector<Due> cases{
        {"a day without a time is due all day", today, true, false, "Today", false},
        {"and overdue from the next", LocalCalendar::addDays(today, -1), true, false, "Overdue · Yesterday", true},
        {"midnight with a time is past", today, false, false, "Overdue · 12:00\u202fAM", true},
        {"later today", now + std::chrono::hours(2), false, false, "12:00\u202fPM", false},
        {"ticked yesterday's", now - std::chrono::hours(20), false, true, "Yesterday", false},
        {"tomorrow", now + std::chrono::hours(24), false, false, "Tomorrow", false},
    };
    for (const Due& c : cases) {
        RemindersSource::Item item{"x", "t", c.due, "Work", c.done, c.day};
        auto line = RemindersWidgetView::dueLine(item, now);
        ASSERT_TRUE(line) << c.what;
        EXPECT_EQ(line->text, c.text) << c.what;
        EXPECT_EQ(line->overdue, c.overdue) << c.what;
    }
    // Without a due date there is no line at all, rather than an empty one.
    EXPECT_FALSE(RemindersWidgetView::dueLine(RemindersSource::Item{"x", "t", std::nullopt, "Work"}, now));

    // Neither "calendars" nor "deeper" exists under home, so the search has to climb two levels to
    // reach a folder that does. A folder that exists is its own answer.
    std::string home = (std::filesystem::temp_directory_path() / "ovra-nearest").string();
    std::filesystem::create_directories(home);
    EXPECT_EQ(RemindersWidgetView::nearestFolder(home + "/calendars/deeper"), home);
    EXPECT_EQ(RemindersWidgetView::nearestFolder(home), home);
    std::filesystem::remove_all(home);
    MainLoop::setMain(nullptr);
}

// Gives each test its own virtual loop, statistics and widget data. The loop is declared first
// because the other two take it: members are built in order and destroyed in reverse, so it
// outlives them both.
class SystemWidget : public ::testing::Test {
protected:
    void SetUp() override { MainLoop::setMain(&loop); }
    void TearDown() override { MainLoop::setMain(nullptr); }
    // The views share the fixture's statistics, which lets a test count the watchers that several
    // views add up to. They are not live unless asked.
    SystemWidgetView view(std::vector<std::string> metrics, std::optional<Size> box, bool live = false)
    {
        return SystemWidgetView(OverlayTheme::named("midnight"), std::move(metrics), live, box, stats, widgets);
    }
    VirtualLoop loop;
    // Counters and power readings come from paths under the test data, so the results don't hang
    // on the machine running the tests.
    SystemStats stats{SystemCounters(data + "/proc-none"), loop};
    WidgetData widgets{PowerSources(data + "/power-desktop"), loop};
};

TEST_F(SystemWidget, ColumnsScaleAndRowsShown)
{
    auto three = view({"cpu", "memory", "network"}, Size{500, 120});
    EXPECT_EQ(three.scale(1), 1);
    // Two columns may grow until either side is full: 120 / 88 is about 1.36 and 500 / 456 about
    // 1.10, so the width is the limit. That beats the scale of 1 in a single column, which is why
    // two columns are chosen and k() equals this value.
    EXPECT_NEAR(three.scale(2), std::min(120.0 / 88, 500.0 / 456), 1e-12);
    EXPECT_EQ(three.columns(), 2);
    EXPECT_NEAR(three.k(), 500.0 / 456, 1e-12);
    EXPECT_EQ(three.shown().size(), 3u);
    // With no box there is nothing to fill: one column at scale 1 with every row.
    auto free = view({"cpu", "memory", "network"}, std::nullopt);
    EXPECT_EQ(free.columns(), 1);
    EXPECT_EQ(free.k(), 1);
    EXPECT_EQ(free.rowSpacing(), 10);
    EXPECT_EQ(free.shown().size(), 3u);
    // A box of 228 × 60 has room for one of the four rows, and the rest are left out instead of
    // being squeezed in.
    EXPECT_EQ(view({"cpu", "memory", "network", "battery"}, Size{228, 60}).shown().size(), 1u);
    // The battery row alone does without the system statistics, and so does an empty list. One
    // other name in the list is enough to need them.
    EXPECT_FALSE(view({"battery"}, std::nullopt).sampled());
    EXPECT_TRUE(view({"battery", "weather"}, std::nullopt).sampled()) << "an unknown metric still needs the statistics";
    EXPECT_FALSE(view({}, std::nullopt).sampled());
}

TEST_F(SystemWidget, TextsAndBatteryLooks)
{
    // Samples are fractions of 1, so they are turned into whole percents before comparing, which
    // avoids exact tests on doubles.
    EXPECT_EQ(std::llround(SystemStats::sampleCPU().back() * 100), 11);
    EXPECT_EQ(std::llround(SystemStats::sampleMemory().back() * 100), 64);
    EXPECT_EQ(SystemWidgetView::networkText(SystemStats::sampleDown(), SystemStats::sampleUp()), "↓ 268 KB/s  ↑ 20 KB/s");
    // Two empty histories mean nothing is known yet and give a dash. If only one is empty, its
    // side reads 0 B/s beside the other's figure.
    EXPECT_EQ(SystemWidgetView::networkText({}, {}), "\u2013");
    EXPECT_EQ(SystemWidgetView::networkText({1500}, {}), "↓ 1 KB/s  ↑ 0 B/s");
    struct Look {
        int level;
        bool charging;
        const char* symbol;
        const char* title;
        bool warning;
    };
    // The levels sit next to the borders: 20 warns and 21 doesn't. The symbols agree with the
    // nearest quarter, since 12 is still under 12.5 and 62 under 62.5, while 88 is past 87.5.
    // Charging goes before all of this, so even 5 percent gives no warning.
    for (Look l : std::vector<Look>{{20, false, "battery.25", "Plug in soon", true}, {21, false, "battery.25", "Battery", false},
                                    {12, false, "battery.0", "Plug in soon", true}, {88, false, "battery.100", "Battery", false},
                                    {5, true, "battery.100.bolt", "Charging", false}, {62, false, "battery.50", "Battery", false}}) {
        auto look = SystemWidgetView::batteryLook(l.level, l.charging);
        EXPECT_EQ(look.symbol, l.symbol) << l.level;
        EXPECT_EQ(look.title, l.title) << l.level;
        EXPECT_EQ(look.warning, l.warning) << l.level;
    }
}

TEST_F(SystemWidget, SamplesOnlyWhileALiveRowNeedsThem)
{
    {
        // This host is live but shows only the battery, so it must not become a watcher. The
        // preview that follows has the opposite reason: its row needs samples but it isn't live.
        ViewHost battery([&] { return view({"battery"}, std::nullopt, true).body(); }, {300, 100});
        battery.update();
        loop.runUntilIdle();
        EXPECT_EQ(stats.watchers(), 0);
        ViewHost preview([&] { return view({"cpu"}, std::nullopt, false).body(); }, {300, 100});
        preview.update();
        EXPECT_EQ(stats.watchers(), 0);
        ViewHost cpu([&] { return view({"cpu", "battery"}, std::nullopt, true).body(); }, {300, 100});
        cpu.update();
        loop.runUntilIdle();
        // Three hosts are open by now, and only the last one is both live and in need of samples.
        EXPECT_EQ(stats.watchers(), 1);
        EXPECT_TRUE(stats.sampling());
    }
    // The hosts were destroyed with the block above. The loop runs once more so that work they
    // left on it is done before the watchers are counted.
    loop.runUntilIdle();
    EXPECT_EQ(stats.watchers(), 0) << "gone from the screen, it stops";
    EXPECT_FALSE(stats.sampling());
}

TEST(SparklinePoints, SpacingEndsAndClamping)
{
    // Thirty values have 29 gaps, so 290 pt gives a step of 10. Of the height of 26, 2 pt stay
    // free at top and bottom, leaving 22: a value of 0.5 lies at 24 - 11 = 13.
    Sparkline full{std::vector<double>(30, 0.5), 1, Color::white()};
    auto p = full.points({290, 26});
    ASSERT_EQ(p.size(), 30u);
    EXPECT_DOUBLE_EQ(p.front().x, 0) << "thirty values span the width";
    EXPECT_DOUBLE_EQ(p.back().x, 290);
    EXPECT_DOUBLE_EQ(p.front().y, 26 - 2 - 22 * 0.5);
    // Four values keep the step of 10 and end at the right edge, so the first is at 260. Values
    // are cut to between 0 and the top value: 2 counts as 1 and lands at y 2, while -1 and NaN
    // count as 0 and land at 24.
    Sparkline odd{{0, 2, -1, NAN}, 1, Color::white()};
    auto q = odd.points({290, 26});
    EXPECT_DOUBLE_EQ(q[0].x, 290 - 10 * 3);
    EXPECT_DOUBLE_EQ(q[0].y, 24) << "zero sits 2 pt above the bottom";
    EXPECT_DOUBLE_EQ(q[1].y, 2) << "above the top is cut";
    EXPECT_DOUBLE_EQ(q[2].y, 24);
    EXPECT_DOUBLE_EQ(q[3].y, 24);
    // One value makes no line, and a top value of 0 leaves nothing to scale by. Both give no
    // points.
    EXPECT_TRUE(Sparkline({{1}, 1, Color::white()}).points({100, 20}).empty());
    EXPECT_TRUE(Sparkline({{1, 2}, 0, Color::white()}).points({100, 20}).empty());
}

} // namespace
} // namespace ovra

namespace ovra {
namespace {

TEST(RemindersWidget, WatchesOnlyWhileShownInALiveWindow)
{
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    // mkdtemp writes the folder's name over the six X's, so it needs a buffer it may change, and
    // the result is copied into home.
    std::string pattern = (std::filesystem::temp_directory_path() / "ovra-reminders-view-XXXXXX").string();
    std::string home = ::mkdtemp(pattern.data());
    std::filesystem::create_directories(home + "/calendars/work");
    // The due date is VALUE=DATE, a day without a time, which is what the dueIsDay check further
    // down reads back.
    files::writeAtomically(home + "/calendars/work/a.ics",
                           "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//ovra tests//EN\r\nBEGIN:VTODO\r\nUID:a\r\n"
                           "DTSTAMP:20260101T000000Z\r\nSUMMARY:Send the invoice\r\nDUE;VALUE=DATE:20260105\r\n"
                           "END:VTODO\r\nEND:VCALENDAR\r\n");
    {
        MacCalendars calendars(home + "/calendars", {});
        RemindersSource source(calendars, loop);
        // Shared with the host below, so the test can switch the window live while the view stays
        // on screen. It starts off.
        auto liveness = std::make_shared<OverlayLiveness>(false);
        // The reader is a thread of its own: give what it was asked time to land.
        auto pump = [&] {
            // Twenty rounds give the reader about 200 ms of real time and move the virtual clock
            // on by 100 ms. Both are needed: the reader runs on real time, the loop's timers on
            // virtual time.
            for (int i = 0; i < 20; ++i) {
                loop.runUntilIdle();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                loop.advance(std::chrono::milliseconds(5));
            }
        };
        {
            ViewHost host([&] {
                // The view itself is passed live as true, so the window's liveness is the only
                // thing holding back the fetch.
                return withWindowLiveness(
                    RemindersWidgetView(OverlayTheme::named("midnight"), std::nullopt, true, std::nullopt, source).body(), liveness);
            }, {300, 200});
            host.update();
            pump();
            EXPECT_TRUE(source.items(std::nullopt).empty()) << "a window that isn't live fetches nothing";
            liveness->set(true);
            pump();
            // The host is updated between two pumps: the first delivers the change of liveness and
            // what it set off, the second gives a fetch begun by the update time to arrive.
            host.update();
            pump();
            // Asserted rather than expected, because the next line reads the first item.
            ASSERT_EQ(source.items(std::nullopt).size(), 1u);
            EXPECT_TRUE(source.items(std::nullopt)[0].dueIsDay);
        }
        // Gone from the screen: a change to the folder fetches nothing more.
        pump();
        std::filesystem::remove(home + "/calendars/work/a.ics");
        // The file is gone and a reload is asked for, yet the one old item must remain. Had the
        // source still been watching, it would have read the empty folder and dropped to none.
        source.reload();
        pump();
        EXPECT_EQ(source.items(std::nullopt).size(), 1u);
    }
    std::filesystem::remove_all(home);
    MainLoop::setMain(nullptr);
}

} // namespace
} // namespace ovra
