// A new custom effect in a real window on Xvfb: liquid is drawn live while the effect is checked in
// a child and compiled in the background, then the effect itself, still live on the render thread.
#include "backgrounds/EffectChecks.h"
#include "backgrounds/EffectCompiles.h"
#include "backgrounds/ShaderPipelines.h"
#include "backgrounds/ThemeBackgroundView.h"
#include "gpu/GpuContext.h"
#include "platform/PerfRecorder.h"
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"
#include "themes/OverlayTheme.h"
#include "themes/services/OvraSignals.h"
#include "ui/Window.h"
#include "ui/WindowBackend.h"
#include "ui/views/ViewHost.h"

#include "../ui/XvfbChild.h"
#include "ui/views/View.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

using namespace ovra;

namespace {

// Steps the window by hand for `ms` of real time: Qt events, then queued tasks, then the manual
// frame clock. Without pump() no frame would be due.
void run(VirtualLoop& loop, ovra::Window& window, int ms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        QGuiApplication::processEvents();
        loop.runUntilIdle();
        window.clock().pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
}

// Runs until the shader series holds at least `count` frames, at most `seconds`.
std::size_t runForFrames(VirtualLoop& loop, ovra::Window& window, std::size_t count, int seconds)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (PerfRecorder::shared().series("shader").size() < count && std::chrono::steady_clock::now() < end)
        run(loop, window, 20);
    return PerfRecorder::shared().series("shader").size();
}

// The limits sit around the effect's two colours, (1, 0, 0) and (0, 0.3, 1). For blue, green must
// lie between 0.15 and 0.45, so a pure blue does not pass for the band.
bool red(Color c) { return c.red > 0.85 && c.green < 0.15 && c.blue < 0.15; }
bool blue(Color c) { return c.blue > 0.85 && c.red < 0.15 && c.green > 0.15 && c.green < 0.45; }

} // namespace

TEST(LiveEffect, LiquidWhileCheckedAndCompiledThenTheEffectOnTheRenderThread)
{
    if (rerunOnXvfb("1280x720x24"))
        return;
    if (!GpuContext::available())
        GTEST_SKIP() << "no GPU";
    MainLoop* previous = &MainLoop::main();
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    Settings::standard().remove("effectChecks");
    CustomEffectsTesting::resetCompileCache();
    CustomEffectsTesting::setHelperExecutable(OVRA_EXECUTABLE);
    OvraSignals::muted = true;
    // Liquid has to be available first, since it is what the window shows while the effect is
    // being prepared.
    ASSERT_TRUE(ShaderPipelines::pipeline(ShaderKind::Liquid));
    ShaderPipelines::warmUpThreads();

    OverlayTheme theme = OverlayTheme::named("molten");
    // Only the animation is swapped, and tint, vignette and grain are switched off so that the
    // shader's own colours reach the pixels read below.
    theme.animation = AnimatedKind::Custom;
    theme.tint = Color::clear();
    theme.vignette = 0;
    theme.grain = false;
    CustomEffect effect;
    effect.name = "Bands";
    // Red and blue bands a quarter of the width apart, swaying by a tenth of a band.
    effect.source = "float4 effect(float2 uv, float2 p, float t, constant U &u) {\n"
                    "    float band = step(0.5, fract(uv.x * 4.0 + 0.1 * sin(t * 3.0)));\n"
                    "    return float4(mix(float3(1, 0, 0), float3(0, 0.3, 1), band), 1.0);\n}\n";
    theme.customEffect = effect;
    std::string hash = CustomEffects::hash(effect.source);

    auto backend = makeX11WindowBackend();
    PerfRecorder::shared().start();
    {
        WindowOptions options;
        options.frame = {0, 0, 640, 360};
        options.transparent = false;
        auto window = std::make_unique<ovra::Window>(*backend, options, FrameClock::Mode::Manual);
        // Taken before the view exists, so a rise can only come from work done after this point.
        int ready = EffectCompiles::shared()->ready.get();
        ViewHost host([&] { return ThemeBackgroundView(theme, true, true); }, {640, 360});
        host.attach(*window);
        window->show();
        // Liquid stands in, live, until the effect has passed its check and compiled (which takes
        // the check child longer than these frames on any machine).
        std::size_t standIn = runForFrames(loop, *window, 6, 10);
        EXPECT_GE(standIn, 6u) << "liquid did not animate in the effect's place";
        // Once the effect has compiled, a picture could no longer prove that liquid stood in, so
        // the test stops here.
        ASSERT_LE(EffectCompiles::shared()->ready.get(), ready) << "compiled before liquid was seen";
        Image before = window->compositor().renderImage({640, 360}, 1, 0);
        // Both bands together mark the effect; liquid may happen to match one of the colours at a
        // single point.
        EXPECT_FALSE(red(before.pixel(20, 180)) && blue(before.pixel(120, 180))) << "the effect drew before its check";

        auto start = std::chrono::steady_clock::now();
        // Waits in slices of 50 ms so the window keeps drawing meanwhile. If nothing compiles
        // within 60 s, the assertion after it reports the stored error.
        while (EffectCompiles::shared()->ready.get() <= ready && std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
            run(loop, *window, 50);
        ASSERT_GT(EffectCompiles::shared()->ready.get(), ready)
            << CustomEffects::savedCheck(hash).value_or(CheckResult{}).error.value_or("unchecked");
        auto verdict = CustomEffects::savedCheck(hash);
        ASSERT_TRUE(verdict);
        EXPECT_TRUE(verdict->ok) << "checked in the child, stored as passed";
        EXPECT_TRUE(verdict->gpuMs);

        // Frames up to here may still show liquid. Six more are awaited before the first picture,
        // so that the switch to the effect has come through.
        std::size_t landed = PerfRecorder::shared().series("shader").size();
        std::size_t switched = runForFrames(loop, *window, landed + 6, 10);
        Image a = window->compositor().renderImage({640, 360}, 1, 0);
        EXPECT_GE(runForFrames(loop, *window, switched + 6, 10), switched + 6) << "the effect is not drawn live";
        // Three pictures a third of the sway's period apart can't all be the same.
        run(loop, *window, 350);
        Image b = window->compositor().renderImage({640, 360}, 1, 0);
        run(loop, *window, 350);
        Image c = window->compositor().renderImage({640, 360}, 1, 0);
        // Every picture must show the bands in place, whatever the sway. The reads at heights 20
        // and 340 tell vertical bands from a patch of red.
        for (const Image* shown : {&a, &b, &c}) {
            EXPECT_TRUE(red(shown->pixel(20, 180))) << "a red band at the left edge";
            EXPECT_TRUE(blue(shown->pixel(120, 180))) << "a blue band next to it";
            EXPECT_TRUE(red(shown->pixel(20, 20)) && red(shown->pixel(20, 340))) << "bands run top to bottom";
        }
        // One equal pair is allowed: a sine passes the same value twice in a period, so two
        // moments can look alike while a third differs.
        EXPECT_TRUE(a != b || b != c) << "the bands sway with the clock";
        EXPECT_TRUE(b.writePng(std::string(OVRA_RENDER_DIR) + "/live-effect.png"));
        EXPECT_TRUE(before.writePng(std::string(OVRA_RENDER_DIR) + "/live-effect-before.png"));
        host.detach();
        window.reset();
    }
    PerfRecorder::shared().stop();
    CustomEffectsTesting::setHelperExecutable(std::nullopt);
    OvraSignals::muted = false;
    // Put back before the local loop is destroyed, so the main loop pointer is not left dangling.
    MainLoop::setMain(previous);
}
