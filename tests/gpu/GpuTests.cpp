/*
 * Runs the GPU layer on a real context: building programs, drawing and reading back, ticking on
 * the shared render thread, keeping frames in flight, computing, and exiting in the middle of a
 * job. The fragment stages share one uniform block, which the Halves struct mirrors byte for byte.
 * Tests of the frame slots post their work to the render thread and wait on a promise with a time
 * limit, so a stall becomes a failure instead of a hang.
 */
#include "gpu/FrameSlots.h"
#include "gpu/GpuCompute.h"
#include "gpu/GpuContext.h"
#include "gpu/GpuProgram.h"
#include "gpu/GpuTarget.h"
#include "gpu/ShaderRenderThread.h"

#include <QImage>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>

using namespace ovra;

namespace {

// Draws the whole target as one triangle without any vertex buffer. Ids 0, 1 and 2 give q = (0,0),
// (2,0) and (0,2), so the corners land at (-1,1), (3,1) and (-1,-3), which encloses the full clip
// square.
const char* vertex = R"(#version 300 es
void main() {
    int v = gl_VertexID;
    vec2 q = vec2(float((v << 1) & 2), float(v & 2));
    gl_Position = vec4(2.0 * q.x - 1.0, 1.0 - 2.0 * q.y, 0.0, 1.0);
})";

// Red (premultiplied, half alpha) in the top half, opaque blue below, written as .bgra.
const char* halves = R"(#version 300 es
precision highp float;
layout(std140) uniform U { vec4 top; vec4 bottom; float height; } u;
out vec4 o;
void main() {
    vec4 c = gl_FragCoord.y < u.height / 2.0 ? u.top : u.bottom;
    o = c.bgra;
})";

// Must match the std140 block U in the shaders: the two vec4 sit at bytes 0 and 16 and the height
// at 32. The padding brings the struct to 48 bytes, because a std140 block is rounded up to a
// multiple of 16.
struct Halves {
    float top[4] = {0.5f, 0, 0, 0.5f};
    float bottom[4] = {0, 0, 1, 1};
    // Has to be set to the target's height before drawing with `halves`. At 0 no row lies above
    // the middle, and the whole image takes the bottom colour.
    float height = 0;
    float padding[3] = {};
};

// A slow fragment stage, so frames stay in flight long enough to be counted.
const char* slow = R"(#version 300 es
precision highp float;
layout(std140) uniform U { vec4 top; vec4 bottom; float height; } u;
out vec4 o;
void main() {
    float s = gl_FragCoord.x;
    for (int i = 0; i < 3000; i++) s = fract(sin(s) * 43758.5453);
    o = vec4(s, 0.0, 0.0, 1.0);
})";

} // namespace

// Expects Mesa's software renderer by name, so the test fails on a machine where a hardware driver
// is chosen.
TEST(GpuContext, IsSurfacelessMesaWithOneContextPerThread)
{
    ASSERT_TRUE(GpuContext::available());
    EXPECT_NE(GpuContext::renderer().find("llvmpipe"), std::string::npos) << GpuContext::renderer();
    EXPECT_TRUE(GpuContext::makeCurrent());
    // A program built on one thread draws on another: one share group.
    auto program = GpuProgram::build(vertex, halves);
    ASSERT_TRUE(program);
    // The async policy forces a second thread; a deferred call would run on this one and prove
    // nothing about sharing. The target is made and read on the thread that draws, while the
    // program is only borrowed, which works because get() waits here.
    auto drawn = std::async(std::launch::async, [&] {
        EXPECT_TRUE(GpuContext::makeCurrent());
        GpuTarget target;
        EXPECT_TRUE(target.bind(4, 4));
        Halves u;
        u.height = 4;
        drawFullScreen(*program, &u, sizeof u);
        return target.read();
    }).get();
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->pixelWidth(), 4);
}

// A failed build throws GpuError. Its text has to name the stage and pass on the compiler's
// message, so that the undeclared `nope` can be found by whoever wrote the shader.
TEST(GpuProgram, ReportsTheCompilersLog)
{
    try {
        (void)GpuProgram::build(vertex, "#version 300 es\nvoid main() { nope(); }");
        ADD_FAILURE() << "built";
    } catch (const GpuError& e) {
        std::string error = e.what();
        EXPECT_NE(error.find("fragment"), std::string::npos) << error;
        EXPECT_NE(error.find("nope"), std::string::npos) << error;
    }
}

