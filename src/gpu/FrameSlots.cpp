/*
 * Reads finished GPU frames back into images on a thread of their own, so that drawing needn't
 * wait for the copy. The drawer calls begin, draws into the bound target and calls submit, which
 * fences the work and queues it. The completion thread takes the queue in order, waits for each
 * fence, copies the pixels, frees the slot and then calls done, on that same thread. The busy flag
 * is the handover: submit sets it, the completion thread clears it, and begin skips slots that
 * have it.
 */
#include "gpu/FrameSlots.h"

#include "gpu/GpuContext.h"
#include "gpu/GpuTarget.h"
#include "gpu/ShaderRenderThread.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <QImage>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include <pthread.h>

namespace ovra {

// Shared between FrameSlots and the queued frame, so the texture outlives a FrameSlots destroyed
// while its frames are still waiting.
struct FrameSlots::Slot {
    GpuTarget target;
    std::atomic<bool> busy = false;
    QImage buffer; // touched only by the completion thread
};

namespace {

struct Pending {
    std::shared_ptr<FrameSlots::Slot> slot;
    EGLSyncKHR fence = EGL_NO_SYNC_KHR;
    double flushedAt = 0;
    unsigned texture = 0;
    int width = 0, height = 0;
    FrameAlpha alpha = FrameAlpha::Opaque;
    double scale = 1;
    std::function<void(FrameDone)> done;
};

struct Functions {
    PFNEGLCREATESYNCKHRPROC create = nullptr;
    PFNEGLCLIENTWAITSYNCKHRPROC wait = nullptr;
    PFNEGLDESTROYSYNCKHRPROC destroy = nullptr;
};

const Functions& eglSync()
{
    // Looked up once, on first use. If create is null, submit falls back to glFinish.
    static Functions f{reinterpret_cast<PFNEGLCREATESYNCKHRPROC>(eglGetProcAddress("eglCreateSyncKHR")),
                       reinterpret_cast<PFNEGLCLIENTWAITSYNCKHRPROC>(eglGetProcAddress("eglClientWaitSyncKHR")),
                       reinterpret_cast<PFNEGLDESTROYSYNCKHRPROC>(eglGetProcAddress("eglDestroySyncKHR"))};
    return f;
}

// Waits for fences in submission order and reads the frames back.
class Completion {
public:
    static Completion& shared()
    {
        static Completion* c = new Completion; // never freed: frames may still be added while the process exits
        return *c;
    }
    void add(Pending p)
    {
        {
            std::lock_guard guard(lock_);
            queue_.push_back(std::move(p));
        }
        wake_.notify_one();
    }

private:
    Completion()
    {
        // Called for its side effect: exit hooks run in reverse order, so the device's must be
        // registered before the one below.
        GpuContext::available();
        thread_ = std::thread([this] { run(); });
        // Joined at exit, before the device's exit hook (registered earlier, so run later).
        std::atexit([] { shared().stop(); });
    }
    // Ends the thread once the frames queued so far are done, and joins it.
    void stop()
    {
        {
            // Set under the lock, so the thread can't miss it between testing its condition and
            // going to sleep.
            std::lock_guard guard(lock_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }
    void run()
    {
        pthread_setname_np(pthread_self(), "ovra-gpu-done");
        bool gpu = false;
        GLuint framebuffer = 0;
        {
            GpuContext::Work work(GpuContext::Work::UnlessExiting{});
            if (!work.entered())
                return;
            // Without a context the loop still runs: slots are freed and done is called, only with
            // no image.
            gpu = GpuContext::makeCurrent();
            if (gpu)
                glGenFramebuffers(1, &framebuffer);
        }
        for (;;) {
            std::unique_lock guard(lock_);
            wake_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
            // Reached with an empty queue only when stopping, so frames already queued are
            // finished first.
            if (queue_.empty())
                return;
            GpuContext::Work work(GpuContext::Work::UnlessExiting{});
            if (!work.entered())
                return; // the process exits: what is queued stays, never destroyed while the driver goes
            Pending p = std::move(queue_.front());
            queue_.pop_front();
            // Released before the fence wait, or add would block the drawer for as long as the GPU
            // takes.
            guard.unlock();
            FrameDone result;
            auto display = static_cast<EGLDisplay>(GpuContext::display());
            if (p.fence != EGL_NO_SYNC_KHR) {
                // Waits without a limit or a flush of its own, which relies on submit having
                // flushed the fence.
                eglSync().wait(display, p.fence, 0, EGL_FOREVER_KHR);
                // Counts from the flush until this thread sees the fence done, so time spent
                // behind earlier frames in the queue is included.
                result.gpuSeconds = ShaderRenderThread::now() - p.flushedAt;
                eglSync().destroy(display, p.fence);
            }
            if (gpu) {
                QImage& buffer = p.slot->buffer;
                // The buffer is reused only if nobody shares its pixels any more. Otherwise bits()
                // would first copy the old picture, just to have it overwritten.
                if (buffer.isNull() || !buffer.isDetached() || buffer.width() != p.width || buffer.height() != p.height)
                    buffer = QImage(p.width, p.height, QImage::Format_ARGB32_Premultiplied);
                glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
                glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, p.texture, 0);
                glPixelStorei(GL_PACK_ALIGNMENT, 4);
                if (!buffer.isNull() && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
                    glReadPixels(0, 0, p.width, p.height, GL_RGBA, GL_UNSIGNED_BYTE, buffer.bits());
                    if (glGetError() == GL_NO_ERROR)
                        result.image = Image::frame(buffer, p.alpha, p.scale);
                }
                glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
            }
            // The pixels are copied by now, so the slot can be drawn into again even before done
            // has run.
            p.slot->busy = false;
            p.slot.reset();
            if (p.done)
                p.done(std::move(result));
        }
    }
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Pending> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace

FrameSlots::FrameSlots()
{
    for (auto& slot : slots_)
        slot = std::make_shared<Slot>();
}

FrameSlots::~FrameSlots() = default;

// Never waits: it returns false when all slots are busy, or when the free one can't be bound, and
// the caller then has no target to draw into.
bool FrameSlots::begin(int width, int height)
{
    current_ = nullptr;
    for (auto& slot : slots_) {
        if (slot->busy)
            continue;
        if (!slot->target.bind(width, height))
            return false;
        current_ = slot.get();
        return true;
    }
    return false;
}

void FrameSlots::submit(FrameAlpha alpha, double scale, std::function<void(FrameDone)> done)
{
    // After a failed begin the call does nothing, and done is dropped without being called.
    if (!current_)
        return;
    std::shared_ptr<Slot> slot;
    for (auto& s : slots_)
        if (s.get() == current_)
            slot = s;
    current_ = nullptr;
    // Must come before the frame is queued. Set later, it could overwrite the completion thread's
    // false and leave the slot busy for good.
    slot->busy = true;
    Pending p;
    auto display = static_cast<EGLDisplay>(GpuContext::display());
    if (eglSync().create)
        p.fence = eglSync().create(display, EGL_SYNC_FENCE_KHR, nullptr);
    // Without a fence the completion thread could read a frame still drawing.
    if (p.fence == EGL_NO_SYNC_KHR)
        glFinish();
    else
        glFlush();
    p.flushedAt = ShaderRenderThread::now();
    p.slot = std::move(slot);
    p.texture = p.slot->target.texture();
    p.width = p.slot->target.width();
    p.height = p.slot->target.height();
    p.alpha = alpha;
    p.scale = scale;
    p.done = std::move(done);
    Completion::shared().add(std::move(p));
}

// Starts the thread ahead of time, so the first submit doesn't have to.
void FrameSlots::startCompletion()
{
    Completion::shared();
}

// Only a snapshot, as the completion thread may free slots during the count.
int FrameSlots::inFlight() const
{
    int n = 0;
    for (const auto& slot : slots_)
        n += slot->busy ? 1 : 0;
    return n;
}

} // namespace ovra
