/*
 * Checks the click probe at two levels: its plain functions for choosing a variant, formatting and
 * judging get tables of inputs, and its sessions then run against a fake screen in virtual time. A
 * menu test saves a widget board, shows the overlay, lets the loop run so the views settle, and
 * only then probes or measures. What a session prints goes to a memory stream and is compared line
 * by line, together with the exit status. The boards, the settings and the main loop are shared by
 * the whole process, so the fixture puts them back after each test.
 */
#include "perf/ClickProbe.h"
#include "perf/MenuProbes.h"
#include "perf/ThemeSwap.h"

#include "calendar/CalendarSource.h"
#include "calendar/Scheduler.h"
#include "calendar/auth/CalendarAuth.h"
#include "calendar/auth/TokenStore.h"
#include "menu/MenuNavigation.h"
#include "music/BluetoothWidgetView.h"
#include "overlay/OverlayHooks.h"
#include "overlay/OverlayProviders.h"
#include "overlay/OverlayWindow.h"
#include "platform/SecretStore.h"
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"
#include "themes/Scene.h"
#include "ui/FakeWindowBackend.h"
#include "ui/views/ViewHost.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>

namespace ovra {
namespace {

using namespace std::chrono_literals;
using ClickProbe::Choice;

// Only the first argument can name a variant. Meeting and menu then take one theme id and drop the
// rest, widgetfit drops everything after it, and themeswap keeps all that follows in the third
// field. No id (nullopt) is kept apart from an id that names no theme.
TEST(ClickProbe, ArgumentTable)
{
    using V = Choice::Variant;
    struct Case {
        std::vector<std::string> arguments;
        Choice choice;
    };
    const std::vector<Case> cases{
        {{}, {V::Meeting, std::nullopt, {}}},
        {{"aurora"}, {V::Meeting, "aurora", {}}},
        {{"aurora", "menu", "widgetfit"}, {V::Meeting, "aurora", {}}},
        {{"menu"}, {V::Menu, std::nullopt, {}}},
        {{"menu", "aurora", "more"}, {V::Menu, "aurora", {}}},
        {{"widgetfit", "menu"}, {V::WidgetFit, std::nullopt, {}}},
        {{"themeswap"}, {V::ThemeSwap, std::nullopt, {}}},
        {{"themeswap", "midnight", "aurora", "x"}, {V::ThemeSwap, std::nullopt, {"midnight", "aurora", "x"}}},
        // Exact and case-sensitive: anything else is a theme id.
        {{"Menu"}, {V::Meeting, "Menu", {}}},
        {{"widgetfit "}, {V::Meeting, "widgetfit ", {}}},
        {{""}, {V::Meeting, "", {}}},
    };
    for (const Case& c : cases) {
        std::string shown;
        // The brackets make a trailing space visible in the failure message, as in "[widgetfit ]".
        for (const auto& a : c.arguments)
            shown += "[" + a + "]";
        EXPECT_EQ(ClickProbe::choose(c.arguments), c.choice) << shown;
    }
}

TEST(ClickProbe, NumbersPointsAndWidgetPoints)
{
    // Whole numbers keep a ".0", fractions show no padding digits, and very large values switch to
    // an exponent.
    EXPECT_EQ(ClickProbe::number(810), "810.0");
    EXPECT_EQ(ClickProbe::number(126.4), "126.4");
    EXPECT_EQ(ClickProbe::number(0.06), "0.06");
    EXPECT_EQ(ClickProbe::number(-0.5), "-0.5");
    EXPECT_EQ(ClickProbe::number(1e21), "1e+21");
    EXPECT_EQ(ClickProbe::text(Point{126.4, 810}), "(126.4, 810.0)");
    EXPECT_EQ(ClickProbe::text(Rect{0, 820, 640, 80.5}), "(0.0, 820.0, 640.0, 80.5)");
    // y up from the content's bottom edge: the anchor's distance down from the top is subtracted.
    Point p = ClickProbe::widgetPoint(0.5, 0.25, {1000, 800}, 40, 22);
    // Across: 0.5 * 1000 + 40 = 540. Down: 0.25 * 800 + 22 = 222 from the top, which is 578 from
    // the bottom.
    EXPECT_EQ(p.x, 540);
    EXPECT_EQ(p.y, 800 - (200 + 22));
}

TEST(ClickProbe, ProbeBoardsAndMeeting)
{
    auto boards = ClickProbe::probeBoards();
    ASSERT_EQ(boards.boards.size(), 2u);
    for (const auto& [name, spots] : boards.boards) {
        ASSERT_EQ(spots.size(), 1u) << name;
        EXPECT_EQ(spots[0], WidgetSpot(WidgetKind::Bluetooth, 0.06, 0.12)) << name;
    }
    EXPECT_FALSE(boards.style);
    EXPECT_FALSE(boards.pages);
    // A fixed time, so the checks do not depend on the clock of the machine.
    SystemTime now = SystemTime() + 1000h;
    Meeting m = ClickProbe::probeMeeting(now);
    EXPECT_EQ(m.start - now, 90s);
    EXPECT_EQ(m.end - m.start, 1800s);
    EXPECT_TRUE(m.provider()) << "the join link is a video meeting's";
    EXPECT_TRUE(m.triggersOverlay && m.isOrganizer && !m.isAllDay && !m.canModify && !m.isRecurring);
}

// A plain hold is OK when the editor was open both at the hold and at the end, nothing is lifted
// or pending, and widget 0 is selected. A drag needs no selection but must have moved the widget
// by more than 0.02 of the page.
TEST(MenuProbes, HoldVerdicts)
{
    using R = MenuProbes::HoldReading;
    struct Case {
        const char* what;
        R reading;
        std::string line;
    };
    // The passing reading; the cases built from it change one field each, so a STUCK can be put
    // down to that field. editingAtHold is not printed, which is why "opened only after the
    // release" reads like an OK line apart from its verdict.
    R held{.editingAtHold = true, .editing = true, .selected = 0};
    R dragged{.editingAtHold = true, .editing = true, .xBefore = 0.06, .xAfter = 0.172, .drag = 160};
    // Takes the reading by value, so a change for one case does not reach the next.
    auto with = [](R r, auto change) {
        change(r);
        return r;
    };
    const std::vector<Case> cases{
        {"a hold that opened the editor on its widget", held, "Widgets page hold: OK (editing true, lifted false, press clear, selected 0)"},
        {"the editor never opened", R{}, "Widgets page hold: STUCK (editing false, lifted false, press clear, selected none)"},
        {"released with the widget still lifted", with(held, [](R& r) { r.lifted = true; }),
         "Widgets page hold: STUCK (editing true, lifted true, press clear, selected 0)"},
        {"the press never ended", with(held, [](R& r) { r.pressPending = true; }),
         "Widgets page hold: STUCK (editing true, lifted false, press pending, selected 0)"},
        {"another widget selected", with(held, [](R& r) { r.selected = 1; }),
         "Widgets page hold: STUCK (editing true, lifted false, press clear, selected 1)"},
        {"opened only after the release", with(held, [](R& r) { r.editingAtHold = false; }),
         "Widgets page hold: STUCK (editing true, lifted false, press clear, selected 0)"},
        {"a drag that moved the widget", dragged, "Widgets page hold: OK (editing true, lifted false, press clear, selected none)"},
        {"a drag of exactly 0.02 of the page", with(dragged, [](R& r) { r.xBefore = 0, r.xAfter = 0.02; }),
         "Widgets page hold: STUCK (editing true, lifted false, press clear, selected none)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MenuProbes::holdLine("Widgets page", c.reading), c.line) << c.what;
    EXPECT_EQ(MenuProbes::dragLine("Widgets page", dragged), "Widgets page hold and drag: moved 0.112 across");
    EXPECT_EQ(MenuProbes::rowLine("Up next", std::nullopt, {146.4, 740}), "Up next row click: LOST at (146.4, 740.0)");
    EXPECT_EQ(MenuProbes::rowLine("Up next", "s1", {146.4, 740}), "Up next row click: reached s1 at (146.4, 740.0)");
}

// Pixels of a w × h picture with the given columns drawn (alpha 255) over every row.
std::vector<std::uint8_t> picture(int w, int h, std::function<bool(int x, int y)> drawn, std::uint8_t alpha = 255)
{
    // Everything starts transparent black and only the fourth byte of a pixel is set, so the
    // fractions below can come from alpha alone.
    std::vector<std::uint8_t> rgba(std::size_t(w * h * 4), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (drawn(x, y))
                rgba[std::size_t((y * w + x) * 4 + 3)] = alpha;
    return rgba;
}

// The bands are a quarter of the width and of the height, and the result is the smaller of the two
// edges' shares. With only columns 35-39 drawn on the right, the edges give 1.0 and 5/10, hence
// 0.5; with only the top rows both give 0.5. One missing widget therefore brings the result to 0
// however well the other is drawn. A side of 3 has a quarter of 0 in whole numbers, so nothing is
// sampled and the result is 0 rather than a division by zero.
TEST(ThemeSwap, DrawnFractionSamplesBothEdges)
{
    const int w = 40, h = 20;  // sampled: rows 0-4 and 15-19; columns 0-9 and 30-39
    struct Case {
        const char* what;
        std::vector<std::uint8_t> pixels;
        int width, height;
        double fraction;
    };
    const std::vector<Case> cases{
        {"both widgets drawn", picture(w, h, [](int x, int) { return x < 10 || x >= 30; }), w, h, 1.0},
        {"the trailing widget gone", picture(w, h, [](int x, int) { return x < 10; }), w, h, 0.0},
        {"the leading widget gone", picture(w, h, [](int x, int) { return x >= 30; }), w, h, 0.0},
        {"half of the trailing band", picture(w, h, [](int x, int) { return x < 10 || x >= 35; }), w, h, 0.5},
        {"only the top rows drawn", picture(w, h, [](int, int y) { return y < 5; }), w, h, 0.5},
        {"the middle is not sampled", picture(w, h, [](int x, int y) { return y >= 5 && y < 15 && x < 40; }), w, h, 0.0},
        {"alpha 12 is not drawn", picture(w, h, [](int, int) { return true; }, 12), w, h, 0.0},
        {"alpha 13 is", picture(w, h, [](int, int) { return true; }, 13), w, h, 1.0},
        {"fewer than four rows: nothing sampled", picture(w, 3, [](int, int) { return true; }), w, 3, 0.0},
        {"fewer than four columns", picture(3, h, [](int, int) { return true; }), 3, h, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(ThemeSwap::drawnFraction(c.pixels, c.width, c.height), c.fraction) << c.what;
    // The limit itself still counts as gone. The comparison uses the unrounded value: 0.05 and
    // 0.051 both print as 0.05 but get different verdicts.
    EXPECT_EQ(ThemeSwap::verdictLine("aurora", 0.05), "after picking aurora on Appearance: widgets drawn 0.05 GONE");
    EXPECT_EQ(ThemeSwap::verdictLine("aurora", 0.051), "after picking aurora on Appearance: widgets drawn 0.05 OK");
    EXPECT_EQ(ThemeSwap::verdictLine("x", -1), "after picking x on Appearance: widgets drawn -1.00 GONE");
}

// A source without accounts.
class NoCalendars : public CalendarSource {
public:
    bool hasAccounts() const override { return false; }
    bool hasMacCalendars() const override { return false; }
    Task<CalendarFetch> fetch(TimeRange, EnableTest) override { co_return CalendarFetch{}; }
};

// The loop the shared widget sources were made on lasts the run: they post to it as they go at exit.
VirtualLoop& lastingLoop()
{
    // Never deleted: a static object could be destroyed at exit before the sources that still post
    // to it.
    static VirtualLoop* loop = new VirtualLoop;
    return *loop;
}

// The probe's overlays on a fake screen over the virtual loop: the real views, pages and editor.
class ProbeOnAFakeScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the services are built, so that whatever they post to the main loop lands on
        // the virtual one.
        MainLoop::setMain(&loop);
        Settings::standard().removePersistentDomain();
        installBluetoothWidget();
        Screen screen;
        screen.id = screen.name = "DUMMY0";
        screen.frame = screen.visibleFrame = {0, 0, 1280, 800};
        screen.primary = true;
        backend.setScreens({screen});
        scheduler = std::make_unique<Scheduler>(source);
        tokens = std::make_unique<TokenStore>(secrets, "/nonexistent");
        auth = std::make_unique<CalendarAuth>(*tokens, secrets, Settings::standard());
        services.backend = &backend;
        services.hooks = &hooks;
        services.providers = &OverlayProviders::stills();
        services.scheduler = scheduler.get();
        services.auth = auth.get();
        // The stream allocates the buffer itself and brings buffer and size up to date only on a
        // flush or close. The fixture keeps the handle too, because it has to close the stream.
        services.out = out = open_memstream(&buffer, &size);
    }
    void TearDown() override
    {
        // Work still queued runs while the objects it may use exist. They then go in reverse order
        // of creation, auth before the token store it was built on.
        loop.runUntilIdle();
        auth.reset();
        tokens.reset();
        scheduler.reset();
        // Closing comes first: the stream may still write to the buffer until then, and afterwards
        // the buffer is the caller's to free.
        std::fclose(out);
        std::free(buffer);
        MyWidgets::shared().save({});
        Settings::standard().removePersistentDomain();
        MainLoop::setMain(nullptr);
    }
    std::vector<std::string> lines()
    {
        // Without the flush, buffer and size could lag behind what was printed. Nothing is
        // consumed, so a later call returns the earlier lines again.
        std::fflush(out);
        std::vector<std::string> all;
        std::istringstream in(std::string(buffer, size));
        for (std::string line; std::getline(in, line);)
            all.push_back(line);
        return all;
    }

    // One loop serves every test of this fixture, so its virtual time does not start afresh and
    // tests should rely on durations only.
    VirtualLoop& loop = lastingLoop();
    FakeWindowBackend backend;
    NoCalendars source;
    MemorySecretStore secrets;
    std::unique_ptr<Scheduler> scheduler;
    std::unique_ptr<TokenStore> tokens;
    std::unique_ptr<CalendarAuth> auth;
    OverlayHooks hooks;
    ClickProbe::Services services;
    std::FILE* out = nullptr;
    char* buffer = nullptr;
    std::size_t size = 0;
};

TEST_F(ProbeOnAFakeScreen, AMissedRowAndAStuckHoldEndTheRunWithOne)
{
    ClickProbe::Session session(services);
    // The boards hold no widget: no row to reach, nothing to hold.
    MyWidgets::shared().save({});
    session.showMenu(OverlayTheme::named("midnight"));
    loop.runFor(3s);
    OverlayWindow* window = session.window();
    ASSERT_TRUE(window);
    // The probe's steps run on the loop, so its lines and status are complete only once loop.run()
    // has returned.
    MenuProbes::probeRows(session, *window, window->host().size());
    EXPECT_EQ(loop.run(), 1);
    EXPECT_EQ(session.exitStatus(), 1);
    auto printed = lines();
    // Two row lines, a window line and a verdict for each of three holds, and one drag line: 2 + 6
    // + 1. The press expected below follows from the spot (0.06, 0.12) with an offset of 40 and
    // 22: 0.06 * 1280 + 40 = 116.8 across, and 800 - (0.12 * 800 + 22) = 682 up.
    ASSERT_EQ(printed.size(), 9u);
    EXPECT_TRUE(printed[0].starts_with("Widgets page row click: LOST at (")) << printed[0];
    EXPECT_TRUE(printed[1].starts_with("Up next row click: LOST at (")) << printed[1];
    // An empty board is held where the probe boards' widget would be.
    EXPECT_TRUE(std::regex_match(printed[2], std::regex("  Up next: window 1280x800, widget at \\(-1\\.000, -1\\.000\\) -, "
                                                        "pressing \\(116\\.8[0-9]*, 682\\.0\\)")))
        << printed[2];
    EXPECT_TRUE(printed[3].starts_with("Up next hold: STUCK (editing false")) << printed[3];
}

TEST_F(ProbeOnAFakeScreen, TheHoldsOpenTheEditorOnTheProbeBoardsAndTheStatusFollowsTheVerdicts)
{
    ClickProbe::Session session(services);
    MyWidgets::shared().save(ClickProbe::probeBoards());
    session.showMenu(OverlayTheme::named("midnight"));
    loop.runFor(3s);
    OverlayWindow* window = session.window();
    ASSERT_TRUE(window);
    MenuProbes::probeRows(session, *window, window->host().size());
    int status = loop.run();
    std::string all;
    bool failed = false;
    // The expected status is worked out from the printed findings, so the test holds whether or
    // not the Bluetooth row can be reached.
    for (const auto& l : lines()) {
        all += l + "\n";
        failed |= l.find(" LOST at ") != std::string::npos || l.find(" hold: STUCK ") != std::string::npos;
    }
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 9) << all;
    EXPECT_NE(all.find("Up next hold: OK (editing true, lifted false, press clear, selected 0)"), std::string::npos) << all;
    EXPECT_NE(all.find("Widgets page hold: OK (editing true, lifted false, press clear, selected 0)"), std::string::npos) << all;
    // The line break in the pattern ties the verdict to the drag: an OK from the earlier plain
    // hold on the same page cannot satisfy it.
    EXPECT_TRUE(std::regex_search(all, std::regex("Widgets page hold and drag: moved 0\\.[0-9]{3} across\nWidgets page hold: OK")))
        << all;
    // A row no device shows (no Bluetooth here) is a finding like a stuck hold: the run says so.
    EXPECT_EQ(status, failed ? 1 : 0) << all;
}

TEST_F(ProbeOnAFakeScreen, AHomeBoardWithoutItsTrailingWidgetIsGone)
{
    ClickProbe::Session session(services);
    MyWidgets::Stored board = ThemeSwap::probeHomeBoard();
    // A reference into board, so the pop_back below changes the very board that is saved again.
    auto& home = board.boards.at("home");
    ASSERT_EQ(home.size(), 2u);
    EXPECT_EQ(home[1].kind, WidgetKind::Bluetooth);
    EXPECT_EQ(home[1].align, "trailing");
    MyWidgets::shared().save(board);
    session.showMenu(OverlayTheme::named("midnight"));
    loop.runFor(3s);
    double both = ThemeSwap::drawn(session);
    EXPECT_GT(both, ThemeSwap::drawnEnough) << "both widgets are drawn";

    home.pop_back();
    MyWidgets::shared().save(board);
    loop.runFor(3s);
    // The smaller edge decides, so the empty trailing band pulls the result down although the
    // leading widget is still drawn.
    double leading = ThemeSwap::drawn(session);
    EXPECT_LE(leading, ThemeSwap::drawnEnough) << "the leading widget alone no longer counts as drawn";
    EXPECT_TRUE(ThemeSwap::verdictLine("aurora", leading).ends_with(" GONE"));
}

TEST_F(ProbeOnAFakeScreen, TheMeetingVariantClicksBrowseOnTheFirstMusicWidgetThatIsNotCompact)
{
    OverlayTheme theme = OverlayTheme::named("dashboard");
    ASSERT_TRUE(theme.scene);
    auto& widgets = theme.scene->widgets;
    std::size_t designed = widgets.size();
    // Put in front of the others, so a probe that took the first music widget without looking at
    // its look would click here.
    widgets.insert(widgets.begin(), WidgetSpot(WidgetKind::Music, std::string("compact"), 0.05, 0.1));
    // The one to be clicked: 0.05 * 1280 + 300 = 364 across and 800 - (0.5 * 800 + 35) = 365 up.
    // The second bar would give another x.
    widgets.push_back(WidgetSpot(WidgetKind::Music, std::string("bar"), 0.05, 0.5));
    widgets.push_back(WidgetSpot(WidgetKind::Music, std::string("bar"), 0.5, 0.5));
    ClickProbe::Session session(services);
    EXPECT_EQ(ClickProbe::probeOverlay(session, {}, "mine", theme), 0);
    auto printed = lines();
    std::size_t grid = 10 * (designed + 3);
    // The theme line, the grid, the click line, and the grid once more after the click.
    ASSERT_EQ(printed.size(), 1 + grid + 1 + grid);
    EXPECT_EQ(printed[0], "theme mine, window 1280x800, root ViewHost");
    EXPECT_EQ(printed[1], "widget music at (0.05, 0.1)");
    // 300 right and 35 down from the anchor of the first widget whose look is not compact, y up.
    EXPECT_EQ(printed[1 + grid], "clicking Browse at (364.0, 365.0)");
    // Every tenth line, starting with the first, is a widget's heading and is skipped.
    for (std::size_t i = 0; i < grid; ++i)
        if (i % 10 != 0)
            EXPECT_TRUE(std::regex_match(printed[1 + i], std::regex("  y\\+[0-9]+:( [A-Za-z.]+){7}"))) << printed[1 + i];
}

TEST_F(ProbeOnAFakeScreen, OnlyACompactMusicWidgetPrintsTheGridOnceWithoutAClick)
{
    OverlayTheme theme = OverlayTheme::named("dashboard");
    ASSERT_TRUE(theme.scene);
    theme.scene->widgets = {WidgetSpot(WidgetKind::Music, std::string("compact"), 0.05, 0.1)};
    ClickProbe::Session session(services);
    EXPECT_EQ(ClickProbe::probeOverlay(session, {}, "mine", theme), 0);
    auto printed = lines();
    // The theme line and one widget's ten lines: neither a click line nor a second grid follows.
    ASSERT_EQ(printed.size(), 11u);
    EXPECT_EQ(printed[1], "widget music at (0.05, 0.1)");
    EXPECT_EQ(printed[10].substr(0, 8), "  y+330:");
}

} // namespace
} // namespace ovra
