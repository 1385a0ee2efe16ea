// A per-value animation on a parent animates the children that come and go in the rebuild its
// value changes in, as it animates the ones that stay.
#include "ui/views/Node.h"
#include "ui/views/State.h"
#include "ui/views/ViewHost.h"

#include "platform/VirtualLoop.h"
#include "ui/FrameClock.h"
#include "ui/views/View.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace ovra;

namespace {

struct AnimatedChildrenTests : ::testing::Test {
    VirtualLoop loop;
    void SetUp() override { MainLoop::setMain(&loop); }
    void TearDown() override { MainLoop::setMain(nullptr); }
};

TEST_F(AnimatedChildrenTests, ChildrenThatComeAndGoTakeTheParentsAnimation)
{
    const ViewAnimation linear = ViewAnimation::linear(1), easeOut = ViewAnimation::easeOut(1);
    const double easedQuarter = TimingFunction::easeOut().value(0.25); // ≈ 0.4
    struct Case {
        const char* name;
        Transition transition;
        std::optional<ViewAnimation> animation; // the parent's, for the change of `shown`
        bool inserting;  // the child comes (else it goes)
        int x, y;        // where the red square's pixel is read
        double at;       // seconds into the change
        double red;      // how red the pixel is then
    };
    // The square is 50×50 at the top left of a 100×100 white ground; the pixel read is in the
    // square's place unless it moves in from the right.
    const Case cases[] = {
        {"fades in over the parent's second", Transition::opacity(), linear, true, 25, 25, 0.5, 0.5},
        {"fades out over the parent's second", Transition::opacity(), linear, false, 25, 25, 0.5, 0.5},
        {"fades in along the parent's ease-out", Transition::opacity(), easeOut, true, 25, 25, 0.25, easedQuarter},
        {"fades out along the parent's ease-out", Transition::opacity(), easeOut, false, 25, 25, 0.25, 1 - easedQuarter},
        {"moves in from 50 right: halfway it covers x 25..75", Transition::offset({50, 0}), linear, true, 60, 25, 0.5, 1},
        {"moves in from 50 right: its place's left edge is still white", Transition::offset({50, 0}), linear, true, 10,
         25, 0.5, 0},
        {"without the parent's animation it appears at once", Transition::opacity(), std::nullopt, true, 25, 25, 0.5, 1},
        {"without the parent's animation it goes at once", Transition::opacity(), std::nullopt, false, 25, 25, 0.5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::function<void(bool)> setShown;
        ViewHost host([&] {
            return Component("Card", [&](Scope& s) {
                auto shown = s.state(!c.inserting);
                setShown = [shown](bool v) { shown.set(v); };
                View square = shown.get() ? Rectangle(Color::rgb(1, 0, 0)).frame(50, 50).transition(c.transition)
                                          : EmptyView();
                View ground = ZStack({Rectangle(Color::white()).frame(100, 100), square}, Alignment::topLeading());
                // The value the animation follows stays put when the parent doesn't animate.
                return ground.animation(c.animation.value_or(linear), c.animation ? shown.get() : true);
            });
        }, {100, 100});
        host.update();
        double t0 = mediaTime();
        setShown(c.inserting);
        host.update();
        auto greenAt = [&](double t) { return host.renderImage(1, t0 + t).pixel(c.x, c.y).green; };
        // Red has no green: 1 - green is how red the pixel is.
        EXPECT_NEAR(1 - greenAt(c.at), c.red, 0.05);
        bool ends = c.inserting && (c.x < 50);
        EXPECT_NEAR(1 - greenAt(1.1), ends ? 1.0 : 0.0, 0.05) << "settled";
    }
}

} // namespace
