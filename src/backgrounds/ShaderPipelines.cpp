/*
 * Owns the process-wide table of built-in programs and draws single frames with them. A program is
 * built without the table's lock, then published under it, and the first result for a kind is the
 * one everybody gets. The warm-up fills the table from a background queue, then exercises the
 * render thread and the read-back, while `pipeline` can fill the same entries on demand from other
 * threads. `snapshot` uses the table for built-in kinds and skips it for a custom program.
 */
#include "backgrounds/ShaderPipelines.h"

#include "backgrounds/BuiltInShaders.h"
#include "backgrounds/ShaderUniforms.h"
#include "gpu/FrameSlots.h"
#include "gpu/GpuContext.h"
#include "gpu/GpuProgram.h"
#include "gpu/GpuTarget.h"
#include "gpu/ShaderRenderThread.h"
#include "platform/Log.h"
#include "platform/LoopQueues.h"
#include "platform/MainLoop.h"
#include "themes/OverlayTheme.h"
#include "themes/PictureLayer.h"
#include "themes/ThemeEnums.h"
#include "ui/Image.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <future>
#include <mutex>

namespace ovra {

namespace {

// `Failed` is kept apart from `No` so that a kind that didn't build gives a null program at once
// and isn't compiled again.
enum class Tried { No, Failed, Built };

struct Entry {
    Tried tried = Tried::No;
    std::shared_ptr<GpuProgram> program;
};

// `lock` guards all the fields below it, and `changed` is signalled when an entry or the warm-up's
// progress changes.
struct Table {
    std::mutex lock;
    std::condition_variable changed;
    std::array<Entry, shaderKindCount> entries;
    std::uint64_t warmingFor = 0; // the serial of the loop whose queue runs the warm-up
    int warmedKinds = 0;
    bool warmedThreads = false; // the render thread's and read-back's first frames are done too
};

Table& table()
{
    static Table* t = new Table; // never destroyed: other threads may read it while the process exits
    return *t;
}

// Builds and warms one kind on the calling thread.
std::shared_ptr<GpuProgram> build(ShaderKind kind)
{
    std::string error;
    std::shared_ptr<GpuProgram> program;
    try {
        program = GpuProgram::build(BuiltInShaders::vertex(), BuiltInShaders::fragment(kind));
    } catch (const GpuError& e) {
        error = e.what();
    }
    // The trial draw uses neutral values and only the kind set. A program that links but can't
    // draw is dropped, so callers see it just like a compile failure.
    ShaderUniforms u;
    u.kind = int(kind);
    if (program && !program->warm(&u, sizeof u)) {
        error = "the first draw failed";
        program.reset();
    }
    if (!program)
        std::fprintf(stderr, "Ovra: shader compile failed: %s: %s\n", shaderKindName(kind), error.c_str());
    return program;
}

// The first result for a kind stays; later ones are dropped.
std::shared_ptr<GpuProgram> publish(ShaderKind kind, std::shared_ptr<GpuProgram> program)
{
    Table& t = table();
    std::lock_guard guard(t.lock);
    Entry& e = t.entries[std::size_t(kind)];
    // Two threads may build the same kind at once. The second one's result is discarded and it
    // gets the stored program, so all callers share one, or null if the first attempt failed.
    if (e.tried == Tried::No) {
        e.tried = program ? Tried::Built : Tried::Failed;
        e.program = std::move(program);
    }
    t.changed.notify_all();
    return e.program;
}

} // namespace

bool ShaderPipelines::device()
{
    return GpuContext::available();
}

bool ShaderPipelines::neededBy(const OverlayTheme& theme)
{
    // `shaderKind` gives none for kinds sent to the canvas, so a starfield theme needs no program
    // while canvas effects are on.
    auto drawn = [](AnimatedKind kind) { return shaderKind(kind) || kind == AnimatedKind::Custom; };
    if (theme.animation && drawn(*theme.animation))
        return true;
    if (theme.layers)
        for (const PictureLayer& layer : *theme.layers)
            if (layer.effect)
                if (auto kind = fromRawValue<AnimatedKind>(*layer.effect); kind && drawn(*kind))
                    return true;
    return false;
}

void ShaderPipelines::warmUp()
{
    if (!device())
        return;
    MainLoop& loop = MainLoop::main();
    {
        Table& t = table();
        // Example: a loop with serial 1 ends after three kinds. A call under serial 2 passes this
        // check, counts from 0 again, and passes over the three entries already tried without
        // rebuilding them.
        std::lock_guard guard(t.lock);
        // Once; again only when the loop it ran for ended before it was done.
        if (t.warmedThreads || t.warmingFor == loop.serial())
            return;
        t.warmingFor = loop.serial();
        t.warmedKinds = 0;
    }
    loopQueue(loop, "shader warm-up").async([&loop] {
        // Below the overlay's own threads: the warm-up must never cost a frame. (The queue's
        // thread serves only the warm-up.)
        setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 10);
        for (int k = 0; k < shaderKindCount; ++k) {
            // Checked between kinds, so a build under way is finished first. Leaving early keeps
            // `warmedThreads` false, which is what lets a later loop start over.
            if (loopEnding(loop))
                return;
            auto kind = ShaderKind(k);
            {
                std::lock_guard guard(table().lock);
                // A `pipeline` call got here first. The kind still counts, or the total would
                // never reach nine and `waitForWarmUp` would time out.
                if (table().entries[std::size_t(k)].tried != Tried::No) {
                    ++table().warmedKinds;
                    table().changed.notify_all();
                    continue;
                }
            }
            {
                GpuContext::Work work;
                // Runs without the table's lock: `publish` takes it, and the mutex isn't
                // recursive.
                publish(kind, build(kind));
            }
            std::lock_guard guard(table().lock);
            ++table().warmedKinds;
            table().changed.notify_all();
        }
        if (loopEnding(loop))
            return;
        // Must come before the lock is taken. It waits for the render thread, which calls `ready`
        // and needs the same lock; holding it here would deadlock.
        warmUpThreads();
        std::lock_guard guard(table().lock);
        table().warmedThreads = true;
        table().changed.notify_all();
    });
}

