// The swipe-down machine on recorded three-finger swipes: the menu follows the fingers and opens or
// slides away at release by distance and speed. The main loop is virtual; the gesture thread is a
// queue the test drains between events, as the real thread would run the hand-over.
#include "app/SwipeDownHotkey.h"

#include "overlay/RevealDriver.h"
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <deque>
#include <optional>

using namespace ovra;

namespace {

using Phase = SwipeEvent::Phase;

struct Release {
    bool commit;
    double velocity, duration;
};

// Events every 10 ms from 0 to `to` in `steps` changes, then the end phase.
std::vector<SwipeEvent> swipe(double to, int steps, Phase end = Phase::Ended, double from = 0)
{
    std::vector<SwipeEvent> events{{Phase::Began, SwipeEvent::Motion::Vertical, from, 1.0}};
    for (int i = 1; i <= steps; ++i)
        events.push_back({Phase::Changed, SwipeEvent::Motion::Vertical, from + (to - from) * i / steps, 1.0 + 0.01 * i});
    events.push_back({end, SwipeEvent::Motion::Vertical, to, 1.0 + 0.01 * steps + 0.005});
    return events;
}

class SwipeDown : public ::testing::Test {
protected:
    void SetUp() override
    {
        MainLoop::setMain(&loop);
        settings.removePersistentDomain();
        hotkey.onRevealBegin = [this] {
            ++asked;
            return offered;
        };
        hotkey.onRevealEnd = [this](bool commit, double v, double d) { releases.push_back({commit, v, d}); };
    }
    void TearDown() override
    {
        settings.removePersistentDomain();
        MainLoop::setMain(nullptr);
    }
    // Each event on the gesture thread, then whatever the main loop and the gesture thread have.
    void play(const std::vector<SwipeEvent>& events, bool answerBetween = true)
    {
        for (auto& e : events) {
            hotkey.handle(e);
            if (answerBetween)
                settle();
        }
        settle();
    }
    void settle()
    {
        for (int i = 0; i < 4; ++i) {
            loop.runUntilIdle();
            while (!gesture.empty()) {
                auto job = std::move(gesture.front());
                gesture.pop_front();
                job();
            }
        }
    }

    VirtualLoop loop;
    Settings settings{"swipe-down-test"};
    std::deque<std::function<void()>> gesture;
    SwipeDownHotkey hotkey{settings, loop, [this](std::function<void()> job) { gesture.push_back(std::move(job)); }};
    std::shared_ptr<RevealDriver> offered = std::make_shared<RevealDriver>(true, std::nullopt);
    int asked = 0;
    std::vector<Release> releases;
};

} // namespace

TEST_F(SwipeDown, ReleasesOpenOrCloseByDistanceAndSpeed)
{
    struct Case {
        const char* what;
        std::vector<SwipeEvent> events;
        std::optional<bool> commit;  // none: nothing is reported
    } cases[] = {
        // 0.15 over 30 ms of travel is quick; 60 changes over 0.6 s are slow at the end (samples span 0.08 s).
        {"a slow release past 0.3 of the menu", swipe(0.15, 60), true},
        {"a slow release at 0.08", swipe(0.08, 60), false},
        {"a quick flick down from a short distance", swipe(0.06, 3), true},
        {"a cancelled swipe, however far", swipe(0.3, 60, Phase::Cancelled), false},
        {"beyond full travel: fully shown", swipe(0.6, 60), true},
        {"upward only: the menu is never asked for", swipe(-0.2, 20), std::nullopt},
    };
    for (auto& c : cases) {
        releases.clear();
        asked = 0;
        play(c.events);
        if (!c.commit) {
            EXPECT_EQ(asked, 0) << c.what;
            EXPECT_TRUE(releases.empty()) << c.what;
            continue;
        }
        EXPECT_EQ(asked, 1) << c.what;
        ASSERT_EQ(releases.size(), 1u) << c.what;
        EXPECT_EQ(releases[0].commit, *c.commit) << c.what;
        EXPECT_GT(releases[0].duration, 0) << c.what;
    }
}

TEST_F(SwipeDown, AFlickUpClosesEvenWithMostOfTheMenuShown)
{
    // Down slowly to 0.3 (the whole menu), then fast back up to 0.2: still 0.6 shown, yet it closes.
    auto events = swipe(0.3, 60);
    events.pop_back();
    for (int i = 1; i <= 3; ++i)
        events.push_back({Phase::Changed, SwipeEvent::Motion::Vertical, 0.3 - 0.1 * i / 3, 1.6 + 0.01 * i});
    events.push_back({Phase::Ended, SwipeEvent::Motion::Vertical, 0.2, 1.635});
    play(events);
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_FALSE(releases[0].commit);
    EXPECT_LT(releases[0].velocity, -3);
}

TEST_F(SwipeDown, TheDriverFollowsTheFingersOnceItArrives)
{
    auto events = swipe(0.165, 30);
    events.pop_back();
    play(events);
    EXPECT_NEAR(offered->progress(), 0.5, 0.05) << "half the travel shows half the menu";
    play({{Phase::Ended, SwipeEvent::Motion::Vertical, 0.165, 1.305}});
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_TRUE(releases[0].commit);
    EXPECT_EQ(offered->settling(), std::optional<double>(1)) << "settling open";
}

TEST_F(SwipeDown, NoMenuNowTheSettingOffOrTheOverviewOpenMeansNothingIsReported)
{
    offered = nullptr;
    play(swipe(0.2, 30));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(releases.empty()) << "a refused reveal stops following and reports nothing";

    offered = std::make_shared<RevealDriver>(true, std::nullopt);
    settings.set("swipeDownOpens", false);
    asked = 0;
    play(swipe(0.2, 30));
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(releases.empty());

    // With the desktop's overview open when the fingers go down, the swipe is the desktop's.
    settings.set("swipeDownOpens", true);
    bool overview = true;
    hotkey.overviewOpen = [&] { return overview; };
    play(swipe(0.2, 30));
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(releases.empty());
    overview = false;
    play(swipe(0.2, 30));
    EXPECT_EQ(asked, 1);
}

TEST_F(SwipeDown, AReleaseBeforeTheAnswerStillReportsAndTheLateDriverIsIgnored)
{
    play(swipe(0.2, 30), false);  // the main loop and the gesture thread run only after the release
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_NEAR(releases[0].duration, 0.16 + 0.24 * (1 - 0.2 / 0.33), 0.02);
    EXPECT_EQ(offered->progress(), 0) << "the late driver was never moved";
    EXPECT_EQ(offered->settling(), std::nullopt);
}
