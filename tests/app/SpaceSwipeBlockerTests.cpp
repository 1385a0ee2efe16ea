// The swipe blocker's machines on recorded three-finger swipes: which swipes the overlay takes, what
// a vertical swipe drives on the menu (the Appearance page, or the menu's reveal) and on a meeting's
// overlay, and which side page a sideways swipe turns. A real pager on a virtual main loop; the
// gesture thread is a queue the test drains, as the real thread would run the jobs.
#include "app/SpaceSwipeBlocker.h"

#include "overlay/RevealDriver.h"
#include "platform/SwipeDecoder.h"
#include "platform/VirtualLoop.h"
#include "ui/Layer.h"
#include "ui/WindowBackend.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>

using namespace ovra;

namespace {

using Phase = SwipeEvent::Phase;
using Motion = SwipeEvent::Motion;
using Axis = MenuPager::Axis;
using Tag = SpaceSwipeBlocker::Kind::Tag;

// One call of onVerticalSwipeEnded, in the order of its arguments, so the callback can store it
// with a plain brace list.
struct Ended {
    double progress, velocity;
    bool cancelled;
};

// Events 10 ms apart from 0 to `to` in `steps` changes, then the end phase, at one pointer position.
// Horizontal progress is positive to the left, as the sources report it.
std::vector<SwipeEvent> swipe(double to, int steps, Motion motion = Motion::Vertical, Phase end = Phase::Ended,
                              Point at = {100, 100})
{
    // The begin already carries the first step, not 0: swipe(-0.2, 10) starts at -0.02. `steps`
    // must be at least 1, since it divides the travel.
    std::vector<SwipeEvent> events{{Phase::Began, motion, to / steps, 1.0, at.x, at.y}};
    // Starts at 2 because the begin was step 1. Step i is stamped 1.0 + 0.01 * i, so the first
    // change comes at 1.02, 20 ms after the begin, and the later ones follow every 10 ms.
    for (int i = 2; i <= steps; ++i)
        events.push_back({Phase::Changed, motion, to * i / steps, 1.0 + 0.01 * i, at.x, at.y});
    // The end repeats the last progress 5 ms later: it adds time but no travel.
    events.push_back({end, motion, to, 1.0 + 0.01 * steps + 0.005, at.x, at.y});
    return events;
}

// Runs a blocker without threads or a real clock: play() feeds it events, the callbacks record
// what it reports, and the tests compare the records with the pager's and the driver's state.
class Blocker : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The virtual loop becomes the main loop before the blocker starts. TearDown clears it
        // again, so no later test finds a pointer to a destroyed loop.
        MainLoop::setMain(&loop);
        blocker.onVerticalSwipeChanged = [this](double p) { changes.push_back(p); };
        blocker.onVerticalSwipeEnded = [this](double p, double v, bool c) { ends.push_back({p, v, c}); };
        blocker.onClosed = [this](double d) { closedAfter = d; };
        home->setFrame({0, 0, 1440, 900});
        pager->attach(home, MenuPager::Role::Home);
        pager->onGrab = [this](Axis a) { grabs.push_back(a); };
        blocker.start();
    }
    void TearDown() override
    {
        // The order matters: the blocker may still hold a non-owning pointer to the pager, so it
        // stops first, and the pager goes while the main loop is still installed.
        blocker.stop();
        pager.reset();
        MainLoop::setMain(nullptr);
    }
    // Each event on the gesture thread; what it swallowed; then what the loops hold.
    std::vector<bool> play(const std::vector<SwipeEvent>& events)
    {
        std::vector<bool> taken;
        for (auto& e : events) {
            // The answer comes straight from handle(), before any queued job runs. Draining after
            // each event lets hand-overs between the two loops arrive before the next event.
            taken.push_back(blocker.handle(e));
            drain();
        }
        return taken;
    }
    void drain()
    {
        // A main-loop job may queue a gesture job and the other way round, so the two are run in
        // turn. Four rounds bound it: a main-loop job posted by the last round's gesture jobs
        // waits for the next drain.
        for (int i = 0; i < 4; ++i) {
            loop.runUntilIdle();
            while (!gesture.empty()) {
                // Taken off the queue before it runs, so a job may queue another one, which this
                // same loop then runs.
                auto job = std::move(gesture.front());
                gesture.pop_front();
                job();
            }
        }
    }
    // Clears only the records. The blocker, the pager and the driver keep their state, so a table
    // row has to set whatever it depends on.
    void reset()
    {
        changes.clear();
        ends.clear();
        grabs.clear();
        closedAfter.reset();
    }

    VirtualLoop loop;
    // Read through the lambda whenever the blocker asks, so a test can change it after
    // construction.
    bool sourceLive = true;
    std::deque<std::function<void()>> gesture;
    // Declared after the loop, the flag and the queue it refers to, so that they are built before
    // it and destroyed after it.
    SpaceSwipeBlocker blocker{loop, [this] { return sourceLive; },
                              [this](std::function<void()> job) { gesture.push_back(std::move(job)); }};
    // Owned here. Tests pass it to the blocker as a shared_ptr with an empty deleter, so letting
    // go of that pointer doesn't delete the pager.
    std::unique_ptr<MenuPager> pager = std::make_unique<MenuPager>();
    LayerRef home = Layer::make();
    std::shared_ptr<RevealDriver> driver = std::make_shared<RevealDriver>(true, std::nullopt);
    std::vector<double> changes;
    std::vector<Ended> ends;
    std::vector<Axis> grabs;
    std::optional<double> closedAfter;
};

} // namespace

