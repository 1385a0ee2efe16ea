/*
 * Checks the values handed to the shaders, without drawing anything: which animated kinds have a
 * shader, which two colours a theme gives, and the time, urgency and click put in the uniforms.
 * The cases are tables of inputs and expected results worked out by hand. Times are made from
 * seconds since 2001, so that whole hours and distances from a meeting's start are easy to read
 * off.
 */
#include "backgrounds/ShaderKind.h"
#include "backgrounds/ShaderUniforms.h"
#include "overlay/OverlayEnvironment.h"
#include "overlay/Urgency.h"
#include "themes/OverlayTheme.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ovra;

namespace {

SystemTime at2001(double seconds)
{
    // 978307200 is the Unix time of the start of 2001 in UTC. It is a whole number of hours, so a
    // time's place within its hour is the same counted from either year.
    return SystemTime(std::chrono::duration_cast<SystemTime::duration>(std::chrono::duration<double>(978307200 + seconds)));
}

} // namespace

TEST(ShaderKind, MapsAnimatedKindsWithAndWithoutCanvasEffects)
{
    struct Row {
        AnimatedKind animated;
        std::optional<ShaderKind> gpu, withCanvasEffects;
    };
    // With canvas effects on, four kinds lose their shader: Starfield, Aurora, Fog and Synthwave.
    // Scanlines and Custom have none either way.
    const Row rows[] = {
        {AnimatedKind::Liquid, ShaderKind::Liquid, ShaderKind::Liquid},
        {AnimatedKind::Silk, ShaderKind::Silk, ShaderKind::Silk},
        {AnimatedKind::Nebula, ShaderKind::Nebula, ShaderKind::Nebula},
        {AnimatedKind::Ink, ShaderKind::Ink, ShaderKind::Ink},
        {AnimatedKind::Rain, ShaderKind::Rain, ShaderKind::Rain},
        {AnimatedKind::Starfield, ShaderKind::Starfield, std::nullopt},
        {AnimatedKind::Aurora, ShaderKind::Aurora, std::nullopt},
        {AnimatedKind::Fog, ShaderKind::Fog, std::nullopt},
        {AnimatedKind::Synthwave, ShaderKind::Synthwave, std::nullopt},
        {AnimatedKind::Scanlines, std::nullopt, std::nullopt},
        {AnimatedKind::Custom, std::nullopt, std::nullopt},
    };
    for (const Row& r : rows) {
        ShaderKindTesting::setCanvasEffects(false);
        EXPECT_EQ(shaderKind(r.animated), r.gpu) << rawValue(r.animated);
        ShaderKindTesting::setCanvasEffects(true);
        EXPECT_EQ(shaderKind(r.animated), r.withCanvasEffects) << rawValue(r.animated);
    }
    // The switch is global and the loop leaves it on, so it is turned off for the tests that
    // follow.
    ShaderKindTesting::setCanvasEffects(false);
    EXPECT_EQ(shaderKindFromRaw(8), ShaderKind::Synthwave);
    EXPECT_FALSE(shaderKindFromRaw(9));
    EXPECT_FALSE(shaderKindFromRaw(-1));
    for (int k = 0; k < shaderKindCount; ++k) {
        bool see = k == 2 || k == 4 || k == 5 || k == 6 || k == 7;
        EXPECT_EQ(translucent(ShaderKind(k)), see) << k;
    }
}

