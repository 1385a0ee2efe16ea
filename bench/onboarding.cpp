// The setup screen at 1920 × 1080 in software:
// - one thumbnail warm-up job (decoding a shipped picture into the tiles' store);
// - the theme step's first display once warmed;
// - a step slide: each frame of the move, and whether either step is drawn again (it should only move);
// - a tile pick: the restyle and its first frame, then the cross-fade's frames over a picture theme;
// - the frames a still theme at rest asks for (none).
#include "calendar/Scheduler.h"
#include "calendar/auth/CalendarAuth.h"
#include "calendar/auth/TokenStore.h"
#include "calendar/FakeCalendarSource.h"
#include "platform/OvraClock.h"
#include "platform/SecretStore.h"
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"
#include "service/OnboardingFlow.h"
#include "service/OnboardingView.h"
#include "service/onboarding/TileImages.h"
#include "support/TestSetup.h"
#include "ui/Compositor.h"
#include "ui/FrameClock.h"
#include "ui/QtBridge.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

#include "BlitReference.h"
#include "Instructions.h"
#include "ViewDriving.h"

#include <QImage>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

using namespace ovra;
using bench::app;
using Step = OnboardingFlow::Step;

namespace {

const bool privateHome = [] {
    ovra::testing::usePrivateHome("bench-onboarding", {.removeAtExit = true});
    return true;
}();

constexpr Size screen{1920, 1080};

struct Rig {
    VirtualLoop loop;
    test::FakeCalendarSource source;
    MemorySecretStore secrets;
    std::unique_ptr<TokenStore> tokens;
    std::unique_ptr<CalendarAuth> auth;
    std::unique_ptr<Scheduler> scheduler;
    std::unique_ptr<OnboardingFlow> flow;
    std::unique_ptr<ViewHost> host;
    Compositor compositor;
    QImage target = makeSurface(int(screen.width), int(screen.height));

