#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

#include "platform/VirtualLoop.h"
#include "ui/AsyncCanvas.h"
#include "ui/Canvas.h"
#include "ui/Compositor.h"
#include "ui/FakeWindowBackend.h"
#include "ui/Layer.h"
#include "ui/Window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

using namespace ovra;
using namespace std::chrono_literals;

namespace {

struct AsyncCanvasTests : ::testing::Test {
    VirtualLoop loop;
    FakeWindowBackend backend;
    void SetUp() override { MainLoop::setMain(&loop); }
    void TearDown() override
    {
        // A frame still drawing posts to this loop: let it land before the loop goes.
        loop.runUntil([this] { return loop.pendingWork() == 0; });
        MainLoop::setMain(nullptr);
    }
};

// The red level shows the time a frame was drawn for (tenths of a second, wrapping each second).
double level(double t) { return std::round(std::fmod(t, 1.0) * 10) / 10; }

// Records the threads and times a callback ran at.
struct Calls {
    std::mutex mutex;
    std::vector<std::pair<std::thread::id, double>> list;
    void add(double t)
    {
        std::lock_guard lock(mutex);
        list.emplace_back(std::this_thread::get_id(), t);
    }
    size_t size()
    {
        std::lock_guard lock(mutex);
        return list.size();
    }
};

// Shared with the worker, which may still draw when a test ends.
auto timeColour(const std::shared_ptr<Calls>& calls)
{
    return [calls](Canvas& c, Size s, double t) {
        calls->add(t);
        c.fillRect({0, 0, s.width, s.height}, Color::rgb(level(t), 0, 1));
    };
}

TEST_F(AsyncCanvasTests, WorkerFramesReachTheLayerOnTheMainLoopAndRequestsFold)
{
    auto shared = std::make_shared<Calls>();
    Calls& calls = *shared;
    auto layer = Layer::make();
    layer->setFrame({0, 0, 20, 10});
    {
        AsyncCanvas canvas(layer);
        canvas.setDraw(timeColour(shared));
        canvas.request({20, 10}, 2, 0.3);
        EXPECT_TRUE(canvas.drawing());
        // Asked again while drawing: only the newest is drawn next.
        canvas.request({20, 10}, 2, 0.4);
        canvas.request({20, 10}, 2, 0.5);
        ASSERT_TRUE(loop.runUntil([&] { return !canvas.drawing(); }));
        EXPECT_EQ(calls.size(), 2u);
        EXPECT_EQ(canvas.framesDelivered(), 2u);
        for (auto& [thread, t] : calls.list)
            EXPECT_NE(thread, std::this_thread::get_id());
        EXPECT_EQ(calls.list.back().second, 0.5);
        ASSERT_TRUE(layer->contents());
        EXPECT_TRUE(layer->contents()->isFrame());
        EXPECT_EQ(layer->contents()->pixelWidth(), 40) << "drawn at the asked scale";
        Image shown = Compositor::renderTree(layer, {20, 10}, 2, 0);
        EXPECT_NEAR(shown.pixel(10, 10).red, 0.5, 0.01);

        // Off screen the layer draws the asked time itself, on this thread, at the render's scale.
        canvas.drawNow({20, 10}, 0.7);
        EXPECT_FALSE(layer->contents());
        Image off = Compositor::renderTree(layer, {20, 10}, 3, 0);
        EXPECT_EQ(off.pixelWidth(), 60);
        EXPECT_NEAR(off.pixel(30, 15).red, 0.7, 0.01);
        EXPECT_EQ(calls.list.back().first, std::this_thread::get_id());

        // A frame still drawing when drawNow comes is dropped, not shown over the newer one.
        canvas.request({20, 10}, 2, 0.2);
        canvas.drawNow({20, 10}, 0.9);
        loop.runUntilIdle();
        ASSERT_TRUE(loop.runUntil([&] { return !canvas.drawing(); }));
        EXPECT_FALSE(layer->contents());
        EXPECT_NEAR(Compositor::renderTree(layer, {20, 10}, 1, 0).pixel(5, 5).red, 0.9, 0.01);

        // Going while a frame draws: the result is dropped when it comes back.
        canvas.request({20, 10}, 2, 0.1);
    }
    size_t before = calls.size();
    ASSERT_TRUE(loop.runUntil([&] { return loop.pendingWork() == 0; }));
    EXPECT_LE(calls.size(), before + 1);
    EXPECT_FALSE(layer->contents());
}

TEST_F(AsyncCanvasTests, AnimatedCanvasDrawsEachWindowFrameOnAWorkerAndOffScreenInPlace)
{
    auto shared = std::make_shared<Calls>();
    Calls& calls = *shared;
    WindowOptions o;
    o.frame = {0, 0, 40, 20};
    // Frames by hand: a ticking clock would let virtual time run past the worker.
    Window window(backend, o, FrameClock::Mode::Manual);
    auto& native = *backend.windows().front();
    ViewHost host([&] { return AnimatedCanvasView(timeColour(shared)).frame(40, 20); }, {40, 20});
    host.attach(window);
    window.show();
    for (size_t n = 2; n < 12; ++n) {
        loop.advance(16ms);
        ASSERT_TRUE(window.clock().pump());
        ASSERT_TRUE(loop.runUntil([&] { return calls.size() >= n; }, 10s)) << n;
    }
    ASSERT_TRUE(loop.runUntil([&] { return !native.lastFrame().isNull(); }, 10s));
    loop.advance(16ms);
    window.clock().pump(); // shows the last frame the worker handed over
    std::vector<double> drawn;
    {
        std::lock_guard lock(calls.mutex);
        for (auto& [thread, t] : calls.list) {
            EXPECT_NE(thread, std::this_thread::get_id());
            if (!drawn.empty())
                EXPECT_GT(t, drawn.back()) << "each frame at a later time";
            drawn.push_back(t);
        }
    }
    // The window shows a frame the worker drew.
    double shown = native.lastFrame().pixel(10, 10).red;
    EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(), [&](double t) { return std::abs(level(t) - shown) < 0.01; }))
        << shown;
    EXPECT_GT(native.lastFrame().pixel(10, 10).blue, 0.99);

    // A render of the attached host draws at its time, on this thread.
    Image at = host.renderImage(2, 12.25);
    EXPECT_NEAR(at.pixel(20, 10).red, level(12.25), 0.01);
    EXPECT_EQ(calls.list.back().first, std::this_thread::get_id());
    EXPECT_EQ(at.pngData(), host.renderImage(2, 12.25).pngData()) << "deterministic";
}

TEST_F(AsyncCanvasTests, OffScreenHostsDrawFramesInPlaceAtTheirTime)
{
    auto shared = std::make_shared<Calls>();
    Calls& calls = *shared;
    ViewHost host([&] { return AnimatedCanvasView(timeColour(shared)); }, {30, 30});
    for (double t : {0.2, 0.6, 3.4}) {
        host.frame(t);
        EXPECT_NEAR(Compositor::renderTree(host.layer(), {30, 30}, 1, t).pixel(15, 15).red, level(t), 0.01) << t;
    }
    for (auto& [thread, t] : calls.list)
        EXPECT_EQ(thread, std::this_thread::get_id());
}

} // namespace