void ShaderPipelines::warmUpThreads()
{
    if (!device())
        return;
    FrameSlots::startCompletion();
    // A first frame of each ready kind through the render thread and the read-back, so neither
    // thread's first use (its context, the driver's state for it) lands on an overlay's first frame.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future().share();
    ShaderRenderThread::shared().post([done] {
        FrameSlots frames;
        for (int k = 0; k < shaderKindCount; ++k) {
            auto program = ready(ShaderKind(k));
            // Kinds whose build failed are passed over, so this works with a partly filled table.
            // One pixel is enough for a first use.
            if (!program || !frames.begin(1, 1))
                continue;
            ShaderUniforms u;
            u.kind = k;
            drawFullScreen(*program, &u, sizeof u);
            std::promise<void> read;
            auto readDone = read.get_future();
            frames.submit(FrameAlpha::Opaque, 1, [&read](FrameDone) { read.set_value(); });
            // `read` lives on this stack and the callback refers to it, so the wait must end
            // before the iteration does. It also keeps to one frame in flight.
            readDone.wait();
        }
        done->set_value();
    });
    finished.wait();
}

// Null means either never tried or failed; the caller can't tell which.
std::shared_ptr<GpuProgram> ShaderPipelines::ready(ShaderKind kind)
{
    Table& t = table();
    std::lock_guard guard(t.lock);
    return t.entries[std::size_t(kind)].program;
}

std::shared_ptr<GpuProgram> ShaderPipelines::pipeline(ShaderKind kind)
{
    {
        Table& t = table();
        std::lock_guard guard(t.lock);
        const Entry& e = t.entries[std::size_t(kind)];
        if (e.tried != Tried::No)
            return e.program;
    }
    // Without a GPU nothing is recorded, so the entry stays untried and a later call checks again.
    if (!device())
        return nullptr;
    // The lock is released by now, so a slow compile doesn't hold up readers of other kinds.
    return publish(kind, build(kind));
}

ShaderKind ShaderPipelines::drawnKind(int raw)
{
    auto kind = shaderKindFromRaw(raw);
    return kind ? *kind : ShaderKind::Rain;
}

std::optional<Image> ShaderPipelines::snapshot(const ShaderUniforms& uniforms, int width, int height, double scale,
                                               const GpuProgram* custom)
{
    if (width <= 0 || height <= 0 || !device())
        return std::nullopt;
    std::shared_ptr<GpuProgram> builtIn;
    if (!custom) {
        builtIn = pipeline(drawnKind(uniforms.kind));
        if (!builtIn)
            return std::nullopt;
    }
    if (!GpuContext::makeCurrent())
        return std::nullopt;
    GpuTarget target;
    if (!target.bind(width, height))
        return std::nullopt;
    // The caller's `res` is replaced with the real target size, so a base record whose `res` is
    // still zero can be passed as it is.
    ShaderUniforms u = uniforms;
    u.res = {float(width), float(height)};
    drawFullScreen(custom ? *custom : *builtIn, &u, sizeof u);
    return target.read(scale);
}

bool ShaderPipelinesTesting::waitForWarmUp(double timeout)
{
    Table& t = table();
    std::unique_lock guard(t.lock);
    // The condition is tested under the lock before waiting, so a warm-up that is already done
    // returns true at once. Failed kinds count as tried.
    return t.changed.wait_for(guard, std::chrono::duration<double>(timeout),
                              [&t] { return t.warmedKinds >= shaderKindCount && t.warmedThreads; });
}

} // namespace ovra
