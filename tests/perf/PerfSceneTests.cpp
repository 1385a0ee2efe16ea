/*
 * Checks the benchmark scenes without timing them: the sample meeting and pointer sweep, two
 * scenes set up and used by hand, and the catalogue's names, order, lengths and animated flags. A
 * scene is used in a fixed order, set-up first, then its view or window, then the drive calls,
 * since the set-up prepares what the later steps read. The driven scene runs on a virtual main
 * loop and moves a pointer override shared by the whole process, so both are undone after the
 * test. The expected catalogue is worked out from the themes present at that moment rather than
 * from a fixed list.
 */
#include "perf/PerfCatalogue.h"
#include "perf/PerfScene.h"

#include "backgrounds/CursorOverride.h"
#include "overlay/OverlayWindow.h"
#include "platform/VirtualLoop.h"
#include "themes/OverlayTheme.h"
#include "themes/ThemeLibrary.h"
#include "themes/ThemePresets.h"
#include "themes/Scene.h"
#include "themes/ThemeStyle.h"
#include "themes/WidgetSpot.h"
#include "ui/EventMonitor.h"
#include "ui/FakeWindowBackend.h"
#include "ui/Window.h"
#include "ui/views/View.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

using namespace std::chrono_literals;

TEST(PerfScenes, SampleMeetingAndSweep)
{
    // Two very different leads: everything checked here has to stay the same however far ahead the
    // meeting starts.
    for (double ahead : {2.5, 300.0}) {
        Meeting m = PerfSuite::sampleMeeting(ahead);
        EXPECT_EQ(m.end - m.start, 1800s);
        EXPECT_TRUE(m.joinURL && m.joinURL->starts_with("https://meet.google.com/"));
        EXPECT_TRUE(m.triggersOverlay);
        EXPECT_EQ(m.attendeeCount, 6);
    }
    Rect frame{100, 50, 1000, 800};
    // The answer is in the window's own points, so the frame's origin (100, 50) plays no part:
    // 1000 / 2 = 500 and 800 / 2 = 400.
    EXPECT_EQ(PerfSuite::sweepPoint(0, frame), (Point{500, 400})) << "the middle at t = 0";
    // A quarter cycle of the horizontal sine (0.7 a second): 0.4 of the width right of the middle.
    Point p = PerfSuite::sweepPoint(1 / (4 * 0.7), frame);
    // At t = 1 / 2.8, about 0.357 s, the sine is 1, so x = 500 + 0.4 × 1000 = 900. The tolerance
    // covers the rounding in the sine.
    EXPECT_NEAR(p.x, 900, 1e-6);
    // A quarter cycle of the vertical one (1.1 a second) goes up, which is less y in window points.
    Point q = PerfSuite::sweepPoint(1 / (4 * 1.1), frame);
    // The vertical swing is 0.35 of the height, 280 points, so the expected y is 400 - 280 = 120.
    EXPECT_NEAR(q.y, 400 - 0.35 * 800, 1e-6);
    // Only y is flipped, against the height of the second argument: 200 - 30 = 170.
    EXPECT_EQ(PerfSuite::fromYUp({10, 30}, {100, 200}), (Point{10, 170}));
}

TEST(PerfScenes, AnimatedByTheme)
{
    // The baseline has neither an animation nor a moving background, so in each case below the one
    // thing changed decides the answer.
    OverlayTheme still = OverlayTheme::fallback();
    still.animation.reset();
    still.background.kind = ThemeBackground::Solid{};
    EXPECT_FALSE(PerfSuite::animatedByTheme(still));
    OverlayTheme custom = still;
    custom.background.kind = ThemeBackground::Custom{.drift = false};
    EXPECT_FALSE(PerfSuite::animatedByTheme(custom));
    // Same theme as the line above except for the drift flag, which shows that a custom background
    // counts as moving only through it.
    std::get<ThemeBackground::Custom>(custom.background.kind).drift = true;
    EXPECT_TRUE(PerfSuite::animatedByTheme(custom));
    OverlayTheme picture = still;
    picture.background.kind = ThemeBackground::Image{};
    // A picture background counts as animated with its default settings, with no flag to switch
    // on.
    EXPECT_TRUE(PerfSuite::animatedByTheme(picture));
}

