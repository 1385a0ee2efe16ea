/*
 * Exercises a view host in a fake window, off screen, and by calling update and frame directly. A
 * test builds a root closure, lets the host turn it into nodes and layers, then changes captured
 * variables or state and updates again to see what was rebuilt, animated or let go. Animations are
 * checked by asking a layer for its presentation at a chosen time, which needs no waiting. Where
 * variables captured by reference change, setRoot followed by update makes the host build from
 * them again. The last tests cover node lifetimes and the walk over the tree.
 */
#include "ui/views/State.h"
#include "ui/views/Node.h"
#include "ui/views/ViewHost.h"

#include "platform/VirtualLoop.h"
#include "ui/FakeWindowBackend.h"
#include "ui/Window.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace ovra;
using namespace std::chrono_literals;

namespace {

struct HostingTests : ::testing::Test {
    VirtualLoop loop;
    FakeWindowBackend backend;
    void SetUp() override { MainLoop::setMain(&loop); }
    void TearDown() override { MainLoop::setMain(nullptr); }
};

TEST_F(HostingTests, WindowReRendersOnChangeAndRoutesEvents)
{
    WindowOptions o;
    o.frame = {0, 0, 100, 50};
    Window window(backend, o);
    // The backend lists a native window once Window is constructed; this one keeps the presented
    // frames the test reads.
    auto& native = *backend.windows().front();
    auto root = [] {
        return Component("Toggle", [](Scope& s) {
            auto on = s.state(false);
            return Rectangle(on.get() ? Color::rgb(0, 1, 0) : Color::rgb(1, 0, 0))
                .onTapGesture([on] { on.set(!on.get()); })
                .frame(Frame::fill());
        });
    };
    ViewHost host(root);
    host.attach(window);
    window.show();
    loop.advance(1s);
    ASSERT_GT(native.presentedFrames(), 0);
    EXPECT_GT(native.lastFrame().pixel(20, 20).red, 0.9);
    int frames = native.presentedFrames();
    loop.advance(10s);
    EXPECT_EQ(native.presentedFrames(), frames) << "idle: nothing drawn";
    // The fields are type, position, scroll delta, button, key and text, then one left at zero.
    WindowEvent down{WindowEvent::Type::PointerDown, {50, 25}, {}, 1, 0, {}, 0};
    WindowEvent up = down;
    up.type = WindowEvent::Type::PointerUp;
    native.send(down);
    native.send(up);
    loop.advance(1s);
    EXPECT_GT(native.lastFrame().pixel(20, 20).green, 0.9);
    EXPECT_LT(native.lastFrame().pixel(20, 20).red, 0.1);
}

TEST_F(HostingTests, OffScreenPngIsDeterministic)
{
    auto root = [] {
        return VStack(Spacing(4), {Text("Ovra").font(Font::system(18, FontWeight::Bold)),
                                   Capsule(Color::hex(0x3d7eff)).frame(60, 8)})
            .padding(10)
            .background(RoundedRectangle(10, Color::white()));
    };
    std::string a = std::string(::testing::TempDir()) + "/views-a.png";
    std::string b = std::string(::testing::TempDir()) + "/views-b.png";
    // Two separate hosts build the same tree, so anything particular to one host that leaked into
    // the output would make the bytes differ.
    ViewHost one(root, {120, 80}), two(root, {120, 80});
    ASSERT_TRUE(one.writePng(a, 2, 0));
    ASSERT_TRUE(two.writePng(b, 2, 0));
    auto read = [](const std::string& p) {
        std::string s;
        if (FILE* f = std::fopen(p.c_str(), "rb")) {
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
                s.append(buf, n);
            std::fclose(f);
        }
        return s;
    };
    // read gives an empty string when a file can't be opened, so without this check two failed
    // reads would compare equal.
    EXPECT_FALSE(read(a).empty());
    EXPECT_EQ(read(a), read(b));
}

} // namespace

