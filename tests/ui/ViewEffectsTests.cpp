/*
 * Renders small trees of solid rectangles and compares the centre pixel with colours worked out by
 * hand for brightness, saturation and blend modes. The static cases run from tables, with a fresh
 * ViewHost per case so that no state carries over. The animated case keeps one host, changes its
 * state inside withAnimation and samples frames at chosen times. All of them run with the
 * fixture's virtual loop installed as the main loop.
 */
#include "ui/views/State.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

#include "platform/VirtualLoop.h"
#include "ui/FrameClock.h"
#include "ui/Image.h"

#include <gtest/gtest.h>

#include <functional>

using namespace ovra;

namespace {

struct ViewEffects : ::testing::Test {
    VirtualLoop loop;
    void SetUp() override { MainLoop::setMain(&loop); }
    void TearDown() override { MainLoop::setMain(nullptr); }
};

// The tolerance of 0.02 is about five steps of an 8-bit channel, enough to absorb rounding in
// rendering. The name identifies the table row that failed.
void expectColor(Color got, Color want, const char* name)
{
    EXPECT_NEAR(got.red, want.red, 0.02) << name;
    EXPECT_NEAR(got.green, want.green, 0.02) << name;
    EXPECT_NEAR(got.blue, want.blue, 0.02) << name;
    EXPECT_NEAR(got.alpha, want.alpha, 0.02) << name;
}

TEST_F(ViewEffects, BrightnessAndSaturationChangeThePixels)
{
    const Color base = Color::rgb(0.6, 0.3, 0.2);
    // Luminance with the Rec. 709 weights, which sum to 1, so a neutral colour would keep its
    // value. Here it comes to about 0.357.
    const double grey = 0.2126 * 0.6 + 0.7152 * 0.3 + 0.0722 * 0.2;
    struct Case {
        const char* name;
        std::function<View(View)> apply;
        Color expected;
    };
    // Brightness adds its amount to each channel and clamps to 0 and 1: 0.2 - 0.25 gives 0.
    // Saturation scales each channel's distance from the grey: at 1.5, red becomes 0.357 + 1.5 ×
    // 0.243, about 0.72, and blue about 0.12. Modifiers apply in the order written, so the stacked
    // case turns grey first and then gains 0.1.
    const Case cases[] = {
        {"brighter", [](View v) { return v.brightness(0.2); }, Color::rgb(0.8, 0.5, 0.4)},
        {"darker", [](View v) { return v.brightness(-0.25); }, Color::rgb(0.35, 0.05, 0.0)},
        {"clamped", [](View v) { return v.brightness(0.6); }, Color::rgb(1.0, 0.9, 0.8)},
        {"grey", [](View v) { return v.saturation(0); }, Color::rgb(grey, grey, grey)},
        {"unchanged", [](View v) { return v.saturation(1); }, Color::rgb(0.6, 0.3, 0.2)},
        {"vivid", [&](View v) { return v.saturation(1.5); },
         Color::rgb(grey + 1.5 * (0.6 - grey), grey + 1.5 * (0.3 - grey), std::max(0.0, grey + 1.5 * (0.2 - grey)))},
        {"both, over a stack", [](View v) { return ZStack({v, Rectangle(Color::clear())}).saturation(0).brightness(0.1); },
         Color::rgb(grey + 0.1, grey + 0.1, grey + 0.1)},
        // A half-covered pixel brightens as much as a solid one (the filter works on straight colour).
        {"translucent", [](View v) { return v.opacity(0.5).compositingGroup().brightness(0.2); },
         Color(0.8, 0.5, 0.4, 0.5)},
    };
    for (const auto& c : cases) {
        ViewHost host([&] { return c.apply(Rectangle(base)); }, {20, 20});
        Image img = host.renderImage(1, 0);
        expectColor(img.pixel(10, 10), c.expected, c.name);
    }
}

TEST_F(ViewEffects, BrightnessAnimatesFromWhatIsOnScreen)
{
    std::function<void(bool)> setBright;
    ViewHost host(
        [&] {
            return Component("Bright", [&](Scope& s) {
                auto bright = s.state(false);
                // Set when the component's body runs, so the host must be updated once before this
                // is called.
                setBright = [bright](bool on) { bright.set(on); };
                return Rectangle(Color::rgb(0.2, 0.2, 0.2)).brightness(bright.get() ? 0.6 : 0);
            });
        },
        {10, 10});
    // The first update establishes brightness 0 as the starting point; the second, after the
    // change, gives the animation its target.
    host.update();
    withAnimation(ViewAnimation::linear(1), [&] { setBright(true); });
    host.update();
    double t = mediaTime();
    // Half of the added 0.6 on a base of 0.2 makes 0.5. The clock is read after the update, so the
    // wider tolerance covers a slightly earlier start. By t + 2 the one-second animation has
    // settled at 0.8.
    EXPECT_NEAR(host.renderImage(1, t + 0.5).pixel(5, 5).red, 0.5, 0.05) << "half way";
    EXPECT_NEAR(host.renderImage(1, t + 2).pixel(5, 5).red, 0.8, 0.02);
}

TEST_F(ViewEffects, BlendModesMixWithWhatLiesBeneath)
{
    const Color below = Color::rgb(0.2, 0.6, 0.4), above = Color::rgb(0.5, 0.5, 0.9);
    struct Case {
        const char* name;
        BlendMode mode;
        Color expected;
    };
    // Each channel is computed separately from both colours. For red, multiply gives 0.2 × 0.5 =
    // 0.1 and screen gives 0.2 + 0.5 - 0.1 = 0.6; for green, plus lighter reaches 1.1 and clamps
    // to 1.
    const Case cases[] = {
        {"plus lighter", BlendMode::PlusLighter, Color::rgb(0.7, 1.0, 1.0)},
        {"multiply", BlendMode::Multiply, Color::rgb(0.1, 0.3, 0.36)},
        {"screen", BlendMode::Screen, Color::rgb(0.6, 0.8, 0.94)},
        {"difference", BlendMode::Difference, Color::rgb(0.3, 0.1, 0.5)},
        {"darken", BlendMode::Darken, Color::rgb(0.2, 0.5, 0.4)},
        {"lighten", BlendMode::Lighten, Color::rgb(0.5, 0.6, 0.9)},
    };
    for (const auto& c : cases)
        for (bool group : {false, true}) {
            // A leaf blends itself; a stack blends its composited whole.
            ViewHost host(
                [&] {
                    // The clear rectangle adds no colour, so the stack must give the same result
                    // as the single leaf.
                    View top = group ? ZStack({Rectangle(above), Rectangle(Color::clear())}) : Rectangle(above);
                    return ZStack({Rectangle(below), top.blendMode(c.mode)});
                },
                {20, 20});
            expectColor(host.renderImage(1, 0).pixel(10, 10), c.expected, c.name);
        }
}

} // namespace
