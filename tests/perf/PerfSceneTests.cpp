#include "perf/PerfCatalogue.h"
#include "perf/PerfScene.h"

#include "backgrounds/CursorOverride.h"
#include "overlay/OverlayWindow.h"
#include "platform/VirtualLoop.h"
#include "themes/OverlayTheme.h"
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
    for (double ahead : {2.5, 300.0}) {
        Meeting m = PerfSuite::sampleMeeting(ahead);
        EXPECT_EQ(m.end - m.start, 1800s);
        EXPECT_TRUE(m.joinURL && m.joinURL->starts_with("https://meet.google.com/"));
        EXPECT_TRUE(m.triggersOverlay);
        EXPECT_EQ(m.attendeeCount, 6);
    }
    Rect frame{100, 50, 1000, 800};
    EXPECT_EQ(PerfSuite::sweepPoint(0, frame), (Point{500, 400})) << "the middle at t = 0";
    // A quarter cycle of the horizontal sine (0.7 a second): 0.4 of the width right of the middle.
    Point p = PerfSuite::sweepPoint(1 / (4 * 0.7), frame);
    EXPECT_NEAR(p.x, 900, 1e-6);
    // A quarter cycle of the vertical one (1.1 a second) goes up, which is less y in window points.
    Point q = PerfSuite::sweepPoint(1 / (4 * 1.1), frame);
    EXPECT_NEAR(q.y, 400 - 0.35 * 800, 1e-6);
    EXPECT_EQ(PerfSuite::fromYUp({10, 30}, {100, 200}), (Point{10, 170}));
}

TEST(PerfScenes, AnimatedByTheme)
{
    OverlayTheme still = OverlayTheme::fallback();
    still.animation.reset();
    still.background.kind = ThemeBackground::Solid{};
    EXPECT_FALSE(PerfSuite::animatedByTheme(still));
    OverlayTheme custom = still;
    custom.background.kind = ThemeBackground::Custom{.drift = false};
    EXPECT_FALSE(PerfSuite::animatedByTheme(custom));
    std::get<ThemeBackground::Custom>(custom.background.kind).drift = true;
    EXPECT_TRUE(PerfSuite::animatedByTheme(custom));
    OverlayTheme picture = still;
    picture.background.kind = ThemeBackground::Image{};
    EXPECT_TRUE(PerfSuite::animatedByTheme(picture));
}

class PerfSceneDrive : public ::testing::Test {
protected:
    void SetUp() override { MainLoop::setMain(&loop); }
    void TearDown() override
    {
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
    scene.setUp();
    OverlayWindow window(backend, screen, WindowLevel::ScreenSaver, scene.view);
    std::vector<std::pair<double, Point>> downs;
    double now = 0;
    Subscription monitor = EventMonitor::add(EventMonitor::PointerDown, [&](const WindowEvent& e, Window&) {
        downs.push_back({now, e.position});
        return true;  // the overlay's own answer is not under test
    });
    for (double t : {0.0, 0.2, 0.5, 0.51, 0.9, 1.02, 1.03})
        scene.drive(now = t, window);
    ASSERT_EQ(downs.size(), 3u);
    EXPECT_EQ(downs[0].first, 0.0);
    EXPECT_EQ(downs[1].first, 0.51);
    EXPECT_EQ(downs[2].first, 1.02);
    EXPECT_EQ(downs[2].second, PerfSuite::sweepPoint(1.02, window.frame()));
    auto pointer = CursorOverride::shared().value();
    ASSERT_TRUE(pointer);
    Point last = PerfSuite::sweepPoint(1.03, window.frame());
    EXPECT_EQ(*pointer, (Point{window.frame().x + last.x, window.frame().y + last.y})) << "in screen points";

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
    EXPECT_NO_THROW(scene.view());
}

TEST(PerfCatalogue, ThemeGroupsInPlayOrder)
{
    auto names = [](const std::vector<PerfScene>& scenes) {
        std::vector<std::string> out;
        for (const auto& s : scenes)
            out.push_back(s.name);
        return out;
    };
    auto quick = PerfSuite::allScenes(true);
    auto all = PerfSuite::allScenes(false);
    std::vector<std::string> expected;
    std::vector<OverlayTheme> themes = OverlayTheme::all();
    std::erase_if(themes, [](const auto& t) {
        const auto& ids = PerfSuite::quickThemes();
        return std::find(ids.begin(), ids.end(), t.id) == ids.end();
    });
    EXPECT_EQ(themes.size(), 7u) << "every quick theme exists";
    for (const auto& t : themes)
        expected.push_back("overlay \u00b7 " + t.id);
    for (const auto& t : themes)
        if (t.reactive)
            expected.push_back("last seconds \u00b7 " + t.id);
    expected.push_back("overlay \u00b7 all-widgets");
    EXPECT_EQ(names(quick), expected) << "all overlays before all last seconds, then the widgets";
    EXPECT_GT(all.size(), quick.size());
    EXPECT_EQ(all.back().name, "overlay \u00b7 all-widgets");
}

TEST(PerfCatalogue, AllWidgetsDashboard)
{
    ThemeStyle style = PerfSuite::allWidgetsStyle();
    ASSERT_TRUE(style.scene);
    const auto& spots = style.scene->widgets;
    ASSERT_EQ(spots.size(), 10u);
    const double xs[] = {0.05, 0.24, 0.43, 0.62, 0.81};
    for (int i = 0; i < 10; ++i) {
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
