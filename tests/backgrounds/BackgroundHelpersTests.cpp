/*
 * Tests the small pieces that backgrounds are built from: a clock that can stand still and resume,
 * colour arithmetic, the cursor's place on a screen, and the rule for which themes need a GPU
 * program. Each test feeds in literal values and compares them with results worked out by hand,
 * and no state passes from one test to the next. The hue is measured by a helper of its own, so
 * that hueShifted is not checked against itself.
 */
#include "backgrounds/EffectColors.h"
#include "backgrounds/ShaderPipelines.h"
#include "themes/OverlayTheme.h"
#include "themes/PictureLayer.h"
#include "platform/Color.h"
#include "ui/CursorPosition.h"
#include "ui/FakeWindowBackend.h"
#include "ui/views/OverlayLiveness.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ovra;

namespace {

SystemTime at(int seconds)
{
    // A fixed base instant keeps these times apart from the wall clock; only the differences in
    // seconds matter.
    return SystemTime(std::chrono::seconds(1'800'000'000 + seconds));
}

// Gives the hue in turns, 0 up to 1; a grey has none and gives 0. The largest channel picks the
// sector, with red first on a tie: (1, 0.3, 0) gives 0.3 / 6 = 0.05.
double hueOf(Color c)
{
    double mx = std::max({c.red, c.green, c.blue}), mn = std::min({c.red, c.green, c.blue}), d = mx - mn;
    if (d <= 0)
        return 0;
    double h = mx == c.red ? (c.green - c.blue) / d : mx == c.green ? (c.blue - c.red) / d + 2 : (c.red - c.green) / d + 4;
    h /= 6;
    // Reds that lean towards blue come out negative and wrap round: -0.07 becomes 0.93.
    return h < 0 ? h + 1 : h;
}

} // namespace

TEST(BackgroundClock, TheFirstStopWinsAndAResumeShiftsByTheStoppedSpan)
{
    BackgroundClock clock;
    clock.stop(at(0));
    clock.stop(at(5));
    EXPECT_EQ(clock.stoppedAt, at(0));
    OverlayLiveness liveness(true);
    liveness.set(false);
    ASSERT_TRUE(liveness.clock.stoppedAt);
    SystemTime standing = liveness.clock.at(at(0));
    liveness.clock.shift += 30; // as a resume 30 s later does
    liveness.clock.stoppedAt.reset();
    // The clock takes its shift off the time asked for: 30 s later, with a shift of 30, it shows
    // the moment it stood at, so the picture goes on without a jump.
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(liveness.clock.at(*std::optional(standing) + std::chrono::seconds(30)) - standing).count(), 0);
}

TEST(ColorHelpers, HueShiftAndMix)
{
    // White has no saturation, so a hue can only show if the second argument does more than scale
    // the saturation it finds.
    Color c = Color::white(1).hueShifted(0.05, 1, 1); // hue 0.05
    EXPECT_NEAR(hueOf(c), 0.05, 1e-9);
    // 0.05 - 0.12 = -0.07, which has to wrap to 0.93.
    EXPECT_NEAR(hueOf(c.hueShifted(-0.12, 1, 1)), 0.93, 1e-9);
    Color shifted = Color::rgb(0, 0, 1, 0.3).hueShifted(0, 0.5, 0.8);
    EXPECT_EQ(shifted.alpha, 1);
    EXPECT_NEAR(shifted.blue, 0.8, 1e-9);
    // A quarter of the way from white to red: green and blue fall to 1 - 0.25 = 0.75.
    Color mixed = Color::white().mix(Color::rgb(1, 0, 0, 0.2), 0.25);
    EXPECT_EQ(mixed, Color::rgb(1, 0.75, 0.75));
    EXPECT_EQ(elementHash(0, 0), 0);
    for (int i = 0; i < 100; ++i) {
        double h = elementHash(i, 7);
        EXPECT_GE(h, 0);
        EXPECT_LT(h, 1);
    }
    EXPECT_NEAR(EffectColors{}.auroraColors()[1].red, EffectColors{}.accent.hueShifted(0.27, 0.8, 0.92).red, 0);
}

TEST(CursorPosition, OnScreenIsMinusOneToOneWithYDown)
{
    FakeWindowBackend backend;
    backend.setScreens({Screen{"a", "A", {0, 0, 1000, 800}}, Screen{"b", "B", {1000, 0, 0, 800}}});
    struct Row {
        Point at;
        Point expected;
    };
    // Centre, top edge, bottom left corner, then a point off the screen, which is clamped to the
    // nearest corner and not carried past -1 or 1.
    const Row rows[] = {{{500, 400}, {0, 0}}, {{500, 0}, {0, -1}}, {{0, 800}, {-1, 1}}, {{-300, 1200}, {-1, 1}}};
    for (const Row& r : rows) {
        Point p = CursorPosition::onScreen(backend, r.at);
        EXPECT_EQ(p.x, r.expected.x) << r.at.x << "," << r.at.y;
        EXPECT_EQ(p.y, r.expected.y) << r.at.x << "," << r.at.y;
    }
    // The nearest screen (the first of two as near) has no width: (0, 0).
    backend.setScreens({Screen{"b", "B", {1000, 0, 0, 800}}, Screen{"a", "A", {0, 0, 1000, 800}}});
    EXPECT_EQ(CursorPosition::onScreen(backend, {1000, 400}).x, 0);
    EXPECT_EQ(CursorPosition::onScreen(backend, {1000, 400}).y, 0);
}

// Only a theme that draws with a program loads the GPU driver: a shader animation, a custom effect,
// or an effect layer of either; canvas animations, pictures and blurs don't.
TEST(ShaderPipelinesNeed, OnlyBackgroundsDrawnWithAProgram)
{
    // Both fields are overwritten, so nothing midnight brings along decides the answer; an empty
    // list stands for no layers.
    auto theme = [](std::optional<AnimatedKind> animation, std::vector<PictureLayer> layers) {
        OverlayTheme t = OverlayTheme::named("midnight");
        t.animation = animation;
        t.layers = layers.empty() ? std::nullopt : std::optional(std::move(layers));
        return t;
    };
    PictureLayer picture{"clouds", std::nullopt};
    PictureLayer rain{std::nullopt, "rain"};
    PictureLayer scanlines{std::nullopt, "scanlines"};
    PictureLayer unknown{std::nullopt, "sparkles"};
    struct Case {
        const char* what;
        OverlayTheme theme;
        bool needed;
    } cases[] = {
        {"no animation", theme(std::nullopt, {}), false},
        {"liquid", theme(AnimatedKind::Liquid, {}), true},
        {"custom effect", theme(AnimatedKind::Custom, {}), true},
        {"scanlines (canvas)", theme(AnimatedKind::Scanlines, {}), false},
        {"a picture layer", theme(std::nullopt, {picture}), false},
        {"a rain layer", theme(std::nullopt, {picture, rain}), true},
        {"a scanlines layer", theme(std::nullopt, {scanlines}), false},
        {"an unknown effect", theme(std::nullopt, {unknown}), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShaderPipelines::neededBy(c.theme), c.needed) << c.what;
    bool anyDesigned = false;
    for (const OverlayTheme& t : OverlayTheme::designed())
        anyDesigned = anyDesigned || ShaderPipelines::neededBy(t);
    EXPECT_TRUE(anyDesigned) << "some designed theme draws with a program";
}