// Gives a scene a virtual main loop and a fake screen, so a drive call can be made at any time
// value without waiting.
class PerfSceneDrive : public ::testing::Test {
protected:
    void SetUp() override { MainLoop::setMain(&loop); }
    void TearDown() override
    {
        // The scene's drive leaves a pointer position in this process-wide object. Without the
        // reset, later tests would start with it.
        CursorOverride::shared().set(std::nullopt);
        MainLoop::setMain(nullptr);
    }
    VirtualLoop loop;
    FakeWindowBackend backend;
};

TEST_F(PerfSceneDrive, TheOverlaySceneClicksFirstThenEveryHalfSecondAtTheSweepPoint)
{
    PerfScene scene = PerfSuite::overlayScene(OverlayTheme::named("midnight"));
    EXPECT_EQ(scene.name, "overlay \u00b7 midnight");
    EXPECT_EQ(scene.seconds, 3);
    Screen screen = backend.screens().front();
    // The set-up has to come before the window, which is given the scene's view.
    scene.setUp();
    OverlayWindow window(backend, screen, WindowLevel::ScreenSaver, scene.view);
    std::vector<std::pair<double, Point>> downs;
    double now = 0;
    // Records the time and place of each press. The handler reads now by reference, so it sees the
    // time of the drive call that caused the press. The subscription is kept in a local so that it
    // lasts for the whole test.
    Subscription monitor = EventMonitor::add(EventMonitor::PointerDown, [&](const WindowEvent& e, Window&) {
        downs.push_back({now, e.position});
        return true;  // the overlay's own answer is not under test
    });
    // Presses are due at 0.0, 0.51 and 1.02. The call at exactly 0.5 must not press, as the half
    // second has to be exceeded, and 0.9 comes only 0.39 after the second press. The assignment in
    // the argument is done before the drive runs, so the monitor never sees a stale time.
    for (double t : {0.0, 0.2, 0.5, 0.51, 0.9, 1.02, 1.03})
        scene.drive(now = t, window);
    ASSERT_EQ(downs.size(), 3u);
    EXPECT_EQ(downs[0].first, 0.0);
    EXPECT_EQ(downs[1].first, 0.51);
    EXPECT_EQ(downs[2].first, 1.02);
    // A press lands where the sweep is at that same moment, in window points.
    EXPECT_EQ(downs[2].second, PerfSuite::sweepPoint(1.02, window.frame()));
    auto pointer = CursorOverride::shared().value();
    ASSERT_TRUE(pointer);
    // The last call, at 1.03, made no press, yet the pointer has to be at its sweep point: the
    // pointer moves on calls that don't click too. The override holds screen points, hence the
    // frame's origin is added.
    Point last = PerfSuite::sweepPoint(1.03, window.frame());
    EXPECT_EQ(*pointer, (Point{window.frame().x + last.x, window.frame().y + last.y})) << "in screen points";

    // The second play starts at 0.1, earlier than the last press at 1.02. The fourth press shows
    // that the set-up forgets the previous play's click time.
    scene.setUp();
    scene.drive(now = 0.1, window);
    EXPECT_EQ(downs.size(), 4u) << "a repeated play clicks on its first call again";
}

TEST(PerfScenes, LastSecondsStartTheMeetingFromEachPlaysSetUp)
{
    PerfScene scene = PerfSuite::lastMinuteScene(OverlayTheme::named("midnight"));
    EXPECT_EQ(scene.name, "last seconds \u00b7 midnight");
    EXPECT_EQ(scene.seconds, 4.5);
    EXPECT_TRUE(scene.animated);
    // Built from the set-up's meeting; the view reads it when it is built.
    scene.setUp();
    // Calling the view function is the check itself: it builds the view from what the set-up
    // prepared, and nothing is shown or driven.
    EXPECT_NO_THROW(scene.view());
}

