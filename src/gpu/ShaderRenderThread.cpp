#include "gpu/ShaderRenderThread.h"

#include "gpu/GpuContext.h"

#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <pthread.h>

namespace ovra {

namespace {

struct Ticker {
    double period = 1.0 / 60;
    double due = 0;
    std::function<void(double)> tick;
};

} // namespace

struct ShaderRenderThread::Impl {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    std::vector<std::weak_ptr<Ticker>> tickers;
    bool stopping = false;
    std::thread thread;

    void run()
    {
        pthread_setname_np(pthread_self(), "ovra-shaders");
        {
            GpuContext::Work work(GpuContext::Work::UnlessExiting{});
            if (!work.entered())
                return;
            GpuContext::makeCurrent();
        }
        std::unique_lock guard(lock);
        while (!stopping) {
            if (!jobs.empty()) {
                auto job = std::move(jobs.front());
                jobs.pop_front();
                guard.unlock();
                {
                    GpuContext::Work work(GpuContext::Work::UnlessExiting{});
                    if (!work.entered()) {
                        // The process exits: the job (and the GPU objects it may hold) stays
                        // queued, never run nor destroyed while the driver goes.
                        guard.lock();
                        jobs.push_front(std::move(job));
                        return;
                    }
                    job();
                }
                guard.lock();
                continue;
            }
            double now = ShaderRenderThread::now();
            // No ticker: sleep until a job or a ticker comes (an idle app has nothing to draw).
            std::optional<double> next;
            std::shared_ptr<Ticker> dueTicker;
            for (auto it = tickers.begin(); it != tickers.end();) {
                auto ticker = it->lock();
                if (!ticker) {
                    it = tickers.erase(it);
                    continue;
                }
                if (ticker->due <= now && !dueTicker)
                    dueTicker = ticker;
                next = std::min(next.value_or(ticker->due), ticker->due);
                ++it;
            }
            if (dueTicker) {
                // Late ticks are dropped rather than caught up.
                dueTicker->due = std::max(dueTicker->due + dueTicker->period, now);
                guard.unlock();
                {
                    GpuContext::Work work(GpuContext::Work::UnlessExiting{});
                    if (!work.entered())
                        return;
                    dueTicker->tick(now);
                }
                dueTicker.reset();
                guard.lock();
                continue;
            }
            if (!next) {
                wake.wait(guard);
                continue;
            }
            auto until = std::chrono::steady_clock::time_point(
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(*next)));
            wake.wait_until(guard, until);
        }
    }

    // Ends the thread after its running job or tick and joins it; jobs still queued stay.
    void stop()
    {
        {
            std::lock_guard guard(lock);
            stopping = true;
        }
        wake.notify_all();
        if (thread.joinable())
            thread.join();
    }
};

ShaderRenderThread::ShaderRenderThread() : impl_(new Impl)
{
    GpuContext::available(); // the device (and its exit hook) before the thread
    impl_->thread = std::thread([impl = impl_] { impl->run(); });
    // Joined at exit, before the device's exit hook (registered earlier, so run later) ends the
    // GPU work.
    std::atexit([] { shared().impl_->stop(); });
}

ShaderRenderThread& ShaderRenderThread::shared()
{
    static ShaderRenderThread* thread = new ShaderRenderThread;
    return *thread;
}

void ShaderRenderThread::post(std::function<void()> job)
{
    {
        std::lock_guard guard(impl_->lock);
        impl_->jobs.push_back(std::move(job));
    }
    impl_->wake.notify_one();
}

std::shared_ptr<void> ShaderRenderThread::every(double hz, std::function<void(double)> tick)
{
    auto ticker = std::make_shared<Ticker>();
    ticker->period = 1.0 / (hz > 0 ? hz : 60);
    ticker->due = now();
    ticker->tick = std::move(tick);
    {
        std::lock_guard guard(impl_->lock);
        impl_->tickers.push_back(ticker);
    }
    impl_->wake.notify_one();
    return ticker;
}

double ShaderRenderThread::now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace ovra
