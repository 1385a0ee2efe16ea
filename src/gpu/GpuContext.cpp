#include "gpu/GpuContext.h"

#include "platform/ExitGate.h"

#include "platform/Log.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl31.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

namespace ovra {

namespace {

struct Device {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext root = EGL_NO_CONTEXT; // the share group's first context, never current anywhere
    int minor = 0;
    std::string renderer;
};

EGLContext makeContext(EGLDisplay display, EGLContext share, int minor)
{
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, minor, EGL_NONE};
    return eglCreateContext(display, EGL_NO_CONFIG_KHR, share, attributes);
}

ExitGate& exitGate()
{
    static ExitGate* gate = new ExitGate; // outlives every static destructor
    return *gate;
}

// True when no GPU work runs any more. A shader compile can't be interrupted, and the static
// destructors that follow exit pull the compiler's own state from under it; one compile usually
// ends within seconds.
bool quiesce() { return exitGate().close(std::chrono::seconds(10)); }

void quiesceAtExit() { (void)quiesce(); }

Device open()
{
    Device d;
    auto platformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!platformDisplay)
        return d;
    EGLDisplay display = platformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr))
        return d;
    if (!eglBindAPI(EGL_OPENGL_ES_API)) {
        eglTerminate(display);
        return d;
    }
    // ES 3.1 brings compute (the load generator); 3.0 is enough for backgrounds.
    int minor = 1;
    EGLContext root = makeContext(display, EGL_NO_CONTEXT, minor);
    if (root == EGL_NO_CONTEXT) {
        minor = 0;
        root = makeContext(display, EGL_NO_CONTEXT, minor);
    }
    if (root == EGL_NO_CONTEXT) {
        eglTerminate(display);
        return d;
    }
    exitGate();
    std::atexit(quiesceAtExit);
    d.display = display;
    d.root = root;
    d.minor = minor;
    if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, root)) {
        if (const GLubyte* r = glGetString(GL_RENDERER))
            d.renderer = reinterpret_cast<const char*>(r);
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    return d;
}

Device& device()
{
    static Device d = open();
    return d;
}

// The calling thread's context, destroyed with the thread.
struct ThreadContext {
    EGLContext context = EGL_NO_CONTEXT;
    ~ThreadContext()
    {
        if (context == EGL_NO_CONTEXT)
            return;
        // Dropped as a piece of work, so an exit waits for it; once the process exits, the
        // driver's statics may be going, and the context is left to the process's end.
        if (!exitGate().tryEnter())
            return;
        EGLDisplay display = device().display;
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, context);
        eglReleaseThread();
        exitGate().leave();
    }
};

} // namespace

bool GpuContext::available()
{
    return device().display != EGL_NO_DISPLAY;
}

bool GpuContext::makeCurrent()
{
    Device& d = device();
    if (d.display == EGL_NO_DISPLAY)
        return false;
    thread_local ThreadContext mine;
    if (mine.context == EGL_NO_CONTEXT) {
        // Contexts of one share group are made one at a time.
        static std::mutex creating;
        std::lock_guard guard(creating);
        mine.context = makeContext(d.display, d.root, d.minor);
        if (mine.context == EGL_NO_CONTEXT)
            return false;
    }
    if (eglGetCurrentContext() == mine.context)
        return true;
    eglBindAPI(EGL_OPENGL_ES_API);
    return eglMakeCurrent(d.display, EGL_NO_SURFACE, EGL_NO_SURFACE, mine.context);
}

std::string GpuContext::renderer()
{
    return device().renderer;
}

void* GpuContext::display()
{
    Device& d = device();
    return d.display == EGL_NO_DISPLAY ? nullptr : d.display;
}

GpuContext::Work::Work() { exitGate().enter(); }

GpuContext::Work::Work(UnlessExiting) : entered_(exitGate().tryEnter()) {}

GpuContext::Work::~Work()
{
    if (entered_)
        exitGate().leave();
}

bool GpuContext::endWork() { return quiesce(); }

bool GpuContext::hasCompute()
{
    return available() && device().minor >= 1;
}

} // namespace ovra
