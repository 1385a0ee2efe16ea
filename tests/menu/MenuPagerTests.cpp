/*
 * Checks the pager that moves the menu's pages: which way a released swipe goes, where the pages
 * stand at a given axis value, and when the end of a glide is reported. An axis runs from 0 to 1.
 * Set places it at once, go glides to a target, and grab, drag and release follow the fingers.
 * Page layers show a glide with spring animations, while the calendar axis is stepped by a frame
 * source when one is attached. Reports come through the main loop, so the tests run it before they
 * look at them.
 */
#include "menu/MenuPager.h"
#include "platform/VirtualLoop.h"
#include "ui/FrameClock.h"
#include "ui/Layer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace ovra {
namespace {

using namespace std::chrono_literals;
using Axis = MenuPager::Axis;
using Role = MenuPager::Role;

// Owns the pager under test, the layers attached to it and the record of its reports. The loop is
// set as the main loop before the pager is made and withdrawn only after the pager is gone.
class PagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MainLoop::setMain(&loop);
        pager = std::make_unique<MenuPager>();
        pager->onSettled = [this](Axis axis, double value) { settles.push_back({axis, value}); };
        pager->onGrab = [this](Axis axis) { grabs.push_back(axis); };
    }
    void TearDown() override
    {
        // The pager goes first, while its layers and the main loop still exist.
        pager.reset();
        layers.clear();
        MainLoop::setMain(nullptr);
    }
    // The default size makes positions easy to read: a page moved by a full axis is shifted by
    // 1440 across or 900 down. The layer is kept in layers so that finish can retire its
    // animations.
    LayerRef page(Role role, Size size = {1440, 900})
    {
        auto l = Layer::make();
        l->setFrame({0, 0, size.width, size.height});
        pager->attach(l, role);
        layers.push_back(l);
        return l;
    }
    // Lets every running animation end and delivers what the main loop holds.
    void finish()
    {
        // The order matters: time has to pass the end of the springs before the animations are
        // retired, and only then does the loop have completions to deliver.
        loop.advance(2s);
        for (auto& l : layers)
            l->retireAnimations(mediaTime());
        loop.runUntilIdle();
    }
    // The translation sits in the last row of the matrix, x in column 0 and y in column 1.
    static double tx(const LayerRef& l) { return l->sublayerTransform().m[3][0]; }
    static double ty(const LayerRef& l) { return l->sublayerTransform().m[3][1]; }

    VirtualLoop loop;
    std::unique_ptr<MenuPager> pager;
    std::vector<LayerRef> layers;
    std::vector<std::pair<Axis, double>> settles;
    std::vector<Axis> grabs;
};

// The expected values fit 0.25 * (1 - 1 / (1 + 0.55 d)), where d is the distance past the nearer
// end. For p = -1, d is 1 and the result about -0.0887; for d = 100 it is 0.2455. The excess comes
// close to 0.25 but never reaches it, and values from 0 to 1 pass unchanged.
TEST(MenuPagerMath, RubberBandSoftensPastTheEndsOnly)
{
    struct Case {
        double p, shown;
    } cases[] = {{-1, -0.25 * (1 - 1 / 1.55)}, {2, 1 + 0.25 * (1 - 1 / 1.55)}, {0.3, 0.3}, {0, 0}, {1, 1},
                 {-100, -0.2455}, {101, 1.2455}};
    for (auto c : cases)
        EXPECT_NEAR(MenuPager::rubberBand(c.p), c.shown, 5e-4) << c.p;
    EXPECT_GT(MenuPager::rubberBand(-1e9), -0.25);
    EXPECT_NEAR(MenuPager::smoothStep(0.5), 0.5, 1e-12);
    EXPECT_EQ(MenuPager::smoothStep(-3), 0);
    EXPECT_EQ(MenuPager::smoothStep(7), 1);
}

// A speed above 1.2 in either direction decides alone; otherwise the position must be past one
// half. From 0, a drag of 0.1 at 1.3 still opens, while 0.5 with no speed goes back. A cancel
// ignores both and returns to where the axis rested.
TEST_F(PagerTest, ReleasePicksTheTargetFromSpeedOrPosition)
{
    struct Case {
        double rest, drag, velocity;
        bool cancelled;
        double target;
    } cases[] = {
        {0, 0.6, 1.2, false, 1},   // exactly 1.2 uses the position
        {0, 0.5, 0, false, 0},     // exactly half way goes back
        {0, 0.1, 1.3, false, 1},   // a flick wins over the position
        {1, -0.1, -1.3, false, 0}, // from open, flicked closed
        {0, 0.9, 5, true, 0},      // a cancel returns to the rest, whatever the speed
        {1, -0.9, -5, true, 1},
    };
    for (auto c : cases) {
        // Also ends the glide the previous case's release started, so each case begins at rest.
        pager->set(Axis::Widgets, c.rest);
        pager->grab(Axis::Widgets);
        pager->drag(c.drag);
        // No frame source is attached, so the drag shows in the value at once.
        EXPECT_NEAR(pager->value(Axis::Widgets), c.rest + c.drag, 1e-9);
        pager->release(c.velocity, c.cancelled);
        EXPECT_EQ(pager->target(Axis::Widgets), c.target) << c.rest << " " << c.drag << " " << c.velocity;
        EXPECT_FALSE(pager->isGrabbed());
    }
}