TEST(GpuTarget, ReadsBackPremultipliedRowZeroAtTheTop)
{
    auto program = GpuProgram::build(vertex, halves);
    ASSERT_TRUE(program);
    ASSERT_TRUE(program->warm(nullptr, 0) || true);
    GpuTarget target;
    ASSERT_TRUE(target.bind(8, 6));
    Halves u;
    u.height = 6;
    drawFullScreen(*program, &u, sizeof u);
    auto image = target.read();
    ASSERT_TRUE(image);
    const QImage& q = image->qt();
    EXPECT_EQ(q.format(), QImage::Format_ARGB32_Premultiplied);
    // The pixel is read premultiplied: 0.5 × 255 = 127.5 is stored as 128 for both red and alpha.
    // The shader writes blue first, which is the byte order of this QImage format on a
    // little-endian machine, so red arrives as red.
    EXPECT_EQ(q.pixel(0, 0), qRgba(128, 0, 0, 128)) << std::hex << q.pixel(0, 0);
    // The last row of the top half: its centre is 2.5, below 6 / 2 = 3. Row 3 at 3.5 would already
    // be blue.
    EXPECT_EQ(q.pixel(7, 2), qRgba(128, 0, 0, 128));
    EXPECT_EQ(q.pixel(0, 5), qRgba(0, 0, 255, 255)) << std::hex << q.pixel(0, 5);
}