    explicit Rig(Step step, const std::string& theme = "midnight")
    {
        MainLoop::setMain(&loop);
        OvraClock::override = loop.now();
        Settings& settings = Settings::standard();
        settings.removePersistentDomain();
        settings.set("theme", theme);
        tokens = std::make_unique<TokenStore>(secrets, "");
        auth = std::make_unique<CalendarAuth>(*tokens, secrets, settings);
        scheduler = std::make_unique<Scheduler>(source, settings);
        flow = std::make_unique<OnboardingFlow>(settings, [] { return false; });
        flow->setStep(step);
    }
    ~Rig()
    {
        host.reset();
        flow.reset();
        scheduler.reset();
        auth.reset();
        OvraClock::override.reset();
        MainLoop::setMain(nullptr);
    }
    void open()
    {
        OnboardingView v;
        v.flow = flow.get();
        v.auth = auth.get();
        v.scheduler = scheduler.get();
        v.hasAccess = [] { return false; };
        v.baseTheme = OverlayTheme::named("midnight");
        v.settings = &Settings::standard();
        v = v.current();
        host = std::make_unique<ViewHost>([v] { return v.body(); }, screen);
        bench::settle(*host, loop);
        compositor.setRoot(host->layer());
        compositor.renderDamaged(target, 1, mediaTime());
    }
    void frame()
    {
        loop.advance(std::chrono::microseconds(16667));
        bench::drain(loop);
        double t = mediaTime();
        host->frame(t);
        compositor.renderDamaged(target, 1, t);
        bench::drain(loop);
    }
    bool busy() { return compositor.needsFrame() || host->needsUpdate(); }
    void toRest()
    {
        for (int n = 0; busy() && n < 240; ++n)
            frame();
    }
};

std::vector<std::string> pickableIDs()
{
    std::vector<std::string> ids;
    for (const OverlayTheme& t : OnboardingView::pickable())
        ids.push_back(t.id);
    return ids;
}

// One warm-up job: the shipped picture decoded into the store, on the main thread.
void PrewarmJob(benchmark::State& state)
{
    app();
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    std::vector<std::string> ids = pickableIDs();
    size_t i = 0;
    for (auto _ : bench::counted(state)) {
        std::string id = ids[i++ % ids.size()];
        {
            bench::Uncounted setUp;
            onboarding::TileImages::clearForTesting();
            onboarding::TileImages::prewarm({id});
            loop.advance(std::chrono::milliseconds(799));
        }
        bench::Operation op(state);
        loop.advance(std::chrono::milliseconds(2));
        op.stop();
    }
    MainLoop::setMain(nullptr);
}
BENCHMARK(PrewarmJob)->Iterations(10);

// The theme step shown for the first time once its pictures are warm: views, layout and first frame.
void ThemeStepFirstDisplay(benchmark::State& state)
{
    app();
    std::vector<double> times;
    {
        Rig rig(Step::shortcuts);
        onboarding::TileImages::prewarm(pickableIDs());
        rig.loop.advance(std::chrono::seconds(2));
        for (auto _ : bench::counted(state)) {
            {
                bench::Uncounted setUp;
                rig.flow->setStep(Step::shortcuts);
                rig.open();
            }
            bench::Operation op(state);
            rig.flow->setStep(Step::theme);
            bench::settle(*rig.host, rig.loop, 1);
            bench::renderFirstFrame(*rig.host, screen);
            times.push_back(op.stop());
        }
    }
    bench::report(state, times);
}
BENCHMARK(ThemeStepFirstDisplay)->Iterations(5)->Unit(benchmark::kMillisecond);

// A frame of the slide between two steps; the counters say what the slide drew again after its
// first frame (nothing: the two screens' layers only move and fade).
void StepSlideFrame(benchmark::State& state)
{
    app();
    std::vector<double> times;
    double built = 0, contents = 0, slides = 0;
    {
        Rig rig(Step(state.range(0)));
        rig.open();
        bool forward = true;
        for (auto _ : bench::counted(state)) {
            {
                bench::Uncounted setUp;
                if (forward)
                    rig.flow->next();
                else
                    rig.flow->back();
                forward = !forward;
                rig.frame();
            }
            auto builtBefore = rig.host->counters().nodesBuilt;
            auto contentsBefore = rig.compositor.counters().contentsDrawn;
            {
                bench::Operation op(state);
                rig.frame();
                times.push_back(op.stop());
            }
            {
                bench::Uncounted rest;
                rig.toRest();
                built += double(rig.host->counters().nodesBuilt - builtBefore);
                contents += double(rig.compositor.counters().contentsDrawn - contentsBefore);
                ++slides;
            }
        }
    }
    bench::report(state, times);
    state.counters["views_built_after_first/slide"] = built / slides;
    state.counters["contents_redrawn_after_first/slide"] = contents / slides;
}
BENCHMARK(StepSlideFrame)->ArgName("from")->Arg(int(Step::signIn))->Arg(int(Step::calendars))->Arg(int(Step::theme))->Arg(int(Step::tryIt))->Iterations(10)->Unit(benchmark::kMillisecond);

// A tile pick on the theme step: the setting, the restyle of the whole screen and its first frame.
void TilePick(benchmark::State& state)
{
    app();
    std::vector<double> times;
    {
        Rig rig(Step::theme);
        onboarding::TileImages::prewarm(pickableIDs());
        rig.loop.advance(std::chrono::seconds(2));
        rig.open();
        const char* themes[] = {"paper", "midnight"};
        int i = 0;
        for (auto _ : bench::counted(state)) {
            {
                bench::Operation op(state);
                Settings::standard().set("theme", themes[i++ % 2]);
                rig.frame();
                times.push_back(op.stop());
            }
            bench::Uncounted rest;
            rig.toRest();
        }
    }
    bench::report(state, times);
}
BENCHMARK(TilePick)->Iterations(10)->Unit(benchmark::kMillisecond);

// The cross-fade's frames after a pick of a picture theme (each the operation after the first).
void PickCrossFadeFrame(benchmark::State& state)
{
    app();
    std::vector<double> times;
    double contents = 0, picks = 0;
    {
        Rig rig(Step::theme);
        rig.open();
        const char* themes[] = {"paper", "midnight"};
        int i = 0;
        for (auto _ : bench::counted(state)) {
            {
                bench::Uncounted setUp;
                // As a tile picks: inside the fade's animation, which the new background takes.
                std::string theme = themes[i++ % 2];
                withAnimation(ViewAnimation::easeInOut(0.45), [&] { Settings::standard().set("theme", theme); });
                rig.frame();
                rig.frame();
            }
            auto contentsBefore = rig.compositor.counters().contentsDrawn;
            {
                bench::Operation op(state);
                rig.frame();
                times.push_back(op.stop());
            }
            contents += double(rig.compositor.counters().contentsDrawn - contentsBefore);
            ++picks;
            bench::Uncounted rest;
            rig.toRest();
        }
    }
    bench::report(state, times);
    state.counters["contents_redrawn/frame"] = contents / picks;
}
BENCHMARK(PickCrossFadeFrame)->Iterations(10)->Unit(benchmark::kMillisecond);

// Frames asked for by the theme step at rest in a still theme.
void StillThemeAtRest(benchmark::State& state)
{
    app();
    Rig rig(Step::theme, "paper");
    rig.open();
    rig.toRest();
    bench::RestCounts counts;
    for (auto _ : state)
        counts = bench::atRest(*rig.host, rig.loop, 120);
    state.counters["frames"] = counts.frames;
}
BENCHMARK(StillThemeAtRest)->Iterations(1);

} // namespace