TEST_F(Blocker, SwipesThatStartOverTheOverlayAreItsFromFirstToLastEvent)
{
    // `taken` is the answer expected for all of a swipe's events. The second screen spans x from
    // 1440 to 3360, so (2000, 1000) lies in it, while (1500, 450) is 60 points right of the only
    // window.
    struct Case {
        const char* what;
        std::vector<Rect> covered;
        Point start;
        bool taken;
    } cases[] = {
        {"over the one window", {{0, 0, 1440, 900}}, {700, 450}, true},
        {"over the second screen's window", {{0, 0, 1440, 900}, {1440, 0, 1920, 1080}}, {2000, 1000}, true},
        {"outside every window", {{0, 0, 1440, 900}}, {1500, 450}, false},
        {"no rectangles recorded: every swipe", {}, {5000, 5000}, true},
    };
    for (auto& c : cases) {
        blocker.setCovered(c.covered);
        // Eleven events, of which those from index 5 on are moved to the opposite side: a taken
        // swipe to x = 99999, an untaken one to x = 700, inside the window. Deciding by each
        // event's own position would flip the answer halfway.
        auto events = swipe(0.1, 10, Motion::Vertical, Phase::Ended, c.start);
        // The fingers wander off the window halfway: the swipe stays where it began.
        for (size_t i = events.size() / 2; i < events.size(); ++i)
            events[i].x = c.taken ? 99999 : 700;
        auto taken = play(events);
        EXPECT_EQ(std::count(taken.begin(), taken.end(), c.taken), long(taken.size())) << c.what;
        EXPECT_EQ(blocker.ownsGesture(), std::nullopt) << c.what << ": undecided after the end";
    }

    // Started in the middle of a swipe: its first event decides.
    blocker.setCovered({{0, 0, 100, 100}});
    auto late = swipe(0.1, 10, Motion::Vertical, Phase::Ended, {50, 50});
    // Drops the begin and two changes, so the first event the blocker sees is a change at 0.04.
    late.erase(late.begin(), late.begin() + 3);
    auto taken = play(late);
    EXPECT_EQ(std::count(taken.begin(), taken.end(), true), long(taken.size()));
}

TEST_F(Blocker, WithoutALiveSourceNothingIsTakenAndTheWindowsSwipesCount)
{
    // SetUp started it with a live source, so it has to be stopped and started again for the flag
    // to count.
    blocker.stop();
    sourceLive = false;
    blocker.start();
    EXPECT_FALSE(blocker.tapInstalled());
    auto taken = play(swipe(-0.2, 10));
    EXPECT_EQ(std::count(taken.begin(), taken.end(), false), long(taken.size()));
    EXPECT_TRUE(changes.empty());

    // The overlay window's own gesture (points, Qt's phases) still moves a meeting's overlay.
    Rect frame{1440, 0, 1920, 1080};
    auto event = [](WindowEvent::Phase phase, double dy, int fingers = 3) {
        WindowEvent e{WindowEvent::Type::Swipe};
        e.position = {10, 10};
        e.timestamp = 2.0;
        e.phase = phase;
        e.fingers = fingers;
        e.translation = {0, dy};
        return e;
    };
    // The translations are steps that add up: -360 points count as -0.1 here, so the begin gives
    // -0.1, the change -0.2, and the end, with no step, stays at -0.2.
    EXPECT_TRUE(blocker.windowSwipe(event(WindowEvent::Phase::Began, -360), frame));
    EXPECT_TRUE(blocker.windowSwipe(event(WindowEvent::Phase::Changed, -360), frame));
    EXPECT_TRUE(blocker.windowSwipe(event(WindowEvent::Phase::Ended, 0), frame));
    drain();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_NEAR(changes[0], -0.1, 1e-9);
    EXPECT_NEAR(changes[1], -0.2, 1e-9);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_NEAR(ends[0].progress, -0.2, 1e-9);
    EXPECT_FALSE(blocker.windowSwipe(event(WindowEvent::Phase::Began, 50, 4), frame)) << "four fingers: the view's";
}

