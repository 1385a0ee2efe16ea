/*
 * Runs views in a ViewHost on a virtual loop and checks when they redraw, start, stop or rebuild
 * as the window's liveness changes, and which colours a popup surface takes. The view builders
 * append to vectors each time they are called, and the tests compare those vectors after moving
 * time by hand. A change made through the liveness object or setRoot is judged only after the loop
 * has run until idle.
 */
#include "ui/views/Liveness.h"
#include "ui/views/PopupSurface.h"
#include "ui/views/ViewHost.h"

#include "platform/OvraClock.h"
#include "platform/PerfRecorder.h"
#include "platform/VirtualLoop.h"
#include "ui/FrameClock.h"
#include "ui/Image.h"

#include <gtest/gtest.h>

using namespace ovra;
using namespace std::chrono_literals;

namespace {

// The loop is installed as the main loop for the length of one test. The clock's override and
// offset are static and outlive a test, so they are reset on both sides of it.
struct LivenessTests : ::testing::Test {
    VirtualLoop loop;
    void SetUp() override
    {
        MainLoop::setMain(&loop);
        OvraClock::override.reset();
        OvraClock::offset = 0;
    }
    void TearDown() override
    {
        OvraClock::override.reset();
        OvraClock::offset = 0;
        // The main loop must be unset before the fixture goes, or it would point to a destroyed
        // loop.
        MainLoop::setMain(nullptr);
    }
};

TEST_F(LivenessTests, PeriodicRedrawsPauseWhileNotLiveAndResumeOnTheGrid)
{
    // First without any liveness object, then with one; only the second has something to switch
    // off.
    for (bool gated : {false, true}) {
        SystemTime from = loop.now();
        auto liveness = std::make_shared<OverlayLiveness>(true);
        std::vector<SystemTime> ticks;
        ViewHost host([&] {
            View v = LivePeriodic(from, 1, [&](const LiveTick& t) {
                ticks.push_back(t.date);
                return EmptyView();
            });
            return gated ? withWindowLiveness(v, liveness) : v;
        });
        host.update();
        loop.advance(2500ms);
        // Drawn at 0, 1 and 2 s from the start; the next would be at 3 s, past the 2.5 s advanced.
        EXPECT_EQ(ticks.size(), 3u);
        if (!gated)
            continue;
        ticks.clear();
        liveness->set(false);
        loop.runUntilIdle();
        EXPECT_EQ(ticks.size(), 1u); // one last drawing
        loop.advance(10s);
        EXPECT_EQ(ticks.size(), 1u);
        ticks.clear();
        liveness->set(true);
        // Liveness returns 12.5 s after from, so this second crosses the grid point at 13 s. Only
        // the last tick is held to the grid; a timer simply restarted at the moment of resuming
        // would land on 13.5 s and fail.
        loop.advance(1s);
        ASSERT_FALSE(ticks.empty());
        // Aligned to from + k·by.
        EXPECT_EQ((ticks.back() - from) % std::chrono::seconds(1), Duration::zero());
    }
}

TEST_F(LivenessTests, ReaderReportsLiveAndReEvaluatesOnChange)
{
    auto liveness = std::make_shared<OverlayLiveness>(false);
    std::vector<bool> seen;
    // Both hosts append to the same vector, so the order of the two updates decides the order of
    // the entries.
    ViewHost plain([&] { return WindowLiveReader([&](bool l) { seen.push_back(l); return EmptyView(); }); });
    plain.update();
    ViewHost gated([&] {
        return withWindowLiveness(WindowLiveReader([&](bool l) { seen.push_back(l); return EmptyView(); }), liveness);
    });
    gated.update();
    liveness->set(true);
    liveness->set(true); // unchanged: nothing
    loop.runUntilIdle();
    // True from the host that has no liveness object, false from the gated one's first evaluation,
    // then true from its change.
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));
}