TEST(ShaderColors, FollowThePaletteThenTheBackground)
{
    Color red = Color::rgb(1, 0, 0), green = Color::rgb(0, 1, 0), blue = Color::rgb(0, 0, 1);
    OverlayTheme theme;
    theme.accent = blue;
    struct Row {
        std::vector<Color> palette;
        ThemeBackground background;
        Color c1, c2;
    };
    // A palette of three gives its first two colours, while a palette of one is passed over for
    // the background. A gradient gives both of its colours, a solid gives its own and the accent
    // at 0.3, and a blur or a picture gives black and the accent at 0.4.
    const Row rows[] = {
        {{red, green, blue}, {ThemeBackground::Blur{}}, red, green},
        {{red}, {ThemeBackground::Gradient{green, blue, 90, 0}}, green, blue},
        {{}, {ThemeBackground::Solid{green, 0.2}}, green, blue.opacity(0.3)},
        {{red}, {ThemeBackground::Blur{0.3}}, Color::black(), blue.opacity(0.4)},
        {{}, {ThemeBackground::Image{"x", 0, false}}, Color::black(), blue.opacity(0.4)},
    };
    for (const Row& r : rows) {
        theme.palette = r.palette;
        theme.background = r.background;
        auto [c1, c2] = shaderColors(theme);
        EXPECT_EQ(c1, r.c1);
        EXPECT_EQ(c2, r.c2);
    }
    // The colour's own opacity does not reach the shader.
    EXPECT_EQ(shaderColor(blue.opacity(0.3)), (std::array<float, 4>{0, 0, 1, 1}));
}

TEST(ShaderUniforms, FrameValuesAroundTheStart)
{
    SystemTime start = at2001(7200 + 1000);
    Urgency urgency{start};
    struct Row {
        double secondsFromStart;
        float urgency, pad;
    };
    // Urgency grows as a square over the last minute: 30 s before the start it is (1 - 30/60)² =
    // 0.25. It peaks at 1 on the start and is back at 0.25 ten seconds later. The pad is -1 until
    // the start, then counts the seconds since it.
    const Row rows[] = {
        {-61, 0, -1}, {-30, 0.25f, -1}, {-1, float(std::pow(1 - 1 / 60.0, 2)), -1},
        {0, 1, 0}, {3, 0.625f, 3}, {10, 0.25f, 10},
    };
    for (const Row& r : rows) {
        ShaderUniforms u;
        SystemTime d = start + std::chrono::duration_cast<SystemTime::duration>(std::chrono::duration<double>(r.secondsFromStart));
        applyFrameValues(u, d, urgency);
        EXPECT_NEAR(u.urgency, r.urgency, 1e-5) << r.secondsFromStart;
        EXPECT_NEAR(u.pad, r.pad, 1e-4) << r.secondsFromStart;
        // The urgency's extra time is added before the wrap at 3600. Without any extra, the start
        // itself, 8200 s, would give 8200 - 2 × 3600 = 1000.
        double expectedTime = std::fmod(8200 + r.secondsFromStart + urgency.extraTime(d, 1.5), 3600);
        EXPECT_NEAR(u.time, expectedTime, 1e-3) << r.secondsFromStart;
    }
    // Without a meeting the time wraps at every full hour of UTC.
    ShaderUniforms u;
    applyFrameValues(u, at2001(3600 * 5 - 0.5), std::nullopt);
    EXPECT_NEAR(u.time, 3599.5, 1e-3);
    applyFrameValues(u, at2001(3600 * 5), std::nullopt);
    EXPECT_NEAR(u.time, 0, 1e-3);
    EXPECT_EQ(u.urgency, 0);
    EXPECT_EQ(u.pad, -1);
}

TEST(ShaderUniforms, ClickIsAFractionOfTheViewAndItsAge)
{
    ShaderUniforms u;
    ClickRipple click{"a", {300, 100}, at2001(100)};
    // 300 of 600 points is 0.5 and 100 of 400 is 0.25; the third value is the age, 100.5 - 100 s.
    // These are exact in binary, so they can be compared for equality.
    applyClick(u, click, at2001(100.5), {600, 400});
    EXPECT_EQ(u.click, (std::array<float, 4>{0.5f, 0.25f, 0.5f, 1}));
    ShaderUniforms untouched;
    // A view with no width has no fraction to give, so the uniform keeps its zeros.
    applyClick(untouched, click, at2001(101), {0, 400});
    EXPECT_EQ(untouched.click, (std::array<float, 4>{}));
}