TEST_F(Blocker, AMeetingOverlayHearsEveryChangeAndTheEnd)
{
    auto events = swipe(-0.2, 4);
    // Puts a begin with no travel in front and turns the old begin into a change. The five events
    // before the end then carry 0, -0.05, -0.1, -0.15 and -0.2, which are the five reports
    // expected.
    events.insert(events.begin(), {Phase::Began, Motion::Vertical, 0, 0.99, 100, 100});
    events[1].phase = Phase::Changed;
    play(events);
    ASSERT_EQ(changes.size(), 5u) << "the first event's progress is 0: undecided, still reported";
    EXPECT_EQ(changes[0], 0);
    EXPECT_NEAR(changes[4], -0.2, 1e-9);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_NEAR(ends[0].progress, -0.2, 1e-9);
    EXPECT_LT(ends[0].velocity, 0);
    EXPECT_FALSE(ends[0].cancelled);

    reset();
    play(swipe(0.1, 4, Motion::Vertical, Phase::Cancelled));
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_TRUE(ends[0].cancelled);

    reset();
    // The previous swipe has already ended, so this end belongs to no swipe.
    play({{Phase::Ended, Motion::Vertical, 0.1, 3.0}});
    EXPECT_TRUE(ends.empty()) << "an end without a begin does nothing";
}

TEST_F(Blocker, VerticalSwipesOnTheMenuDragTheAppearancePageOrTheReveal)
{
    struct Case {
        const char* what;
        double appearance;  // how open the Appearance page is when the fingers go down
        bool hasPager;
        double to;
        Tag kind;  // what the swipe drives once decided
    } cases[] = {
        {"down on the home page opens Appearance", 0, true, 0.2, Tag::Page},
        {"up on the Appearance page closes it", 1, true, -0.2, Tag::Page},
        {"up on the home page: the menu itself", 0, true, -0.2, Tag::Other},
        {"up with Appearance under half open: the menu", 0.4, true, -0.2, Tag::Other},
        {"down with no pager: the menu", 0, false, 0.2, Tag::Other},
    };
    for (auto& c : cases) {
        reset();
        // Set again for each row, because the row before may have left the page moved or settling.
        pager->set(Axis::Appearance, c.appearance);
        blocker.setDriver(driver);
        blocker.setPager(c.hasPager ? std::shared_ptr<MenuPager>(pager.get(), [](MenuPager*) {}) : nullptr);
        auto events = swipe(c.to, 10);
        // The end is held back so that the kind can be read while the swipe is still under way;
        // after it, the kind is undecided again.
        auto end = events.back();
        events.pop_back();
        play(events);
        EXPECT_EQ(blocker.kind().tag, c.kind) << c.what;
        if (c.kind == Tag::Page) {
            EXPECT_EQ(grabs, std::vector<Axis>{Axis::Appearance}) << c.what;
            // The page moves one for one with the swipe: opening reaches 0 + 0.2 = 0.2, closing 1
            // - 0.2 = 0.8.
            EXPECT_NEAR(pager->value(Axis::Appearance), std::clamp(c.appearance + c.to, 0.0, 1.0), 0.02) << c.what;
        } else {
            EXPECT_TRUE(grabs.empty()) << c.what;
        }
        play({end});
        EXPECT_EQ(blocker.kind().tag, Tag::Undecided) << c.what;
        EXPECT_TRUE(changes.empty()) << c.what << ": a menu has a driver, nothing is reported while moving";
    }
}