// The catalogue as its rules read: theme groups, the all-widgets overlay, sixteen menu scenes for
// each menu theme, the swipe-ins over aurora (four in quick mode) and the two extra pairs.
std::vector<std::pair<std::string, double>> expectedScenes(bool quick)
{
    // Filtering the full list keeps the order of OverlayTheme::all(), so the order in which the
    // quick ids are listed doesn't matter.
    const auto& ids = PerfSuite::quickThemes();
    std::vector<OverlayTheme> themes = OverlayTheme::all();
    if (quick)
        std::erase_if(themes, [&](const auto& t) { return std::find(ids.begin(), ids.end(), t.id) == ids.end(); });
    std::vector<std::pair<std::string, double>> out;
    for (const auto& t : themes)
        out.emplace_back("overlay \u00b7 " + t.id, 3);
    // A theme that isn't reactive has no last-seconds scene, so the length of the list depends on
    // the themes' own flags.
    for (const auto& t : themes)
        if (t.reactive)
            out.emplace_back("last seconds \u00b7 " + t.id, 4.5);
    out.emplace_back("overlay \u00b7 all-widgets", 3);
    // Fifteen rows; the glass variant of the popups, added after them for each theme, makes the
    // sixteenth. The row order is part of what is compared.
    const std::pair<const char*, double> menu[] = {
        {"menu home", 2.5}, {"day strip fling", 4}, {"day strip fling back", 4}, {"month grid", 2},
        {"appearance", 4}, {"open appearance", 4.6}, {"open appearance cold", 4.6}, {"swipe calendar", 4.6},
        {"appearance to calendar", 3.6}, {"swipe widgets", 4.6}, {"swipe settings", 4.6},
        {"swipe customize", 4.6}, {"pick themes", 4.2}, {"menu customize", 4}, {"menu popups", 4},
    };
    // The themes are the outer loop, so all of one theme's menu scenes come before the next
    // theme's.
    for (const char* id : {"midnight", "aurora", "molten"}) {
        for (const auto& [label, seconds] : menu)
            out.emplace_back(std::string(label) + " \u00b7 " + id, seconds);
        out.emplace_back(std::string("menu popups \u00b7 ") + id + " glass", 4);
    }
    out.emplace_back("menu edit widgets", 4.8);
    out.emplace_back("menu board", 6.6);
    out.emplace_back("onboarding steps \u00b7 aurora", 5.2);
    out.emplace_back("onboarding themes \u00b7 aurora", 4.2);
    const char* swipes[] = {"slide", "curtain", "iris", "zoom", "focus", "hinge", "blinds", "drop"};
    for (const char* preset : swipes)
        if (!quick || std::string_view(preset) == "slide" || std::string_view(preset) == "iris"
            || std::string_view(preset) == "focus" || std::string_view(preset) == "blinds")
            out.emplace_back(std::string("swipe ") + preset + " \u00b7 aurora", 3);
    out.emplace_back("swipe blinds \u00b7 synthwave", 3);
    out.emplace_back("swipe focus \u00b7 zen", 3);
    return out;
}

TEST(PerfCatalogue, NamesOrderAndLengthsInBothModes)
{
    std::vector<OverlayTheme> themes = OverlayTheme::all();
    const auto& ids = PerfSuite::quickThemes();
    // An id that matched no theme would drop out of the filter in expectedScenes unnoticed.
    // Counting the matches catches that.
    EXPECT_EQ(std::count_if(themes.begin(), themes.end(),
                            [&](const auto& t) { return std::find(ids.begin(), ids.end(), t.id) != ids.end(); }),
              7) << "every quick theme exists";
    for (bool quick : {true, false}) {
        auto scenes = PerfSuite::allScenes(quick);
        std::vector<std::pair<std::string, double>> got;
        for (const auto& s : scenes)
            got.emplace_back(s.name, s.seconds);
        // Comparing whole vectors checks names, lengths, order and the absence of extra scenes at
        // once.
        EXPECT_EQ(got, expectedScenes(quick)) << (quick ? "quick" : "full");
        for (const auto& s : scenes)
            EXPECT_TRUE(s.view) << s.name;
        if (quick) {
            // Quick mode has 7 overlays, 1 all-widgets scene, 3 × 16 = 48 menu scenes, 4 single
            // ones, 4 swipes and 2 extra pairs: 66. Each reactive quick theme adds one more, so
            // the total lies between 66 and 66 + 7 = 73.
            EXPECT_GE(scenes.size(), 66u);
            EXPECT_LE(scenes.size(), 73u);
        }
    }
}

