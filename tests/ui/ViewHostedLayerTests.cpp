/*
 * Drives views that draw into their own layer, or sit in an isolated host, through a view host
 * attached to a fake window. The fixture puts a virtual loop in the main loop's place, so time
 * moves only when a test advances it. The first test records what the layer's callbacks receive
 * while its host is updated without a window, attached, detached, reattached and finally given an
 * empty root. The second nests content in an isolated host and checks that the colour scheme,
 * frame ticks and taps cross that boundary.
 */
#include "ui/views/Liveness.h"
#include "ui/views/State.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

#include "platform/VirtualLoop.h"
#include "ui/FakeWindowBackend.h"
#include "ui/Layer.h"
#include "ui/Window.h"

#include <gtest/gtest.h>

using namespace ovra;
using namespace std::chrono_literals;

namespace {

struct HostedLayerTests : ::testing::Test {
    VirtualLoop loop;
    FakeWindowBackend backend;
    // The virtual loop is in place before the test body runs, and TearDown clears it while the
    // loop member still exists, so no pointer to a destroyed loop stays behind.
    void SetUp() override { MainLoop::setMain(&loop); }
    void TearDown() override { MainLoop::setMain(nullptr); }
    // The press lasts 50 ms, and the second after the release runs pending work and keeps one
    // click from pairing with the next.
    void click(ViewHost& h, Point p)
    {
        h.handle(WindowEvent{.type = WindowEvent::Type::PointerDown, .position = p, .button = 1});
        loop.advance(50ms);
        h.handle(WindowEvent{.type = WindowEvent::Type::PointerUp, .position = p, .button = 1});
        loop.advance(1s);
    }
};

// What a shader drawer hears: its place on the desktop and the window's scale, the window coming
// and going, and the end.
TEST_F(HostedLayerTests, HostedLayersLearnTheirWindowPlaceScaleAndEnd)
{
    std::vector<std::string> log;
    std::vector<LayerViewContext> updates;
    auto shown = std::make_shared<bool>(true);
    auto drawer = [&] {
        return LayerView("Shader", [] { return Layer::make(); },
                         [&](Layer&, const LayerViewContext& c) { updates.push_back(c); },
                         LayerViewHooks{.dismantle = [&](Layer&) { log.push_back("dismantle"); },
                                        .windowChanged = [&](Layer&, const LayerViewContext& c) {
                                            log.push_back(c.window ? "attached" : "detached");
                                        }});
    };
    // In an isolated host, padded inside the window: the offsets add up.
    ViewHost host(
        [&] {
            return *shown ? VStack(Spacing(0), HAlign::Leading,
                                   {Spacer().frame(10, 30),
                                    IsolatedHost("shader", [&] { return drawer().frame(200, 100).padding(5); }).frame(210, 110)})
                          : EmptyView();
        },
        Size{210, 140});
    // Without a window the layer still gets a context, with a null window and scale 1, and
    // windowChanged stays quiet.
    host.update();
    ASSERT_FALSE(updates.empty());
    EXPECT_EQ(updates.back().window, nullptr);
    EXPECT_EQ(updates.back().scale, 1);
    EXPECT_TRUE(log.empty());

    WindowOptions o;
    o.frame = {100, 50, 210, 140};
    Window window(backend, o); // the fake screen's scale is 2
    host.attach(window);
    ASSERT_EQ(log, (std::vector<std::string>{"attached"}));
    EXPECT_EQ(updates.back().window, &window);
    EXPECT_EQ(updates.back().scale, 2);
    // x is 100 for the window plus 5 of padding; y is 50 plus the 30-high spacer plus 5. The 200
    // by 100 size leaves the padding out.
    EXPECT_EQ(updates.back().desktopRect, (Rect{105, 85, 200, 100}));
    EXPECT_EQ(updates.back().size, (Size{200, 100}));
    size_t count = updates.size();
    host.update();
    EXPECT_EQ(updates.size(), count) << "nothing new: no update";

    host.detach();
    EXPECT_EQ(log.back(), "detached");
    EXPECT_EQ(updates.back().window, nullptr);
    EXPECT_EQ(window.root()->sublayers().size(), 0u);

    host.attach(window);
    *shown = false;
    // Emptying the root while attached ends in dismantle alone; no second "detached" comes before
    // it.
    host.setRoot([&] { return EmptyView(); });
    host.update();
    EXPECT_EQ(log, (std::vector<std::string>{"attached", "detached", "attached", "dismantle"}));
}

struct Scheme : Observable {
    Published<ColorScheme> value{this, ColorScheme::Light};
};

TEST_F(HostedLayerTests, IsolatedHostsCarryTheSchemeTheClockInputAndTheOwnersHitTest)
{
    auto scheme = std::make_shared<Scheme>();
    std::vector<ColorScheme> seen;
    std::vector<double> frames;
    int taps = 0, beneath = 0;
    auto content = [&] {
        return Component("Content", [&](Scope& s) {
            seen.push_back(s.environment(colorScheme));
            return ZStack({TimelineView(TimelineSchedule::animation(),
                                        [&](const TimelineContext&) {
                                            frames.push_back(mediaTime());
                                            return EmptyView();
                                        }),
                           Rectangle(Color::rgb(1, 0, 0)).onTapGesture([&] { ++taps; })});
        });
    };
    WindowOptions o;
    o.frame = {0, 0, 200, 100};
    Window window(backend, o);
    ViewHost host([&] {
        return Component("Owner", [&](Scope& s) {
            // Observing the scheme reruns the owner's body when it changes, and that body passes
            // the new value down through the environment.
            s.observe(scheme);
            // The two children overlap. The predicate gives the isolated host only points left of
            // x = 100, so a tap at 150 falls through to the blue rectangle.
            return ZStack({Rectangle(Color::rgb(0, 0, 1)).onTapGesture([&] { ++beneath; }),
                           IsolatedHost("content", content, [](Point p) { return p.x < 100; })})
                .environment(colorScheme, scheme->value.get());
        });
    }, Size{200, 100});
    host.attach(window);
    window.show();
    loop.advance(200ms);
    EXPECT_GT(frames.size(), 5u) << "the content's every-frame timeline ticks on the window's clock";
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), ColorScheme::Light);

    scheme->value.set(ColorScheme::Dark);
    loop.advance(100ms);
    EXPECT_EQ(seen.back(), ColorScheme::Dark) << "a new scheme reaches the content with the same id";

    click(host, {50, 50});
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(beneath, 0);
    click(host, {150, 50});
    EXPECT_EQ(taps, 1) << "the owner keeps that side for what lies beneath";
    EXPECT_EQ(beneath, 1);
}

} // namespace