TEST_F(PagerTest, GlidesReportTheirEndOnceUnlessAnotherMotionTookOver)
{
    auto home = page(Role::Home);
    page(Role::Widgets);

    pager->go(Axis::Widgets, 1);
    EXPECT_TRUE(pager->isGliding(Axis::Widgets));
    EXPECT_NEAR(tx(home), 1440, 1e-9); // the model is final at once; the spring shows the way
    // Runs the loop without moving time, so the spring can't have ended yet.
    loop.runUntilIdle();
    EXPECT_TRUE(settles.empty()) << "the completion comes only when the spring ends";
    finish();
    ASSERT_EQ(settles.size(), 1u);
    EXPECT_EQ(settles[0], std::make_pair(Axis::Widgets, 1.0));

    // Interrupted by a set, a go and a grab: the interrupted glides never report.
    settles.clear();
    pager->go(Axis::Widgets, 0);
    pager->set(Axis::Widgets, 0.3);
    finish();
    pager->go(Axis::Widgets, 1);
    // The second go takes over from the first, so one report comes, for 0, and none for 1.
    pager->go(Axis::Widgets, 0);
    finish();
    EXPECT_EQ(settles, (std::vector<std::pair<Axis, double>>{{Axis::Widgets, 0.0}}));
    settles.clear();
    pager->go(Axis::Widgets, 1);
    pager->grab(Axis::Widgets);
    finish();
    EXPECT_TRUE(settles.empty());
    // A cancel returns to the target of the glide that was caught, not to the place where it was
    // caught: the axis had barely left 0, yet it settles at 1.
    pager->release(0, true);
    finish();
    EXPECT_EQ(settles, (std::vector<std::pair<Axis, double>>{{Axis::Widgets, 1.0}}));

    // Going where it already rests starts and reports nothing; set never reports.
    settles.clear();
    pager->go(Axis::Widgets, 1);
    pager->set(Axis::Appearance, 1);
    finish();
    EXPECT_TRUE(settles.empty());
    EXPECT_FALSE(pager->isGliding(Axis::Widgets));
}

TEST_F(PagerTest, AGrabStopsAGlideWhereItStandsOnScreen)
{
    auto home = page(Role::Home);
    page(Role::Widgets);
    pager->go(Axis::Widgets, 1);
    loop.advance(100ms);
    // Home shifts by 1440 times the axis value, so dividing the shift on screen by 1440 gives the
    // value being shown. The two bounds make sure the spring is really under way when it is
    // caught.
    double shown = home->presentation(mediaTime()).sublayerTransform.m[3][0] / 1440;
    EXPECT_GT(shown, 0.05);
    EXPECT_LT(shown, 0.95);
    pager->grab(Axis::Widgets);
    // Without taking over the value on screen the page would jump to the model's value, which is
    // already 1.
    EXPECT_NEAR(pager->value(Axis::Widgets), shown, 1e-9);
    EXPECT_FALSE(home->animation("page.sublayerTransform.translation.x"));
    loop.runUntilIdle();
    EXPECT_EQ(grabs, std::vector<Axis>{Axis::Widgets});
}

TEST_F(PagerTest, LayoutPassPlacesEveryPageAndTheMarker)
{
    auto home = page(Role::Home), widgets = page(Role::Widgets), appearance = page(Role::Appearance),
         settings = page(Role::Settings), panel = page(Role::CustomizePanel), marker = page(Role::Marker, {122, 82});
    // At 0.25 home has moved 1440 * 0.25 = 360 to the right and widgets stands at 1440 * (0.25 -
    // 1) = -1080, so the two pages stay edge to edge.
    pager->set(Axis::Widgets, 0.25);
    pager->set(Axis::Calendar, 0.5);
    EXPECT_NEAR(tx(home), 360, 1e-9);
    EXPECT_NEAR(tx(widgets), -1080, 1e-9);
    EXPECT_NEAR(ty(appearance), -900, 1e-9);
    EXPECT_NEAR(tx(settings), -340, 1e-9);
    EXPECT_NEAR(tx(panel), 360, 1e-9);
    // The two axes pull the marker opposite ways: 40 * (0.5 - 0.25) = 10.
    EXPECT_NEAR(tx(marker), 40 * (0.5 - 0.25), 1e-9);
    pager->set(Axis::Appearance, 1);
    pager->set(Axis::Settings, 1);
    EXPECT_NEAR(ty(home), 900, 1e-9);
    // Opening settings shifts the appearance page by 170, half of the 340 that settings itself
    // travels, and dims it.
    EXPECT_NEAR(tx(appearance), 170, 1e-9);
    EXPECT_NEAR(appearance->opacity(), 0.55, 1e-9);
    EXPECT_NEAR(tx(settings), 0, 1e-9);
    // Widgets and calendar still stand at 0.25 and 0.5, but with appearance open they no longer
    // place the marker.
    EXPECT_NEAR(tx(marker), -40, 1e-9);
    EXPECT_NEAR(ty(marker), -40, 1e-9);
}