TEST(PerfCatalogue, AUsersOwnThemePlaysInTheFullRunOnly)
{
    ASSERT_FALSE(ThemePresets::designed().empty());
    // The new theme goes into the shared library, so it has to be removed at the end. Only EXPECT
    // checks follow, and these don't leave the test early, so a failed one still reaches the
    // removal.
    std::string id = ThemeLibrary::add("Mine", ThemePresets::designed().front().style);
    bool reactive = OverlayTheme::named(id).reactive;
    auto has = [](const std::vector<PerfScene>& scenes, const std::string& name) {
        return std::any_of(scenes.begin(), scenes.end(), [&](const PerfScene& s) { return s.name == name; });
    };
    auto full = PerfSuite::allScenes(false);
    auto quick = PerfSuite::allScenes(true);
    EXPECT_TRUE(has(full, "overlay \u00b7 " + id));
    // The style is a built-in design, whose reactive flag may be either value, so the expectation
    // follows the flag.
    EXPECT_EQ(has(full, "last seconds \u00b7 " + id), reactive);
    EXPECT_FALSE(has(quick, "overlay \u00b7 " + id));
    EXPECT_FALSE(has(quick, "last seconds \u00b7 " + id));
    ThemeLibrary::remove(id, false);
}

TEST(PerfCatalogue, MenuScenesAnimateByTheirRows)
{
    auto scenes = PerfSuite::allScenes(true);
    for (const char* id : {"midnight", "aurora", "molten"}) {
        bool moving = PerfSuite::animatedByTheme(OverlayTheme::named(id));
        // Looks a scene up by its full name. A missing scene is reported and then read as not
        // animated, so the end iterator is never dereferenced.
        auto animated = [&](const std::string& label) {
            std::string name = label + " \u00b7 " + id;
            auto s = std::find_if(scenes.begin(), scenes.end(), [&](const PerfScene& s) { return s.name == name; });
            EXPECT_NE(s, scenes.end()) << name;
            return s != scenes.end() && s->animated;
        };
        // These rows have no movement that counts on its own, so their flag is exactly that of the
        // theme behind them.
        for (const char* label : {"menu home", "month grid", "open appearance", "open appearance cold",
                                  "swipe calendar", "appearance to calendar", "swipe widgets"})
            EXPECT_EQ(animated(label), moving) << label << " \u00b7 " << id;
        // These rows are marked animated whatever the theme, even where animatedByTheme says no.
        for (const char* label : {"day strip fling", "day strip fling back", "appearance", "swipe settings",
                                  "swipe customize", "pick themes", "menu customize", "menu popups"})
            EXPECT_TRUE(animated(label)) << label << " \u00b7 " << id;
    }
}

TEST(PerfCatalogue, AllWidgetsDashboard)
{
    ThemeStyle style = PerfSuite::allWidgetsStyle();
    ASSERT_TRUE(style.scene);
    const auto& spots = style.scene->widgets;
    ASSERT_EQ(spots.size(), 10u);
    // Two rows of five share these columns, 0.19 apart. Spot 7, for example, is in column 7 % 5 =
    // 2 at x = 0.43, in the bottom row.
    const double xs[] = {0.05, 0.24, 0.43, 0.62, 0.81};
    for (int i = 0; i < 10; ++i) {
        // The x values are compared with a tiny tolerance for rounding, while y and the alignment
        // must match exactly.
        EXPECT_NEAR(spots[std::size_t(i)].x, xs[i % 5], 1e-12) << i;
        EXPECT_EQ(spots[std::size_t(i)].y, i < 5 ? 0.04 : 0.96) << i;
        EXPECT_EQ(spots[std::size_t(i)].align, i < 5 ? "leading" : "trailing") << i;
    }
    EXPECT_EQ(spots[0].look(), "world");
    EXPECT_EQ(spots[7].options->metrics, (std::vector<std::string>{"battery", "cpu", "memory", "network"}));
    EXPECT_EQ(spots[4].options->source, "quotes");
    ASSERT_TRUE(style.scene->widgetStyle);
    EXPECT_EQ(style.scene->widgetStyle->card, WidgetCard::Glass);
}

} // namespace
} // namespace ovra