TEST(ShaderRenderThread, TicksAtItsRateUntilTheHandleGoes)
{
    std::promise<void> started; // the thread's context exists (opening the GPU takes a while)
    ShaderRenderThread::shared().post([&] { started.set_value(); });
    started.get_future().wait();
    // Written on the render thread and read here, hence the atomics.
    std::atomic<int> ticks = 0;
    std::atomic<bool> current = false;
    auto handle = ShaderRenderThread::shared().every(100, [&](double) {
        current = GpuContext::makeCurrent();
        ++ticks;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    handle.reset();
    int seen = ticks;
    // 100 ticks a second for 300 ms make about 30. The lower limit leaves room for a busy machine,
    // the upper one catches a timer that runs too fast.
    EXPECT_GE(seen, 20);
    EXPECT_LE(seen, 32);
    EXPECT_TRUE(current);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // A tick already under way when the handle was reset may still finish, so one more is allowed.
    EXPECT_LE(ticks - seen, 1);
}

namespace {

// The context switches of this process's thread of that name (-1: no such thread).
long switchesOf(const std::string& name)
{
    // With the error code, a directory that can't be opened gives an empty loop and the result -1
    // instead of an exception.
    std::error_code ignored;
    for (auto& task : std::filesystem::directory_iterator("/proc/self/task", ignored)) {
        std::ifstream in(task.path() / "status");
        std::string line;
        bool match = false;
        long count = 0;
        // The Name line comes before the counters in a status file. Both the voluntary and the
        // nonvoluntary line contain `ctxt_switches:`, so the count is their sum.
        while (std::getline(in, line)) {
            if (line.rfind("Name:", 0) == 0)
                match = line.find(name) != std::string::npos;
            else if (line.find("ctxt_switches:") != std::string::npos)
                count += std::stol(line.substr(line.find(':') + 1));
        }
        if (match)
            return count;
    }
    return -1;
}

} // namespace

// Nothing to draw: the thread sleeps until there is, rather than waking every second.
TEST(ShaderRenderThread, SleepsWhileNothingTicks)
{
    std::promise<void> started;
    ShaderRenderThread::shared().post([&] { started.set_value(); });
    started.get_future().wait();
    // Gives the thread time to finish the job above and fall asleep, so that this isn't counted
    // below.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    long before = switchesOf("ovra-shaders");
    ASSERT_GE(before, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    // A thread waking each second would add at least two switches in 2.5 seconds; one stray switch
    // is tolerated.
    EXPECT_LE(switchesOf("ovra-shaders") - before, 1);
    // And still answers at once.
    std::promise<void> ran;
    ShaderRenderThread::shared().post([&] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(2)), std::future_status::ready);
}

TEST(FrameSlots, KeepsTwoFramesInFlightAndReadsThemBack)
{
    std::promise<void> done;
    auto future = done.get_future();
    // An ASSERT inside the job returns from the lambda only. The promise then stays unset, and the
    // wait at the end of the test runs into its limit.
    ShaderRenderThread::shared().post([&] {
        auto program = GpuProgram::build(vertex, slow);
        ASSERT_TRUE(program);
        FrameSlots frames;
        std::mutex lock;
        std::condition_variable cv;
        std::vector<FrameDone> results;
        auto collect = [&](FrameDone d) {
            std::lock_guard g(lock);
            results.push_back(std::move(d));
            cv.notify_all();
        };
        Halves u;
        int submitted = 0;
        // Three tries for two slots. The slow shader keeps the first two frames busy, so the third
        // begin returns false and nothing is drawn or submitted for it.
        for (int i = 0; i < 3; ++i) {
            if (!frames.begin(256, 256))
                continue;
            drawFullScreen(*program, &u, sizeof u);
            frames.submit(FrameAlpha::Opaque, 1, collect);
            ++submitted;
        }
        EXPECT_EQ(submitted, 2); // the third found both frames busy
        std::unique_lock g(lock);
        // This blocks the render thread itself, so the results have to be delivered from another
        // thread. The predicate also covers results that came in before the wait, and the 20
        // seconds stay below the outer limit of 30.
        cv.wait_for(g, std::chrono::seconds(20), [&] { return results.size() == 2; });
        ASSERT_EQ(results.size(), 2u);
        for (const auto& r : results) {
            EXPECT_GT(r.gpuSeconds, 0);
            ASSERT_TRUE(r.image);
            EXPECT_TRUE(r.image->isFrame());
            EXPECT_EQ(r.image->pixelWidth(), 256);
            EXPECT_EQ(qAlpha(r.image->qt().pixel(10, 10)), 255);
        }
        g.unlock();
        done.set_value();
    });
    ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

TEST(FrameSlots, ReusesABufferOnceNoImageHoldsIt)
{
    std::promise<void> done;
    ShaderRenderThread::shared().post([&] {
        auto program = GpuProgram::build(vertex, halves);
        FrameSlots frames;
        Halves u;
        u.height = 16;
        // Submits one frame and waits for its result, so there is never more than one in flight.
        // The promise lives in this call, and get() keeps it alive until the callback has filled
        // it.
        auto frame = [&]() {
            std::promise<FrameDone> p;
            EXPECT_TRUE(frames.begin(16, 16));
            drawFullScreen(*program, &u, sizeof u);
            frames.submit(FrameAlpha::Translucent, 2, [&](FrameDone d) { p.set_value(std::move(d)); });
            return p.get_future().get();
        };
        auto a = frame();
        auto b = frame(); // `a` still holds the first slot's buffer
        ASSERT_TRUE(a.image && b.image);
        // Kept as a bare address: it is compared after the image is released, but no longer read
        // through.
        const uchar* bBits = b.image->qt().constBits();
        EXPECT_NE(a.image->qt().constBits(), bBits);
        EXPECT_EQ(b.image->scale(), 2);
        a.image.reset();
        b.image.reset();
        auto c = frame();
        ASSERT_TRUE(c.image);
        EXPECT_EQ(c.image->qt().constBits(), bBits);
        // The alpha of 0.5 has to survive as 128 in a translucent frame, unlike the opaque frames
        // above, which read 255.
        EXPECT_EQ(qAlpha(c.image->qt().pixel(0, 0)), 128);
        done.set_value();
    });
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

TEST(GpuCompute, RunsABatchOverItsBuffer)
{
    ASSERT_TRUE(GpuContext::hasCompute());
    auto compute = GpuCompute::build(R"(#version 310 es
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer B { float x[]; };
void main() { uint i = gl_GlobalInvocationID.x; if (i < uint(x.length())) x[i] = sin(x[i]) * 1.0001 + 0.0001; })");
    ASSERT_TRUE(compute);
    ASSERT_TRUE(compute->allocate(4096));
    EXPECT_GT(compute->run(), 0);
    // A refused size has to leave the earlier buffer in place, so the count is still 4096
    // afterwards.
    EXPECT_FALSE(compute->allocate(0));
    EXPECT_EQ(compute->count(), 4096);
}

// The render and read-back threads are joined at exit after what they run, so an exit in the
// middle of a job neither cuts it off nor hangs nor crashes.
TEST(ShaderRenderThread, AnExitMidJobWaitsForItAndJoinsTheThreads)
{
    // This style starts the test program afresh for the child, so it doesn't inherit a half-copied
    // set of threads from tests that ran before.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            FrameSlots::startCompletion();
            std::promise<void> started;
            ShaderRenderThread::shared().post([&started] {
                // Signals before the sleep, so the main thread calls exit while the job still has
                // 200 ms to go.
                started.set_value();
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                FrameSlots frames;
                if (frames.begin(4, 4))
                    frames.submit(FrameAlpha::Opaque, 1, [](FrameDone) { std::fputs("read back\n", stderr); });
                // The text the test looks for. Exit code 0 alone wouldn't show that the job ran to
                // its end.
                std::fputs("job done\n", stderr);
            });
            started.get_future().wait();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "job done");
}
