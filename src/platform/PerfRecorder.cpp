/*
 * Collects performance samples between start() and stop(). record() writes ticks into a buffer of
 * the calling thread, so ticking threads seldom wait for one another, while GPU times, scales and
 * step counts go into samples_ under lock_. drain() hands out both, merging the threads' ticks by
 * name. Where two locks are held together, lock_ comes first and a buffer's lock second; keep that
 * order, or threads can deadlock.
 */
#include "platform/PerfRecorder.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <thread>
#include <utility>

namespace ovra {

void PerfRecorder::SpinLock::lock() noexcept
{
    constexpr int spinsBeforeYielding = 64;
    // The count carries over when another thread wins the exchange, so a long wait goes on
    // yielding.
    for (int spins = 0;;) {
        if (!held_.exchange(true, std::memory_order_acquire))
            return;
        // Waiting only reads, which lets the cache line stay shared; the exchange, a write, is
        // tried again once the lock looks free.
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

std::uint64_t PerfRecorder::nextSerial()
{
    static std::atomic<std::uint64_t> serials = 0;
    // The first serial is 1, so an owner of 0 matches no recorder.
    return ++serials;
}

PerfRecorder::Buffer& PerfRecorder::buffer()
{
    // The thread's buffer of the recorder it ticked last; a recorder is known by its serial, not its
    // address, which a later one may reuse.
    thread_local std::uint64_t owner = 0;
    // This second reference keeps the buffer alive for its thread, and its absence tells start()
    // that the thread has ended.
    thread_local std::shared_ptr<Buffer> mine;
    if (owner != serial_ || !mine) {
        std::lock_guard guard(lock_);
        std::thread::id self = std::this_thread::get_id();
        // A thread that goes back to an earlier recorder finds its old buffer here and doesn't add
        // a second one.
        auto found = std::find_if(buffers_.begin(), buffers_.end(), [&](const Owned& o) { return o.thread == self; });
        if (found == buffers_.end()) {
            buffers_.push_back({self, std::make_shared<Buffer>()});
            found = buffers_.end() - 1;
        }
        mine = found->buffer;
        owner = serial_;
    }
    return *mine;
}

void PerfRecorder::record(std::string_view name, double mediaTime)
{
    Buffer& b = buffer();
    std::lock_guard guard(b.lock);
    // A stop that came since the caller looked keeps this tick out.
    if (!recording_.load(std::memory_order_acquire))
        return;
    auto found = b.ticks.find(name);
    if (found == b.ticks.end())
        found = b.ticks.emplace(std::string(name), std::vector<double>{}).first;
    auto& s = found->second;
    // After a tick at 1.000, one at 1.003 is dropped and one at 1.005 kept. A time that runs
    // backwards is dropped too, which keeps the series sorted as the merge in gathered() needs.
    if (!s.empty() && mediaTime - s.back() < 0.004)
        return;
    s.push_back(mediaTime);
}

// The caller holds lock_, which keeps buffers_ still. With take the ticks are moved out and the
// buffers emptied; otherwise they are copied.
PerfRecorder::Ticks PerfRecorder::gathered(bool take) const
{
    Ticks all;
    for (const Owned& o : buffers_) {
        std::lock_guard guard(o.buffer->lock);
        for (auto& [name, times] : o.buffer->ticks) {
            auto& into = all[name];
            if (into.empty()) {
                into = take ? std::move(times) : times;
                continue;
            }
            // One series ticked from several threads: in time order, 4 ms apart as one thread's are.
            std::vector<double> merged;
            merged.reserve(into.size() + times.size());
            std::merge(into.begin(), into.end(), times.begin(), times.end(), std::back_inserter(merged));
            into.clear();
            // 1.000 and 1.010 merged with 1.002 and 1.012 leave 1.000 and 1.010.
            for (double t : merged)
                if (into.empty() || t - into.back() >= 0.004)
                    into.push_back(t);
        }
        if (take)
            o.buffer->ticks.clear();
    }
    return all;
}

void PerfRecorder::start()
{
    std::lock_guard guard(lock_);
    samples_ = {};
    // Buffers of threads that have ended (only this list holds them) go; the rest start empty.
    std::erase_if(buffers_, [](const Owned& o) { return o.buffer.use_count() == 1; });
    for (const Owned& o : buffers_) {
        std::lock_guard hold(o.buffer->lock);
        o.buffer->ticks.clear();
    }
    on_ = true;
    // Set only after the buffers are cleared, so no tick of this run is wiped by its own start.
    recording_.store(true, std::memory_order_release);
}

// Keeps what was collected, so drain() can follow.
void PerfRecorder::stop()
{
    std::lock_guard guard(lock_);
    on_ = false;
    recording_.store(false, std::memory_order_release);
}

bool PerfRecorder::isRecording() const
{
    std::lock_guard guard(lock_);
    return on_;
}

// Doesn't stop a running recording: later samples begin a new, empty set.
PerfRecorder::Samples PerfRecorder::drain()
{
    std::lock_guard guard(lock_);
    Samples out = std::exchange(samples_, {});
    out.ticks = gathered(true);
    return out;
}

std::vector<double> PerfRecorder::series(std::string_view name) const
{
    std::lock_guard guard(lock_);
    Ticks all = gathered(false);
    auto it = all.find(name);
    return it == all.end() ? std::vector<double>{} : it->second;
}

void PerfRecorder::gpuFrame(double seconds)
{
    // Written this way round, the test also turns away NaN.
    if (!(seconds > 0))
        return;
    // The total grows whether or not a recording runs, in nanoseconds: 0.0125 s adds 12500000.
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

// A reversal counts as a step as well, so reversals never exceed steps.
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

// Returns a copy, which later samples or a drain() don't touch.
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