TEST_F(HostingTests, CustomTimingCurvesDriveViewAnimationsAndScrolling)
{
    // A curve that barely moves in its first half: at half time it has covered a small share.
    auto slowStart = ViewAnimation::timingCurve(0.9, 0, 1, 1, 1.0);
    TimingFunction curve(0.9, 0, 1, 1);
    auto controller = std::make_shared<ScrollController>();
    ViewHost host([&] { return ScrollView(Rectangle(Color::black()).frame(100, 1000), Axis::Vertical, controller); },
                  {100, 200});
    host.update();
    // Read just before the scroll starts, with the loop standing still, so start + f is f seconds
    // into the one-second animation.
    double start = mediaTime();
    controller->scrollTo({0, 100}, slowStart);
    host.update();
    const LayerRef& scroll = host.root()->layer;
    for (double f : {0.25, 0.5, 0.75}) {
        // Scrolling translates the sublayers, so an offset of 100 down maps the origin to y =
        // -100. On the way there the expected value is that distance times the curve's share at f,
        // worked out from the same control points.
        double y = scroll->presentation(start + f).sublayerTransform.map({0, 0}).y;
        EXPECT_NEAR(y, -100 * curve.value(f), 0.5) << "at " << f << " of the scroll";
    }
    EXPECT_LT(curve.value(0.5), 0.3); // the curve is not an ease-in-out in disguise
    EXPECT_NEAR(scroll->presentation(start + 1.5).sublayerTransform.map({0, 0}).y, -100, 1e-6);
}

TEST_F(HostingTests, AFrameRendersEveryFrameTimelinesAtItsTime)
{
    std::vector<double> seen;
    ViewHost host([&] {
        return TimelineView(TimelineSchedule::animation(), [&](const TimelineContext& c) {
            seen.push_back(std::chrono::duration<double>(c.date.time_since_epoch()).count());
            return Rectangle(Color::black());
        });
    });
    host.update();
    // Neither time comes from the loop, so the date can match only if the frame's own time reaches
    // the body.
    for (double t : {12.5, 40.25}) {
        host.frame(t);
        ASSERT_FALSE(seen.empty());
        EXPECT_NEAR(seen.back(), t, 1e-6) << "the frame at " << t;
    }
}

// Nodes that go leave the frame clients, and nodes made afterwards (in the memory of the ones that
// went) join afresh.
TEST_F(HostingTests, EveryFrameTimelinesHearFramesOnlyWhileShown)
{
    int frames = 0;
    bool shown = true;
    // Captures shown by reference and reads it on every build, so each step below switches all
    // three rows at once.
    auto root = [&] {
        Views rows;
        for (int i = 0; i < 3; ++i)
            rows.push_back(shown ? TimelineView(TimelineSchedule::animation(),
                                                [&](const TimelineContext&) {
                                                    ++frames;
                                                    return Rectangle(Color::black()).frame(10, 10);
                                                })
                                 : EmptyView());
        return VStack(std::move(rows));
    };
    ViewHost host(root);
    host.update();
    struct Step {
        bool shown;
        int frames; // timeline bodies run by one frame
    } steps[] = {{true, 3}, {false, 0}, {true, 3}, {false, 0}};
    double t = 1;
    for (const Step& step : steps) {
        shown = step.shown;
        host.setRoot(root);
        host.update();
        // update can run timeline bodies too; clearing the count here leaves only those run by
        // frame.
        frames = 0;
        host.frame(t += 1);
        EXPECT_EQ(frames, step.frames) << (step.shown ? "shown" : "hidden") << " at " << t;
    }
}

TEST_F(HostingTests, AnimationFollowsAnyEquatableValue)
{
    struct Look {
        int tier;
        bool subtle;
        // The defaulted comparison covers both fields, so a change in either one alone counts: the
        // first case differs in subtle, the second in tier, the third in nothing.
        bool operator==(const Look&) const = default;
    };
    struct Case {
        Look from, to;
        bool animates;
    } cases[] = {{{1, false}, {1, true}, true}, {{1, false}, {2, false}, true}, {{1, true}, {1, true}, false}};
    for (auto c : cases) {
        Look look = c.from;
        double x = 0;
        auto root = [&] {
            return Rectangle(Color::black()).frame(10, 10).offset(x, 0).animation(ViewAnimation::linear(1), look).id("box");
        };
        ViewHost host(root, {200, 100});
        host.update();
        look = c.to;
        // The offset jumps in every case; look alone decides whether it glides there or lands at
        // once.
        x = 100;
        host.setRoot(root);
        host.update();
        // The offset's layer: the first with a transform under the box.
        Node* n = host.findById("box");
        // Follows first children only; reaching a leaf without meeting an Effect node yields null,
        // which the assert below catches.
        while (n && n->kind != NodeKind::Effect)
            n = n->children.empty() ? nullptr : n->children[0].get();
        ASSERT_TRUE(n);
        // Half of a one-second linear run from 0 to 100 is 50. With look unchanged the offset is
        // already 100.
        double halfway = n->layer->presentation(mediaTime() + 0.5).transform.map({0, 0}).x;
        EXPECT_NEAR(halfway, c.animates ? 50 : 100, 1) << c.from.tier << "/" << c.from.subtle << " to " << c.to.tier
                                                       << "/" << c.to.subtle;
    }
}