TEST_F(LivenessTests, WhileShownStartsAndStopsWithAppearanceWantAndLiveness)
{
    auto liveness = std::make_shared<OverlayLiveness>(true);
    std::vector<std::string> log;
    bool want = true, shown = true;
    // Reads want and shown by reference each time it is evaluated; the test changes a variable
    // first and then hands the root over again to make the change take effect.
    auto root = [&] {
        return withWindowLiveness(
            VStack({shown ? Text("feed").whileShown(want, [&] { log.push_back("start"); }, [&] { log.push_back("stop"); })
                          : EmptyView()}),
            liveness);
    };
    ViewHost host(root);
    host.update();
    loop.runUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"start"}));
    host.setRoot(root); // re-evaluation, same want: nothing
    // The loop is run until idle after each step so that its start or stop is in the log before
    // the next change. Otherwise turning want off and on again could pass unnoticed.
    loop.runUntilIdle();
    want = false;
    host.setRoot(root);
    loop.runUntilIdle();
    want = true;
    host.setRoot(root);
    loop.runUntilIdle();
    liveness->set(false);
    loop.runUntilIdle();
    liveness->set(true);
    loop.runUntilIdle();
    shown = false;
    host.setRoot(root);
    loop.runUntilIdle();
    // In pairs: first shown, then no longer wanted; wanted again, then the window not live; live
    // again, then the view removed. Removing the view has to stop it even though want is still
    // true.
    EXPECT_EQ(log, (std::vector<std::string>{"start", "stop", "start", "stop", "start", "stop"}));
    // Never wanted: never started.
    log.clear();
    want = false;
    shown = true;
    ViewHost other(root);
    other.update();
    loop.runUntilIdle();
    EXPECT_TRUE(log.empty());
}

TEST_F(LivenessTests, WindowTimelineRunsOnlyInsideItsSpan)
{
    // Records the frames of the timeline under the name it is given, here "ring", to be read back
    // below.
    PerfRecorder::shared().start();
    SystemTime now = loop.now();
    std::vector<SystemTime> seen;
    // From in the future: still until then, then running without an outside trigger.
    ViewHost host([&] {
        return LiveWindowTimeline(now + 10s, now + 20s, "ring", [&](SystemTime t) {
            seen.push_back(t);
            return EmptyView();
        });
    });
    host.update();
    for (int i = 0; i < 5; ++i) {
        loop.advance(16ms);
        host.frame(mediaTime());
    }
    // Five frames cover 80 ms of the 10 s before the span, so the first drawing is still the only
    // one.
    EXPECT_EQ(seen.size(), 1u);
    loop.advanceTo(now + 10s);
    loop.runUntilIdle();
    // Counted once the loop has dealt with reaching the start, so that the five frames that follow
    // must each bring a drawing of their own.
    size_t atStart = seen.size();
    for (int i = 0; i < 5; ++i) {
        loop.advance(16ms);
        host.frame(mediaTime());
    }
    EXPECT_GE(seen.size(), atStart + 5);
    EXPECT_GE(PerfRecorder::shared().series("ring").size(), 5u);
    loop.advanceTo(now + 21s);
    loop.runUntilIdle();
    // Counted after the loop has passed the end by a second, so a closing drawing is allowed for
    // and only later frames would show up as a difference.
    size_t after = seen.size();
    for (int i = 0; i < 5; ++i) {
        loop.advance(16ms);
        host.frame(mediaTime());
    }
    EXPECT_EQ(seen.size(), after); // still after the end
    // The recorder is shared by the whole process, so it must not be left running for other tests.
    PerfRecorder::shared().stop();

    // With an override, content gets the override on every frame; both edges past: drawn once.
    SystemTime frozen = now - 100s;
    OvraClock::override = frozen;
    seen.clear();
    ViewHost past([&] {
        // The span opened 50 s before the frozen time and has no end, so the timeline is running
        // and each frame draws.
        return LiveWindowTimeline(frozen - 50s, std::nullopt, "open", [&](SystemTime t) {
            seen.push_back(t);
            return EmptyView();
        });
    });
    past.update();
    for (int i = 0; i < 3; ++i) {
        loop.advance(16ms);
        past.frame(mediaTime());
    }
    // Makes sure the loop below has something to check; with an empty vector it would pass without
    // testing anything.
    ASSERT_GE(seen.size(), 3u);
    for (auto t : seen)
        EXPECT_EQ(t, frozen);
}