TEST_F(Blocker, AnUpwardSwipeClosesTheMenuBySpeedOrDistance)
{
    // The closing travel is 0.33, as the half-way check below shows: 0.12 is about 0.36 of it and
    // closes, 0.09 about 0.27 and doesn't. The flick covers only about 0.18, so its speed has to
    // decide.
    struct Case {
        const char* what;
        std::vector<SwipeEvent> events;
        bool closes;
    } cases[] = {
        // 60 changes over 0.6 s end slowly (the kept samples span 0.08 s).
        {"slowly past 0.3 of the travel", swipe(-0.12, 60), true},
        {"slowly short of it", swipe(-0.09, 60), false},
        {"a quick flick from a short distance", swipe(-0.06, 3), true},
        {"cancelled, however far", swipe(-0.3, 60, Motion::Vertical, Phase::Cancelled), false},
    };
    for (auto& c : cases) {
        reset();
        // Shown in full again, since the row before left the driver settling.
        driver->set(1);
        blocker.setDriver(driver);
        blocker.setPager(std::shared_ptr<MenuPager>(pager.get(), [](MenuPager*) {}));
        play(c.events);
        EXPECT_EQ(closedAfter.has_value(), c.closes) << c.what;
        // The settling target tells the outcome: 0 when the menu closes, 1 when it springs back.
        EXPECT_EQ(driver->settling(), std::optional<double>(c.closes ? 0 : 1)) << c.what;
        if (closedAfter) {
            EXPECT_GT(*closedAfter, 0) << c.what;
        }
        EXPECT_TRUE(ends.empty()) << c.what << ": the fingers went up on the menu, the blocker settles it";
    }

    // While moving, the reveal follows: half the closing travel shows half the menu.
    reset();
    driver->set(1);
    auto events = swipe(-0.165, 30);
    // Without the end the driver still follows the fingers, so its progress is the raw one: 1 -
    // 0.165 / 0.33 = 0.5.
    events.pop_back();
    play(events);
    EXPECT_NEAR(driver->progress(), 0.5, 0.02);
}

TEST_F(Blocker, ADownSwipeOnTheMenuWithoutAPagerSpringsTheRevealBackAndReports)
{
    // Starts short of fully shown, so that springing back to 1 is a real movement.
    driver->set(0.8);
    blocker.setDriver(driver);
    play(swipe(0.1, 10));
    EXPECT_EQ(driver->settling(), std::optional<double>(1));
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_NEAR(ends[0].progress, 0.1, 1e-9);
}

TEST_F(Blocker, SidewaysSwipesTurnTheSidePageOfThePageInFront)
{
    struct Case {
        const char* what;
        double appearance, widgets, settings;  // how open before the swipe
        double right;  // the fingers' travel to the right (the source reports it negated)
        Axis axis;
        double target;  // where the page heads after a slow release
    } cases[] = {
        {"right on the home page: Widgets", 0, 0, 0, 0.3, Axis::Widgets, 1},
        {"left on the home page: Calendar", 0, 0, 0, -0.3, Axis::Calendar, 1},
        {"right on Appearance: Settings", 1, 0, 0, 0.2, Axis::Settings, 1},
        {"left on Appearance: Customize", 1, 0, 0, -0.2, Axis::Customize, 1},
        {"left with Widgets open closes Widgets", 0, 1, 0, -0.3, Axis::Widgets, 0},
        {"left with Settings open closes Settings", 1, 0, 1, -0.2, Axis::Settings, 0},
    };
    for (auto& c : cases) {
        reset();
        // The row before left a page open or on its way, and an open side page changes which page
        // the swipe turns.
        for (Axis a : MenuPager::allAxes())
            pager->set(a, 0);
        pager->set(Axis::Appearance, c.appearance);
        pager->set(Axis::Widgets, c.widgets);
        pager->set(Axis::Settings, c.settings);
        blocker.setPager(std::shared_ptr<MenuPager>(pager.get(), [](MenuPager*) {}));
        // Negated because the source counts leftward travel as positive. Sixty changes keep the
        // release slow, so distance rather than speed picks the target.
        auto events = swipe(-c.right, 60, Motion::Horizontal);
        auto end = events.back();
        events.pop_back();
        auto taken = play(events);
        EXPECT_EQ(grabs, std::vector<Axis>{c.axis}) << c.what;
        EXPECT_EQ(blocker.sideKind(), SpaceSwipeBlocker::Kind::page(c.axis)) << c.what;
        // The row's starting value for the page being turned; Calendar and Customize start closed
        // in every row.
        double from = c.axis == Axis::Widgets ? c.widgets : c.axis == Axis::Settings ? c.settings : 0;
        // travel() converts swipe progress into page openness, and the clamp covers a swipe longer
        // than the page's travel.
        double expected = std::clamp(from + c.right / SpaceSwipeBlocker::travel(c.axis), 0.0, 1.0);
        EXPECT_NEAR(pager->value(c.axis), expected, 0.05) << c.what;
        play({end});
        EXPECT_EQ(blocker.sideKind().tag, Tag::Undecided) << c.what;
        EXPECT_EQ(pager->target(c.axis), c.target) << c.what;
        EXPECT_EQ(std::count(taken.begin(), taken.end(), true), long(taken.size())) << c.what;
    }

    // No pager: swallowed, nothing turns.
    reset();
    blocker.setPager(nullptr);
    auto taken = play(swipe(0.2, 10, Motion::Horizontal));
    EXPECT_EQ(std::count(taken.begin(), taken.end(), true), long(taken.size()));
    EXPECT_TRUE(grabs.empty());
    EXPECT_TRUE(changes.empty() && ends.empty());
}

