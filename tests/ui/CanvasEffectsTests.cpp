/*
 * Renders small views whose canvases draw shadows and blurs, then probes single pixels where the
 * effect must be present, half faded or gone. The probe points are in the host's coordinates and
 * follow from the layout, the offset and the blur, so changing one of these moves the places to
 * probe.
 */
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

#include "platform/VirtualLoop.h"
#include "ui/Canvas.h"
#include "ui/Image.h"

#include <gtest/gtest.h>

using namespace ovra;

namespace {

// Makes a virtual loop the main loop before the test body builds its host. The host is local to
// that body, so it is gone before the loop is unset and destroyed.
struct CanvasEffectsTests : ::testing::Test {
    VirtualLoop loop;
    void SetUp() override { MainLoop::setMain(&loop); }
    void TearDown() override { MainLoop::setMain(nullptr); }
};

} // namespace

TEST_F(CanvasEffectsTests, ShadowsAndBlursInsideACanvasReachPastItsFrame)
{
    struct Case {
        const char* name;
        double scale;
    };
    for (Case c : {Case{"at 1x", 1}, Case{"at 2x", 2}}) {
        // A 60 × 60 canvas: a white square with a black shadow below it, and a red square blurred.
        ViewHost host([&] {
            // The row is 60 + 40 + 60 = 160 wide and 60 high, so centring it in 200 × 100 leaves
            // 20 on every side.
            return HStack(Spacing(40), {CanvasView([](Canvas& canvas, Size) {
                                            canvas.drawWithShadow(Color::black(), 3, {0, 12}, [](Canvas& inner) {
                                                inner.fillRect({10, 10, 40, 40}, Color::white());
                                            });
                                        }).frame(60, 60),
                                        CanvasView([](Canvas& canvas, Size) {
                                            canvas.drawBlurred(4, [](Canvas& inner) {
                                                inner.fillRect({0, 0, 60, 60}, Color::rgb(1, 0, 0));
                                            });
                                        }).frame(60, 60)});
        }, {200, 100});
        Image picture = host.renderImage(c.scale);
        if (c.scale == 2)
            picture.writePng("/tmp/viewsa-canvas-effects.png");
        auto px = [&](double x, double y) { return picture.pixel(int(x * c.scale), int(y * c.scale)); };
        // The canvases sit at x 20…80 and 120…180, y 20…80.
        EXPECT_GT(px(50, 50).red, 0.99) << c.name << ": the square itself";
        // The square covers y 30 to 70 and its shadow, 12 lower, 42 to 82. So 75 is well inside
        // the shadow, 82 is its half-faded edge, and 98 lies more than five deviations of 3 beyond
        // it.
        EXPECT_GT(px(50, 75).alpha, 0.9) << c.name << ": the shadow below the square";
        EXPECT_LT(px(50, 75).red, 0.05) << c.name;
        EXPECT_GT(px(50, 82).alpha, 0.3) << c.name << ": past the canvas's frame";
        EXPECT_LT(px(50, 98).alpha, 0.02) << c.name << ": it fades";
        EXPECT_LT(px(35, 29).alpha, 0.01) << c.name << ": nothing above";
        EXPECT_NEAR(px(150, 50).alpha, 1, 0.02) << c.name << ": the blurred square's middle";
        EXPECT_NEAR(px(120, 50).alpha, 0.5, 0.12) << c.name << ": its edge, half covered";
        // Four points out is one deviation, where a Gaussian edge still has about 0.16 of its
        // strength.
        EXPECT_GT(px(116, 50).alpha, 0.05) << c.name << ": the blur reaches past the frame";
    }
}

// The effects follow the canvas's transform (offsets and radii in its units) and nest.
TEST_F(CanvasEffectsTests, EffectsFollowTheCanvasTransformAndNest)
{
    ViewHost host([&] {
        return CanvasView([](Canvas& canvas, Size) {
                   canvas.translate(30, 30);
                   canvas.scale(0.5, 0.5);
                   // A 40 × 40 square drawn 20 × 20 at (30, 30); its shadow 20 points lower.
                   canvas.drawWithShadow(Color::rgb(0, 0, 1), 4, {0, 40}, [](Canvas& inner) {
                       // A blur of 0 must pass the drawing through unchanged, and the shadow
                       // around it must still take its shape.
                       inner.drawBlurred(0, [](Canvas& c) { c.fillRect({0, 0, 40, 40}, Color::white()); });
                   });
               })
            .frame(100, 100);
    }, {100, 100});
    Image picture = host.renderImage(2);
    auto px = [&](double x, double y) { return picture.pixel(int(x * 2), int(y * 2)); };
    EXPECT_GT(px(40, 40).red, 0.99) << "the square, unblurred";
    EXPECT_GT(px(40, 63).blue, 0.9) << "the shadow, moved by the scaled offset";
    EXPECT_LT(px(40, 63).red, 0.05);
    // The shadow ends at y 70, so 75 is 2.5 deviations out when the blur is halved to 2. Left at 4
    // it would be 1.25, with about a tenth of the alpha remaining, and this would fail.
    EXPECT_LT(px(40, 75).alpha, 0.05) << "its blur scaled too (3 deviations are 6 points)";
    EXPECT_LT(px(62, 40).alpha, 0.01) << "nothing beside the square";
}
