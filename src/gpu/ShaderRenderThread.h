#pragma once

#include <functional>
#include <memory>

namespace ovra {

// The one thread every shader background draws on, with its own GPU context. Drawers tick on it
// at their screen's refresh rate (X11 gives no presentation times to follow). Lives for the process;
// its thread ends and is joined at exit.
class ShaderRenderThread {
public:
    static ShaderRenderThread& shared();

    // Runs `job` on the render thread, its context current (jobs run in order).
    void post(std::function<void()> job);
    // Runs `tick(mediaTime)` on the render thread every 1/hz seconds (60 when hz is not positive)
    // for as long as the returned handle is held; dropping it stops the ticks (one running
    // finishes). The first tick comes at once.
    std::shared_ptr<void> every(double hz, std::function<void(double mediaTime)> tick);
    // Seconds on the render thread's monotonic clock.
    static double now();

    ShaderRenderThread(const ShaderRenderThread&) = delete;
    ShaderRenderThread& operator=(const ShaderRenderThread&) = delete;

private:
    ShaderRenderThread();
    struct Impl;
    // Never freed, so posting stays safe while the process exits; the thread is joined at exit.
    Impl* impl_;
};

} // namespace ovra
