#pragma once

#include <string>

namespace ovra {

// The process's GPU: one surfaceless EGL display with OpenGL ES 3, one share group (programs and
// textures made on any thread are seen by all), and a context per thread, made when the thread first
// asks and dropped when it ends.
class GpuContext {
public:
    // Whether there is a GPU to draw with (tried once).
    static bool available();
    // Makes the calling thread's context current, creating it on first use; false without a GPU.
    static bool makeCurrent();
    // The driver's renderer string ("llvmpipe (…)"), empty without a GPU.
    static std::string renderer();
    // The EGL display (an EGLDisplay), for fences; null without a GPU.
    static void* display();
    // Whether the context can run compute shaders (ES 3.1).
    static bool hasCompute();
    // Lets no new GPU work start and waits for the running pieces. The process calls it before it
    // exits: a shader compile can't be interrupted, and the driver's own statics die at exit.
    // False when a piece still runs after the wait: the process must then end without running
    // static destructors.
    [[nodiscard]] static bool endWork();

    // One piece of GPU work on a thread of the process's own (the render, completion and compile
    // threads). Once the process exits, new pieces wait for ever and the exit waits (briefly) for
    // the running ones, so no thread draws while the process tears down.
    class Work {
    public:
        Work();
        // A piece that doesn't start once the process exits, for a thread that must then end
        // (so its owner can join it): see entered().
        struct UnlessExiting {};
        explicit Work(UnlessExiting);
        ~Work();
        Work(const Work&) = delete;
        Work& operator=(const Work&) = delete;
        bool entered() const { return entered_; }

    private:
        bool entered_ = true;
    };
};

} // namespace ovra
