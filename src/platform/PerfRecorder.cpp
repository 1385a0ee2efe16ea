#include "platform/PerfRecorder.h"

#include <cmath>
#include <thread>
#include <utility>

namespace ovra {

void PerfRecorder::SpinLock::lock() noexcept
{
    constexpr int spinsBeforeYielding = 64;
    for (int spins = 0;;) {
        if (!held_.exchange(true, std::memory_order_acquire))
            return;
        while (held_.load(std::memory_order_relaxed)) {
            if (++spins > spinsBeforeYielding) {
                // The holder may have been preempted: let it run.
                std::this_thread::yield();
            } else {
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#endif
            }
        }
    }
}

PerfRecorder& PerfRecorder::shared()
{
    // Never freed: render threads may tick while the process exits.
    static PerfRecorder* recorder = new PerfRecorder;
    return *recorder;
}

void PerfRecorder::record(std::string_view name, double mediaTime)
{
    std::lock_guard guard(lock_);
    if (!on_)
        return;
    auto found = samples_.ticks.find(name);
    if (found == samples_.ticks.end())
        found = samples_.ticks.emplace(std::string(name), std::vector<double>{}).first;
    auto& s = found->second;
    if (!s.empty() && mediaTime - s.back() < 0.004)
        return;
    s.push_back(mediaTime);
}

void PerfRecorder::start()
{
    std::lock_guard guard(lock_);
    samples_ = {};
    on_ = true;
    recording_.store(true, std::memory_order_relaxed);
}

void PerfRecorder::stop()
{
    std::lock_guard guard(lock_);
    on_ = false;
    recording_.store(false, std::memory_order_relaxed);
}

bool PerfRecorder::isRecording() const
{
    std::lock_guard guard(lock_);
    return on_;
}

PerfRecorder::Samples PerfRecorder::drain()
{
    std::lock_guard guard(lock_);
    return std::exchange(samples_, {});
}

std::vector<double> PerfRecorder::series(std::string_view name) const
{
    std::lock_guard guard(lock_);
    auto it = samples_.ticks.find(name);
    return it == samples_.ticks.end() ? std::vector<double>{} : it->second;
}

void PerfRecorder::gpuFrame(double seconds)
{
    if (!(seconds > 0))
        return;
    gpuTotal_.fetch_add(std::uint64_t(std::llround(seconds * 1e9)), std::memory_order_relaxed);
    std::lock_guard guard(lock_);
    if (on_)
        samples_.gpu.push_back(seconds);
}

void PerfRecorder::effectScale(double scale)
{
    std::lock_guard guard(lock_);
    if (on_)
        samples_.scales.push_back(scale);
}

void PerfRecorder::step(bool reversal)
{
    std::lock_guard guard(lock_);
    if (!on_)
        return;
    ++samples_.steps;
    if (reversal)
        ++samples_.reversals;
}

void PerfRecorder::mismatchedFrame()
{
    std::lock_guard guard(lock_);
    if (on_)
        ++samples_.mismatched;
}

std::vector<double> PerfRecorder::gpuFrames() const
{
    std::lock_guard guard(lock_);
    return samples_.gpu;
}

std::vector<double> PerfRecorder::effectScales() const
{
    std::lock_guard guard(lock_);
    return samples_.scales;
}

int PerfRecorder::steps() const
{
    std::lock_guard guard(lock_);
    return samples_.steps;
}

int PerfRecorder::reversals() const
{
    std::lock_guard guard(lock_);
    return samples_.reversals;
}

} // namespace ovra
