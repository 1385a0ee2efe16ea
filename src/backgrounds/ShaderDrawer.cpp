/*
 * Draws a shader background on the render thread and hands the finished pictures to the main loop.
 * `setState` leaves a locked copy of what to draw; each tick, `Render::encode` copies it, adapts
 * the scale, draws into a free slot and submits it. The completion callback feeds the GPU time
 * back to the scaler and posts the image to `present`. Ticks and callbacks hold `Render` weakly,
 * so they do nothing once the drawer has gone.
 */
#include "backgrounds/ShaderDrawer.h"

#include "backgrounds/CursorOverride.h"
#include "backgrounds/EffectChecks.h"
#include "backgrounds/EffectCompiled.h"
#include "backgrounds/EffectFrameWatch.h"
#include "backgrounds/EffectRenderer.h"
#include "backgrounds/ResolutionScaler.h"
#include "backgrounds/ShaderKind.h"
#include "backgrounds/ShaderPipelines.h"
#include "gpu/FrameSlots.h"
#include "gpu/GpuProgram.h"
#include "gpu/ShaderRenderThread.h"
#include "platform/Lifetime.h"
#include "platform/MainLoop.h"
#include "platform/PerfRecorder.h"
#include "platform/SessionMeter.h"
#include "ui/Image.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <mutex>

namespace ovra {

namespace {

// Per axis: 0.5 means at most a quarter of the view's pixels.
double ceilingOf(int kind)
{
    return kind == int(ShaderKind::Synthwave) || kind == int(ShaderKind::Starfield) ? 1.0 : 0.5;
}

// The highest count of frames in flight that any drawer has reached, for tests.
std::atomic<int> mostInFlight = 0;

SystemTime plusSeconds(SystemTime t, double seconds)
{
    return t + std::chrono::duration_cast<SystemTime::duration>(std::chrono::duration<double>(seconds));
}

} // namespace

// The part of the drawer shared between threads. `lock` guards `state` and `brokenHash`;
// `present`, `pointer` and `owner` are set in `make` before the first tick and not changed after.
struct ShaderDrawer::Render {
    explicit Render(double now) : startedAt(now), lastStep(now), scaler(now) {}

    mutable std::mutex lock;
    State state;
    std::function<void(const Image&)> present;
    std::function<Point()> pointer;
    Lifetime::Token owner; // the drawer on the main thread

    // Render thread only.
    double startedAt;
    double lastStep;
    ResolutionScaler scaler;
    std::array<float, 2> smoothed{0.5f, 0.5f};
    std::optional<SystemTime> lastFrame;
    std::unique_ptr<FrameSlots> slots;
    // A copy of the scaler's value, atomic so that `ShaderDrawer::resolution` can read it without
    // touching the scaler, which belongs to the render thread.
    std::atomic<double> resolution{0.5};
    std::unique_ptr<EffectRenderer::State> effectState;
    std::string brokenHash; // reported once per effect
    EffectFrameWatch frameWatch; // completion thread

    // Eases the pointer's place on the screen, 0 to 1 per axis, by an exponential step that
    // depends on elapsed time rather than frame count: at 60 Hz, k is about 0.04. Without a screen
    // or a pointer the last value stands.
    std::array<float, 2> mouse(const Rect& screen, double now)
    {
        if (screen.width <= 0 || screen.height <= 0)
            return smoothed;
        std::optional<Point> p = CursorOverride::shared().value();
        if (!p && pointer)
            p = pointer();
        if (!p)
            return smoothed;
        // The cap keeps a long gap from making the value jump: k is at most 1 - exp(-0.25), about
        // 0.22.
        double dt = std::clamp(now - lastStep, 0.0, 0.1);
        lastStep = now;
        double k = 1 - std::exp(-2.5 * dt);
        double s = std::clamp(now - startedAt, 0.0, 1.0);
        // Smoothstep over the first second, so the pull towards the pointer fades in: 0.5 s after
        // the start it is at half strength.
        double ramp = s * s * (3 - 2 * s);
        // Desktop y points down already: no flip.
        double tx = std::clamp((p->x - screen.x) / screen.width, 0.0, 1.0);
        double ty = std::clamp((p->y - screen.y) / screen.height, 0.0, 1.0);
        smoothed[0] += float((tx - smoothed[0]) * k * ramp);
        smoothed[1] += float((ty - smoothed[1]) * k * ramp);
        return smoothed;
    }

    // Takes a custom effect out of use (main thread), once.
    void reportBroken(const std::string& hash, const std::string& detail)
    {
        {
            // Both the render thread and the completion callback report, so the check and the
            // store share one lock. Just the latest hash is remembered.
            std::lock_guard guard(lock);
            if (brokenHash == hash)
                return;
            brokenHash = hash;
        }
        MainLoop::main().post([hash, detail] { CustomEffects::markBroken(hash, detail); });
    }