// What a component hands out holds its node only while it lives: guarded callbacks and tokens, taken
// before the node went or after, and its state's setter (kept by a callback) stop with it.
TEST_F(HostingTests, WhatAComponentHandsOutStopsWithItsNode)
{
    bool shown = true;
    std::function<void()> guarded;
    std::function<void(int)> set;
    Lifetime::Token token;
    Node* node = nullptr;
    int bodies = 0;
    auto root = [&] {
        if (!shown)
            return EmptyView();
        return Component("Holder", [&](Scope& s) {
            ++bodies;
            auto count = s.state(0);
            // Each build replaces everything handed out here, so the checks after the removal use
            // what the second build gave.
            set = [count](int v) { count.set(v); };
            // The callback shares its counter with the builds, so one number later shows that
            // neither ran.
            guarded = s.life().guard([&] { ++bodies; });
            token = s.node().life.token();
            // A bare pointer, valid only while the node exists, which is why the check after the
            // removal asks the token instead.
            node = &s.node();
            return Text("n" + std::to_string(count.get()));
        });
    };
    ViewHost host(root, {100, 40});
    host.update();
    ASSERT_EQ(bodies, 1);
    set(1);
    host.update();
    EXPECT_EQ(bodies, 2) << "the setter rebuilds the live component";
    guarded();
    EXPECT_EQ(bodies, 3) << "a guarded callback runs while the component lives";
    EXPECT_TRUE(token.alive());
    EXPECT_FALSE(node->life.ended());

    shown = false;
    host.setRoot(root);
    host.update();
    EXPECT_FALSE(token.alive());
    guarded();
    set(2);
    host.update();
    // Still 3: two builds and one guarded call, all from before the removal.
    EXPECT_EQ(bodies, 3) << "nothing runs or rebuilds once the component went";
}

// A node's lifetime first asked for after it ended is ended too.
TEST_F(HostingTests, ALifetimeAskedForAfterItsNodeEndedIsEnded)
{
    // No token or guard is asked for before end, which is the case under test: both must come out
    // dead.
    NodeLifetime life;
    life.end();
    EXPECT_TRUE(life.ended());
    EXPECT_FALSE(life.token().alive());
    bool ran = false;
    life.guard([&] { ran = true; })();
    EXPECT_FALSE(ran);
}

TEST_F(HostingTests, TheNodeWalkGivesKindsFramesAndScrollViews)
{
    auto controller = std::make_shared<ScrollController>();
    ViewHost host([&] {
        // The fixed 50 at the top leaves the scroll view 150 of the host's 200, while its content
        // keeps its full height of 1000.
        return VStack(Spacing(0), {Rectangle(Color::black()).frame(100, 50),
                                   ScrollView(Rectangle(Color::black()).frame(100, 1000), Axis::Vertical, controller)});
    },
                  {100, 200});
    host.update();
    std::vector<ViewHost::NodeInfo> nodes;
    host.walk([&](const ViewHost::NodeInfo& n) { nodes.push_back(n); });
    ASSERT_FALSE(nodes.empty());
    EXPECT_EQ(nodes.front().depth, 0) << "the root comes first";
    auto scroll = std::find_if(nodes.begin(), nodes.end(), [](const auto& n) { return n.scroll != nullptr; });
    ASSERT_NE(scroll, nodes.end());
    EXPECT_STREQ(scroll->kind, nodeKindName(NodeKind::Scroll));
    EXPECT_EQ(scroll->scroll, controller);
    EXPECT_EQ(scroll->contentSize, (Size{100, 1000}));
    EXPECT_EQ(scroll->frame, (Rect{0, 50, 100, 150}));
    for (auto it = nodes.begin(); it != scroll; ++it)
        EXPECT_FALSE(it->scroll) << it->kind;
    EXPECT_GT(std::count_if(scroll + 1, nodes.end(), [&](const auto& n) { return n.depth > scroll->depth; }), 0)
        << "its content follows it";
}