// The front roles change as soon as go sets a target; neither time nor the loop moves here. Every
// role is checked, so one that is in front without being listed fails as well.
TEST_F(PagerTest, FrontAndShowingFollowTheTargets)
{
    struct Case {
        std::vector<std::pair<Axis, double>> targets;
        std::vector<Role> front;
    } cases[] = {
        {{}, {Role::Home, Role::Gear, Role::Agenda, Role::Customize}},
        {{{Axis::Widgets, 1}}, {Role::Widgets, Role::Agenda}},
        {{{Axis::Calendar, 1}}, {Role::Home, Role::Gear, Role::Card}},
        {{{Axis::Appearance, 1}}, {Role::Appearance, Role::Agenda}},
        {{{Axis::Appearance, 1}, {Axis::Settings, 1}}, {Role::Appearance, Role::Settings, Role::Catcher, Role::Agenda}},
        {{{Axis::Appearance, 1}, {Axis::Customize, 1}}, {Role::Appearance, Role::CustomizePanel, Role::Agenda}},
    };
    for (auto& c : cases) {
        // Puts all axes back to 0, since the pager is shared by the cases.
        for (Axis a : MenuPager::allAxes())
            pager->set(a, 0);
        for (auto [axis, v] : c.targets)
            pager->go(axis, v);
        for (int r = 0; r < MenuPager::roleCount; ++r) {
            Role role = Role(r);
            bool expected = std::find(c.front.begin(), c.front.end(), role) != c.front.end();
            EXPECT_EQ(pager->isFront(role), expected) << "role " << r << " case " << (&c - cases);
        }
    }
    for (Axis a : MenuPager::allAxes())
        pager->set(a, 0);
    pager->go(Axis::Calendar, 1);
    EXPECT_TRUE(pager->isShowing(Role::Clock)) << "the home level shows whatever the calendar axis";
    EXPECT_FALSE(pager->homeShowing());
    // The calendar's target is still 1, but its card belongs to the home level and goes with it
    // when widgets opens.
    pager->go(Axis::Widgets, 1);
    EXPECT_FALSE(pager->isShowing(Role::Card));
}

// For gaps of 8, 10 and 30 ms the result is 10 ms; a mean would give 16, so one late event would
// distort it. Too few samples give 1/60 s, and the result is held between 4 and 25 ms.
TEST_F(PagerTest, EventIntervalIsTheMedianSpacingHeldWithinBounds)
{
    struct Case {
        std::vector<double> gaps;
        double interval;
    } cases[] = {
        {{}, 1.0 / 60},
        {{0.008}, 1.0 / 60},                  // fewer than 3 samples
        {{0.008, 0.010, 0.030}, 0.010},       // median of 0.008 0.010 → index 1
        {{0.001, 0.001, 0.001}, 0.004},       // very fast streams held at 4 ms
        {{0.06, 0.06, 0.06}, 0.025},          // slow ones at 25 ms
    };
    for (auto& c : cases) {
        // Every case grabs anew, so samples from the case before must not count.
        pager->set(Axis::Widgets, 0);
        pager->grab(Axis::Widgets);
        for (double g : c.gaps) {
            loop.advance(std::chrono::duration_cast<Duration>(Seconds(g)));
            pager->drag(0.01);
        }
        EXPECT_NEAR(pager->eventInterval(), c.interval, 1e-6);
        pager->release(0, true);
    }
}

