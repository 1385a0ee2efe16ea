#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <string_view>
#include <vector>

namespace ovra {

// The benchmark sample sink: animated views tick it once per drawn frame; it records only while a
// measurement runs. Thread-safe.
class PerfRecorder {
public:
    using Ticks = std::map<std::string, std::vector<double>, std::less<>>;
    // Everything gathered since the last drain.
    struct Samples {
        Ticks ticks;
        std::vector<double> gpu;
        std::vector<double> scales;
        int steps = 0;
        int reversals = 0;
        int mismatched = 0;
    };

    static PerfRecorder& shared();

    // Appends `mediaTime` to the series unless recording is off or it comes less than 4 ms after the
    // series' previous tick (several covering windows drawing one layer count once). Off, it costs
    // one relaxed load.
    void tick(std::string_view name, double mediaTime)
    {
        if (recording_.load(std::memory_order_relaxed))
            record(name, mediaTime);
    }
    // Recording on with nothing gathered, and off again.
    void start();
    void stop();
    bool isRecording() const;
    // Takes what was gathered and starts again empty; recording stays as it was.
    Samples drain();
    std::vector<double> series(std::string_view name) const;
    // A shader frame's GPU time (kept when positive) and the render scale of each presented frame.
    void gpuFrame(double seconds);
    void effectScale(double scale);
    // A render-scale step, and whether it went the other way than the drawer's previous one.
    void step(bool reversal);
    // An effect frame drawn at another size than the one it aimed for.
    void mismatchedFrame();
    std::vector<double> gpuFrames() const;
    std::vector<double> effectScales() const;
    int steps() const;
    int reversals() const;
    // Every positive GPU frame time since the process started, recording or not, in nanoseconds.
    std::uint64_t gpuNanoseconds() const { return gpuTotal_.load(std::memory_order_relaxed); }

private:
    // Held only for a flag test and one append, by the main thread, the shader render thread and
    // GPU completion threads: spinning a moment beats sleeping in the kernel, which costs a tick
    // that meets another one microseconds.
    class SpinLock {
    public:
        void lock() noexcept;
        void unlock() noexcept { held_.store(false, std::memory_order_release); }

    private:
        std::atomic<bool> held_ = false;
    };

    // Each ticking thread appends to a buffer of its own, so ticks of several threads never wait
    // for one another; its lock is only ever contended by a drain.
    struct Buffer {
        SpinLock lock;
        Ticks ticks;
    };
    struct Owned {
        std::thread::id thread;
        std::shared_ptr<Buffer> buffer;
    };

    void record(std::string_view name, double mediaTime);
    Buffer& buffer();
    // With `lock_` held: every thread's ticks, merged per series in time order; `take` empties them.
    Ticks gathered(bool take) const;

    const std::uint64_t serial_ = nextSerial();
    static std::uint64_t nextSerial();
    mutable SpinLock lock_;
    std::vector<Owned> buffers_;  // under lock_
    // Mirrors on_ (written under the lock) so that a tick while off takes no lock.
    std::atomic<bool> recording_ = false;
    std::atomic<std::uint64_t> gpuTotal_ = 0;
    bool on_ = false;
    Samples samples_;
};

} // namespace ovra