// Feeds the decoder raw begins, steps and ends and collects the events it returns. With 2400 units
// to a full swipe, two downward steps of 240 give 0.1 and then 0.2. The first movement fixes the
// axis, so the later sideways 10 is ignored.
TEST(SwipeDecoderTest, TurnsASourcesPhasesAndDeltasIntoProgressAlongTheFirstAxis)
{
    struct Step {
        char what;  // b(egin), m(ove), e(nd), c(ancel)
        double dx = 0, dy = 0;
        int fingers = 3;
    };
    // `out` lists only the events returned. In the sideways row the large vertical step still
    // yields a change, but its progress stays at -0.1.
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<std::pair<Phase, double>> out;
        Motion motion = Motion::Vertical;
    } cases[] = {
        {"down", {{'b'}, {'m', 0, 240}, {'m', 10, 240}, {'e'}},
         {{Phase::Began, 0.1}, {Phase::Changed, 0.2}, {Phase::Ended, 0.2}}},
        {"a begin without travel waits for the first movement",
         {{'b'}, {'m', 0, 0}, {'m', 0, -480}, {'c'}},
         {{Phase::Began, -0.2}, {Phase::Cancelled, -0.2}}},
        {"sideways: positive to the left, the axis stays",
         {{'b'}, {'m', 240, 10}, {'m', 0, 2400}, {'e'}},
         {{Phase::Began, -0.1}, {Phase::Changed, -0.1}, {Phase::Ended, -0.1}}, Motion::Horizontal},
        {"four fingers are the desktop's", {{'b', 0, 0, 4}, {'m', 0, 240}, {'e'}}, {}},
        {"an end before it moved reports nothing", {{'b'}, {'e'}}, {}},
        {"moves without a begin", {{'m', 0, 240}, {'e'}}, {}},
    };
    for (auto& c : cases) {
        // A new decoder for each row, so no unfinished swipe carries over.
        SwipeDecoder decoder(2400);
        std::vector<std::pair<Phase, double>> out;
        double t = 0;
        for (auto& s : c.steps) {
            t += 0.01;
            std::optional<SwipeEvent> e;
            switch (s.what) {
            case 'b': e = decoder.begin(s.fingers, t, {5, 6}); break;
            case 'm': e = decoder.move(s.dx, s.dy, t); break;
            case 'e': e = decoder.end(false, t); break;
            case 'c': e = decoder.end(true, t); break;
            }
            // Steps that report nothing are skipped here; the size check below catches one that
            // reported when it shouldn't.
            if (!e)
                continue;
            out.push_back({e->phase, e->progress});
            EXPECT_EQ(e->motion, c.motion) << c.what;
            // Only begin() is given a position, so later events must carry that one along.
            EXPECT_EQ(e->x, 5) << c.what;
            EXPECT_DOUBLE_EQ(e->time, t) << c.what;
        }
        // Stops the test on a mismatch, because the loop below indexes both lists by the same
        // number.
        ASSERT_EQ(out.size(), c.out.size()) << c.what;
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].first, c.out[i].first) << c.what << " #" << i;
            EXPECT_NEAR(out[i].second, c.out[i].second, 1e-9) << c.what << " #" << i;
        }
    }
}