    // Encodes and submits one frame; false when it was skipped.
    bool encode(double now, const std::weak_ptr<Render>& self, std::function<void(const std::optional<Image>&)> also)
    {
        State s;
        {
            // Copied whole, so the frame sees one consistent state and `setState` never waits for
            // drawing.
            std::lock_guard guard(lock);
            s = state;
        }
        if (!s.base || s.points.width <= 0 || s.points.height <= 0)
            return false;
        std::shared_ptr<const CustomEffects::Compiled> effect = s.effect;
        std::shared_ptr<GpuProgram> program;
        if (!effect) {
            program = ShaderPipelines::ready(ShaderPipelines::drawnKind(s.base->kind));
            if (!program)
                return false;
        }
        // Made on the first frame rather than in the constructor, so that the GPU objects belong
        // to the render thread.
        if (!slots)
            slots = std::make_unique<FrameSlots>();
        // With all slots in flight the frame is dropped instead of waiting. This comes before
        // `adapt`, so a dropped frame cannot step the scale.
        if (slots->inFlight() >= FrameSlots::count)
            return false;
        if (effect)
            scaler.adapt(std::clamp(double(effect->options.renderScale), 0.25, 1.0), settledKey(effect->hash, s.points), s.hz, now);
        else
            scaler.adapt(ceilingOf(s.base->kind), settledKey(std::to_string(s.base->kind), s.points), s.hz, now);
        resolution = scaler.resolution();
        // Must follow `adapt`, so that a step takes effect in this very frame.
        auto [w, h] = drawableSize(s.points, s.scale, scaler.resolution());
        if (!slots->begin(w, h))
            return false;

        ShaderUniforms u = *s.base;
        u.res = {float(w), float(h)};
        double ahead = 1 / (s.hz > 0 ? s.hz : 60); // shown about one refresh later
        // An override replaces both the system clock and the offset; the look-ahead is added in
        // either case.
        SystemTime date = s.clockOverride ? *s.clockOverride : plusSeconds(std::chrono::system_clock::now(), s.clockOffset);
        date = plusSeconds(date, ahead);
        applyFrameValues(u, date, s.urgency);
        u.mouse = s.followPointer ? mouse(s.screenRect, now) : std::array<float, 2>{0.5f, 0.5f};
        if (s.click)
            applyClick(u, *s.click, date, s.points);
        // Seconds since the last frame, held to 0.1 after a pause and 0 when the clock stands
        // still or runs back. The first frame has no predecessor and takes 1/60.
        if (lastFrame) {
            double dt = std::chrono::duration<double>(date - *lastFrame).count();
            u.extra[0] = dt > 0 ? float(std::min(dt, 0.1)) : 0.0f;
        } else {
            u.extra[0] = 1.0f / 60;
        }
        lastFrame = date;
        if (effect) {
            if (!effectState)
                effectState = std::make_unique<EffectRenderer::State>();
            EffectRenderer::encode(u, *effect, w, h, *effectState);
            GLenum error = glGetError();
            // The frame is still submitted below; the report only posts to the main loop.
            if (error != GL_NO_ERROR)
                reportBroken(effect->hash, "GL error " + std::to_string(error));
        } else {
            // Lets the effect's textures go while no effect is drawn; the next effect begins with
            // a fresh state.
            effectState.reset();
            drawFullScreen(*program, &u, sizeof u);
        }

        auto kind = shaderKindFromRaw(s.base->kind);
        // A kind number that maps to no known kind counts as translucent.
        FrameAlpha alpha = !effect && kind && !translucent(*kind) ? FrameAlpha::Opaque : FrameAlpha::Translucent;
        std::string effectHash = effect ? effect->hash : std::string();
        bool lowest = scaler.resolution() <= ResolutionScaler::floor;
        double hz = s.hz;
        // The second argument is pixels per point: 800 points at scale 2 and resolution 0.5 give
        // 800 pixels, so 1. The hash, rate and size are captured by value because the state may
        // have changed by the time the frame completes.
        slots->submit(alpha, w / s.points.width, [self, also = std::move(also), effectHash, lowest, hz, aimedW = w, aimedH = h](FrameDone done) {
            auto render = self.lock();
            if (!render)
                return;
            // A custom effect's frame that kept the GPU for 2 s is a broken effect, and so is one
            // that stays over its budget however small it is drawn.
            if (!effectHash.empty() && done.gpuSeconds > 2)
                render->reportBroken(effectHash, "a frame took longer than 2 s");
            else if (!effectHash.empty())
                if (auto reason = render->frameWatch.frame(effectHash, done.gpuSeconds, hz, lowest))
                    render->reportBroken(effectHash, *reason);
            // Closes the loop: `adapt` judges these times on a later frame.
            render->scaler.gpuTimes().add(done.gpuSeconds);
            PerfRecorder::shared().gpuFrame(done.gpuSeconds);
            SessionMeter::shared().gpuFrame(done.gpuSeconds);
            if (!effectHash.empty() && done.image && (done.image->pixelWidth() != aimedW || done.image->pixelHeight() != aimedH))
                PerfRecorder::shared().mismatchedFrame();
            // Called even without an image, so that `drawFirstFrame` gets its answer instead of
            // waiting out its time.
            if (also)
                also(done.image);
            if (!done.image)
                return;
            // `owner` is checked on the main loop, because the drawer may end while this is
            // queued.
            MainLoop::main().post([self, image = *done.image] {
                auto r = self.lock();
                if (r && r->owner.alive() && r->present)
                    r->present(image);
            });
        });
        int flying = slots->inFlight();
        // A failed exchange reloads `seen`, so the loop ends once the value is stored or another
        // thread has stored one at least as high.
        for (int seen = mostInFlight; flying > seen && !mostInFlight.compare_exchange_weak(seen, flying);) {
        }
        PerfRecorder::shared().tick("shader", now);
        PerfRecorder::shared().effectScale(scaler.resolution());
        SessionMeter::shared().effectFrame(now, scaler.resolution());
        return true;
    }
};

std::shared_ptr<ShaderDrawer> ShaderDrawer::make(std::function<void(const Image&)> present, std::function<Point()> pointer)
{
    auto drawer = std::shared_ptr<ShaderDrawer>(new ShaderDrawer);
    drawer->render_ = std::make_shared<Render>(ShaderRenderThread::now());
    drawer->render_->present = std::move(present);
    drawer->render_->pointer = std::move(pointer);
    drawer->render_->owner = drawer->life_.token();
    return drawer;
}

ShaderDrawer::~ShaderDrawer()
{
    // Ended first, so that images already queued on the main loop are no longer presented while
    // `Render` waits to be destroyed.
    life_.end();
    ticker_.reset();
    // The render side's GPU objects go on the thread that made them.
    ShaderRenderThread::shared().post([render = std::move(render_)]() mutable { render.reset(); });
}

void ShaderDrawer::setState(State state)
{
    std::lock_guard guard(render_->lock);
    render_->state = std::move(state);
}

ShaderDrawer::State ShaderDrawer::state() const
{
    std::lock_guard guard(render_->lock);
    return render_->state;
}

void ShaderDrawer::start()
{
    if (ticker_)
        return;
    // Read once: a new rate in the state reaches the ticker only after `stop` and `start`, while
    // the frame budget and look-ahead follow it at the next frame.
    double hz = state().hz;
    std::weak_ptr<Render> weak = render_;
    ticker_ = ShaderRenderThread::shared().every(hz, [weak](double now) {
        if (auto render = weak.lock())
            render->encode(now, weak, {});
    });
}

void ShaderDrawer::stop()
{
    ticker_.reset();
}

bool ShaderDrawer::running() const
{
    return ticker_ != nullptr;
}

// Blocks the caller for up to 100 ms and presents on its thread. A frame that comes later returns
// false here but still arrives through the main loop.
bool ShaderDrawer::drawFirstFrame()
{
    auto frame = std::make_shared<std::promise<std::optional<Image>>>();
    auto future = frame->get_future();
    std::weak_ptr<Render> weak = render_;
    ShaderRenderThread::shared().post([weak, frame] {
        auto render = weak.lock();
        bool sent = render && render->encode(ShaderRenderThread::now(), weak,
                                             [frame](const std::optional<Image>& image) { frame->set_value(image); });
        // `encode` returns false only before it submits, so the callback and this line can't both
        // set the promise.
        if (!sent)
            frame->set_value(std::nullopt);
    });
    if (future.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
        return false;
    auto image = future.get();
    if (!image)
        return false;
    if (render_->present)
        render_->present(*image);
    return true;
}

double ShaderDrawer::resolution() const
{
    return render_->resolution;
}

int ShaderDrawerTesting::mostInFlight()
{
    return ovra::mostInFlight;
}

std::pair<int, int> drawableSize(Size points, double scale, double resolution)
{
    // Rounded, and at least one pixel: 1001 points at scale 1.5 and resolution 0.5 are 750.75, so
    // 751.
    auto side = [&](double p) { return std::max(1, int(std::lround(p * scale * resolution))); };
    return {side(points.width), side(points.height)};
}

std::string settledKey(const std::string& background, Size points)
{
    // Fractions of a point are cut off, so 800.6 and 800.2 wide share a key; the display scale is
    // not part of it.
    return background + " " + std::to_string(long(points.width)) + "x" + std::to_string(long(points.height));
}

} // namespace ovra
