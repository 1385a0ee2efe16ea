// The backgrounds' part of a theme inspection: shader or canvas, and the GPU time of a frame.
#include "backgrounds/AuditMeasurements.h"
#include "backgrounds/EffectChecks.h"
#include "backgrounds/EffectCompiles.h"
#include "backgrounds/ThemeBackgroundView.h"
#include "gpu/GpuContext.h"
#include "platform/Settings.h"
#include "theme-rendering/ThemeAudit.h"
#include "theme-rendering/ThemeRendering.h"
#include "themes/OverlayTheme.h"
#include "themes/services/OvraSignals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ovra;

namespace {

// Checks how a theme's background is classed as shader or canvas, and what a frame of it is
// reported to cost. Both tests build their themes here, from midnight with its animation replaced
// and its scene removed. The first needs no GPU and covers the classes and a canvas's CPU cost.
// The second needs one, and takes a custom effect from unchecked, when Liquid is measured in its
// place, to checked, when its own cost is noted.
OverlayTheme animated(AnimatedKind kind)
{
    OverlayTheme theme = OverlayTheme::named("midnight");
    theme.animation = kind;
    theme.scene.reset();
    return theme;
}

} // namespace

TEST(AuditMeasurements, ShadersOnTheGpuCanvasesOnTheCpu)
{
    installThemeBackground(nullptr);
    EXPECT_EQ(AuditMeasurements::shaderKind(AnimatedKind::Liquid), 0);
    EXPECT_EQ(AuditMeasurements::shaderKind(AnimatedKind::Silk), 1);
    EXPECT_EQ(AuditMeasurements::shaderKind(AnimatedKind::Scanlines), std::nullopt);
    // Custom has no built-in shader number, yet it isn't a canvas: the next test finds its cost
    // reported as on the GPU.
    EXPECT_EQ(AuditMeasurements::shaderKind(AnimatedKind::Custom), std::nullopt);

    ThemeAudit::Cost scanlines = ThemeAudit::measure(ThemeRenderer::standard(), animated(AnimatedKind::Scanlines));
    EXPECT_FALSE(scanlines.backgroundOnGPU);
    EXPECT_GT(scanlines.backgroundMs, 0) << "drawing scanlines costs the CPU something";
}

TEST(AuditMeasurements, AShaderFrameHasAGpuTimeAndAnUncheckedEffectIsMeasuredAsLiquid)
{
    // The skip comes before any shared state is changed, so there is nothing to put back.
    if (!GpuContext::available())
        GTEST_SKIP() << "no GPU";
    installThemeBackground(nullptr);
    Settings::standard().remove("effectChecks");
    CustomEffectsTesting::resetCompileCache();
    // No program exists at this path, so a helper child can't pass the effect midway; its verdict
    // comes only from the save further down.
    CustomEffectsTesting::setHelperExecutable(std::string("/nonexistent/ovra"));
    OvraSignals::muted = true;

    OverlayTheme liquid = animated(AnimatedKind::Liquid);
    auto ms = AuditMeasurements::gpuMs({&liquid, 0, false, 0.5});
    ASSERT_TRUE(ms);
    // Infinity is also greater than 0, so the finite check is needed beside the comparison.
    EXPECT_TRUE(std::isfinite(*ms) && *ms > 0);
    ThemeAudit::Cost cost = ThemeAudit::measure(ThemeRenderer::standard(), liquid);
    EXPECT_TRUE(cost.backgroundOnGPU);
    EXPECT_GT(cost.backgroundMs, 0);
    EXPECT_TRUE(cost.notes.empty());

    OverlayTheme custom = animated(AnimatedKind::Custom);
    custom.customEffect = CustomEffect{.name = "Glow",
                                       .source = "float4 effect(float2 uv, float2 p, float t, constant U &u) {\n"
                                                 "    return float4(u.c1.rgb + 0.2 * sin(t + p.x), 1.0);\n}\n",
                                       .renderScale = 1.0};
    // gpuMs gives no value for an unchecked effect, whereas the full measurement below falls back
    // to Liquid and says so in a note.
    EXPECT_FALSE(AuditMeasurements::gpuMs({&custom, 0, true, 0.5})) << "no time of an effect that hasn't passed its check";
    ThemeAudit::Cost waiting = ThemeAudit::measure(ThemeRenderer::standard(), custom);
    EXPECT_TRUE(waiting.backgroundOnGPU);
    EXPECT_GT(waiting.backgroundMs, 0) << "liquid stands in";
    EXPECT_EQ(waiting.notes, std::vector<std::string>{"The custom effect hasn't passed its check yet, so Liquid stands in."});

    // Records a passing verdict by hand. It is filed under the hash of the source, so it counts
    // for this exact text and an edited effect would need its own.
    CustomEffects::save({true, std::nullopt, 0.2}, CustomEffects::hash(custom.customEffect->source));
    ThemeAudit::Cost ready = ThemeAudit::measure(ThemeRenderer::standard(), custom);
    EXPECT_GT(ready.backgroundMs, 0);
    ASSERT_EQ(ready.notes.size(), 1u);
    // rfind with position 0 tests only the start of the note, because the cost that follows varies
    // from run to run. The scale of 1.0 is printed with two decimals.
    EXPECT_EQ(ready.notes[0].rfind("At renderScale 1.00 the effect costs ", 0), 0u) << ready.notes[0];

    // The helper path, compile cache and muting are shared by the whole process, so they are put
    // back for the tests that run after this one.
    CustomEffectsTesting::setHelperExecutable(std::nullopt);
    CustomEffectsTesting::resetCompileCache();
    OvraSignals::muted = false;
}
