#include "backgrounds/ShaderDrawer.h"
#include "backgrounds/ShaderPipelines.h"
#include "platform/MainLoop.h"
#include "platform/VirtualLoop.h"
#include "ui/Image.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace ovra;

namespace {

struct Loop {
    VirtualLoop loop;
    MainLoop* previous = &MainLoop::main();
    Loop()
    {
        MainLoop::setMain(&loop);
        EXPECT_TRUE(ShaderPipelines::pipeline(ShaderKind::Liquid));
        ShaderPipelines::warmUpThreads();
    }
    ~Loop() { MainLoop::setMain(previous); }
    // Runs what the render side posts for `ms` of real time.
    void pump(int ms)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            loop.runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        loop.runUntilIdle();
    }
};

ShaderDrawer::State liquid(Size points)
{
    ShaderDrawer::State s;
    ShaderUniforms u;
    u.kind = 0;
    u.c1 = {0.1f, 0.2f, 0.5f, 1};
    u.c2 = {0.6f, 0.1f, 0.4f, 1};
    u.accent = {0.3f, 0.9f, 0.8f, 1};
    s.base = u;
    s.points = points;
    s.scale = 1;
    s.hz = 60;
    s.followPointer = false;
    return s;
}

} // namespace

TEST(ShaderDrawer, FirstFrameAtOnceThenFramesAtTheRefreshRateUntilStopped)
{
    ASSERT_TRUE(ShaderPipelines::pipeline(ShaderKind::Liquid));
    ShaderPipelines::warmUpThreads();
    Loop loop;
    std::vector<Image> shown;
    auto drawer = ShaderDrawer::make([&](const Image& image) { shown.push_back(image); });
    drawer->setState(liquid({320, 180}));
    EXPECT_TRUE(drawer->drawFirstFrame());
    ASSERT_EQ(shown.size(), 1u); // presented before drawFirstFrame returned
    EXPECT_EQ(shown[0].pixelWidth(), 160); // half the view's pixels per axis
    EXPECT_EQ(shown[0].pixelHeight(), 90);
    EXPECT_TRUE(shown[0].isFrame());
    EXPECT_TRUE(shown[0].isOpaque());
    EXPECT_NEAR(shown[0].size().width, 320, 1e-9);
    drawer->start();
    loop.pump(500);
    drawer->stop();
    std::size_t count = shown.size();
    EXPECT_GE(count, 10u);
    EXPECT_LE(count, 40u);
    loop.pump(100);
    EXPECT_LE(shown.size(), count + 2); // at most the frames already in flight
    // Frames move on: the last differs from the first.
    EXPECT_NE(shown.back(), shown.front());
}

TEST(ShaderDrawer, DrawsNothingWithoutASize)
{
    Loop loop;
    std::vector<Image> shown;
    auto drawer = ShaderDrawer::make([&](const Image& image) { shown.push_back(image); });
    drawer->setState(liquid({0, 180}));
    EXPECT_FALSE(drawer->drawFirstFrame());
    drawer->start();
    loop.pump(100);
    EXPECT_TRUE(shown.empty());
}

TEST(ShaderDrawer, FramesStopWithTheDrawer)
{
    Loop loop;
    int shown = 0;
    {
        auto drawer = ShaderDrawer::make([&](const Image&) { ++shown; });
        drawer->setState(liquid({200, 100}));
        drawer->start();
        loop.pump(150);
    }
    int seen = shown;
    EXPECT_GT(seen, 0);
    loop.pump(150);
    EXPECT_EQ(shown, seen); // frames still in flight are dropped with their drawer
}