TEST_F(LivenessTests, IsolatedHostRebuildsOnlyForANewId)
{
    auto liveness = std::make_shared<OverlayLiveness>(false);
    std::string id = "a", label = "first";
    std::vector<std::string> built;
    std::vector<bool> live;
    auto root = [&] {
        // Copied when the root is evaluated, so the entry in built tells which evaluation's
        // builder ran.
        std::string l = label;
        return withWindowLiveness(IsolatedHost(id,
                                               [&, l] {
                                                   built.push_back(l);
                                                   return WindowLiveReader([&](bool v) {
                                                       live.push_back(v);
                                                       return EmptyView();
                                                   });
                                               })
                                      .frame(100, 100),
                                  liveness);
    };
    ViewHost host(root);
    host.update();
    loop.runUntilIdle();
    label = "second";
    host.setRoot(root);
    loop.runUntilIdle();
    // The label has changed but the id is still "a", so the builder from the second evaluation
    // isn't called.
    EXPECT_EQ(built, (std::vector<std::string>{"first"}));
    id = "b";
    host.setRoot(root);
    loop.runUntilIdle();
    // A new id builds the tree again, this time with the label current at that evaluation.
    EXPECT_EQ(built, (std::vector<std::string>{"first", "second"}));
    // The same liveness object reaches the hosted tree.
    liveness->set(true);
    loop.runUntilIdle();
    // Calling back() on an empty vector is undefined, so stop here if nothing was reported.
    ASSERT_FALSE(live.empty());
    EXPECT_TRUE(live.back());
}

TEST_F(LivenessTests, PopupSurfaceTintAndCard)
{
    Color dark = Color::white(0.1), light = Color::white(0.95), blue = Color::rgb(0.2, 0.4, 1);
    struct Case {
        const char* name;
        Color text;
        std::vector<Color> palette;
        std::optional<Color> tint;
    };
    // The first palette colour becomes the tint only when it is on the other side of light and
    // dark from the text; otherwise there is none. Later colours aren't searched: with dark text
    // and {light, blue} the answer is light.
    std::vector<Case> cases = {
        {"empty palette", dark, {}, std::nullopt},
        {"light first colour behind dark text", dark, {light, blue}, light},
        {"dark first colour behind light text", light, {blue}, blue},
        {"both dark", dark, {blue}, std::nullopt},
        {"both light", light, {light}, std::nullopt},
    };
    for (auto& c : cases)
        EXPECT_EQ(surfaceTint(c.text, c.palette), c.tint) << c.name;

    // Drawn at scale 1, so pixels are points and (30, 20) is the middle of the card. The two flags
    // of a look are square buttons, then glass.
    auto render = [](PopupLook look) {
        ViewHost host([look] { return PopupSurface(look).frame(60, 40); }, {60, 40});
        return host.renderImage(1);
    };
    // Dark text: near-white card; light text: near-black. Square buttons: small corners.
    Image a = render({dark, {}, false, false});
    EXPECT_GT(a.pixel(30, 20).red, 0.9);
    // The corner's centre is at (12, 12) and this pixel's at (1.5, 1.5), about 14.8 away and so
    // outside the radius.
    EXPECT_LT(a.pixel(1, 1).alpha, 0.5); // 12-point corner cut
    Image b = render({light, {}, true, false});
    EXPECT_LT(b.pixel(30, 20).red, 0.15);
    // With the centre at (5, 5), the pixel centre (2.5, 2.5) is about 3.5 away, inside the radius
    // of 5.
    EXPECT_GT(b.pixel(2, 2).alpha, 0.9); // 5-point corner nearly square
    // Glass: no opaque base.
    Image g = render({dark, {}, false, true});
    EXPECT_LT(g.pixel(30, 20).alpha, 0.2);
    // The tint shows on the solid card at 0.45 behind light text.
    Image t = render({light, {Color::rgb(0, 0, 1)}, false, false});
    // At 0.45 over a near-black base, blue comes to at least 0.45, while red keeps only 0.55 of
    // the base's.
    EXPECT_GT(t.pixel(30, 20).blue, 0.3);
    EXPECT_LT(t.pixel(30, 20).red, 0.2);
}

TEST_F(LivenessTests, PopupSurfaceReadsMidGreyTextAsLight)
{
    // #999999 has luminance 0.6 on the gamma-encoded components: light text, so a dark card and a
    // dark first palette colour as the tint.
    Color grey = Color::hex(0x999999), navy = Color::hex(0x101830);
    // Decoded to linear light the same grey would be only about 0.32, below a halfway split, and
    // the text would be taken for dark and get no navy tint.
    EXPECT_EQ(surfaceTint(grey, {navy}), navy);
    ViewHost host([grey] { return PopupSurface({grey, {}, false, false}).frame(60, 40); }, {60, 40});
    Image card = host.renderImage(1);
    EXPECT_LT(card.pixel(30, 20).red, 0.15);
}

} // namespace