TEST_F(PagerTest, FramesTrailTheFingersAndRunTheCalendarSpring)
{
    FrameClock clock(FrameClock::Mode::Manual);
    page(Role::Home);
    pager->attachFrameSource(&clock);
    EXPECT_FALSE(pager->linkRunning());

    pager->grab(Axis::Widgets);
    EXPECT_TRUE(pager->linkRunning());
    double t0 = mediaTime();
    // Each drag gives the whole offset since the grab, not a further step: the samples read 0.1 to
    // 0.6 at 10 ms spacing.
    for (int i = 1; i <= 6; ++i) {
        loop.advance(10ms);
        pager->drag(0.1 * i);
    }
    EXPECT_EQ(pager->value(Axis::Widgets), 0) << "with a link, drags wait for the frame";
    double now = mediaTime();
    // The frame falls on the time of the sixth sample, 0.6, and shows the value one interval
    // earlier, which is the fifth sample, 0.5.
    clock.pump(now, true);
    // One interval (10 ms) behind the newest sample.
    EXPECT_NEAR(pager->value(Axis::Widgets), 0.5, 1e-6);
    (void)t0;
    pager->release(0, false);
    // Once the fingers are off, the widgets axis needs no more frames; its glide is left to the
    // layers' springs.
    EXPECT_FALSE(pager->linkRunning());

    pager->go(Axis::Calendar, 1);
    EXPECT_TRUE(pager->linkRunning());
    double previous = 0;
    int frames = 0;
    // The limit of 200 frames keeps a spring that never ends from hanging the test.
    while (pager->linkRunning() && frames < 200) {
        loop.advance(16ms);
        clock.pump(mediaTime(), true);
        double v = pager->value(Axis::Calendar);
        EXPECT_GE(v, previous - 1e-9) << "a critically damped spring never turns back";
        previous = v;
        ++frames;
    }
    loop.runUntilIdle();
    EXPECT_EQ(pager->value(Axis::Calendar), 1);
    // At 16 ms a frame, the spring must take between about 0.3 s and 1.4 s.
    EXPECT_GT(frames, 20);
    EXPECT_LT(frames, 90);
    // Counts only the calendar's reports, because the widgets axis released above may have settled
    // and reported too.
    EXPECT_EQ(std::count(settles.begin(), settles.end(), std::make_pair(Axis::Calendar, 1.0)), 1);
}

// The calendar axis is moved by frames, so with no frame source there is nothing to step it and it
// goes straight to its target. The report still waits for the main loop.
TEST_F(PagerTest, ACalendarGlideWithoutALinkJumpsAndReportsAtOnce)
{
    pager->go(Axis::Calendar, 1);
    EXPECT_EQ(pager->value(Axis::Calendar), 1);
    loop.runUntilIdle();
    EXPECT_EQ(settles, (std::vector<std::pair<Axis, double>>{{Axis::Calendar, 1.0}}));
}

TEST_F(PagerTest, EditingRefusesEveryGrabButTheWidgetsAxis)
{
    pager->setEditing(true);
    pager->grab(Axis::Calendar);
    // A refused grab leaves no trace: no axis is held, and grabs below lists only the widgets
    // axis.
    EXPECT_FALSE(pager->isGrabbed());
    pager->grab(Axis::Widgets);
    EXPECT_TRUE(pager->isGrabbed());
    loop.runUntilIdle();
    EXPECT_EQ(grabs, std::vector<Axis>{Axis::Widgets});
    EXPECT_TRUE(pager->isFront(Role::Editor));
}

TEST_F(PagerTest, APageAttachedDuringAGlideJoinsIt)
{
    auto home = page(Role::Home);
    pager->go(Axis::Widgets, 1);
    loop.advance(100ms);
    auto widgets = Layer::make();
    widgets->setFrame({0, 0, 1440, 900});
    pager->attach(widgets, Role::Widgets);
    // Listed here so that finish retires this layer's animation as well. Two layers now carry the
    // same glide, yet the axis may report only once.
    layers.push_back(widgets);
    EXPECT_TRUE(widgets->animation("page.sublayerTransform.translation.x"));
    finish();
    EXPECT_EQ(settles, (std::vector<std::pair<Axis, double>>{{Axis::Widgets, 1.0}})) << "one report for the axis";
}

// The gesture thread drives a whole swipe while the main loop runs; samples keep their own times.
TEST_F(PagerTest, AGestureThreadDrivesASwipe)
{
    page(Role::Home);
    std::atomic<bool> done{false};
    // The last drag stands at 0.04 * 20 = 0.8. The release speed of 0.2 is too low to decide, so
    // the position does and the axis opens.
    std::thread gestures([&] {
        pager->grab(Axis::Widgets);
        for (int i = 1; i <= 20; ++i)
            pager->drag(0.04 * i);
        pager->release(0.2, false);
        done = true;
    });
    while (!done)
        loop.runUntilIdle();
    gestures.join();
    // Delivers what the gesture thread queued between the loop's last pass and done. The reports
    // fill plain vectors without a lock, so they must arrive on this thread.
    loop.runUntilIdle();
    EXPECT_EQ(pager->target(Axis::Widgets), 1);
    EXPECT_EQ(grabs, std::vector<Axis>{Axis::Widgets});
    finish();
    EXPECT_EQ(settles, (std::vector<std::pair<Axis, double>>{{Axis::Widgets, 1.0}}));
}

} // namespace
} // namespace ovra
