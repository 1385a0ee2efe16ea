#pragma once

#include "platform/Lifetime.h"
#include "platform/MainLoop.h"
#include "platform/Signal.h"
#include "platform/SystemCounters.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

// The computer's processor load, memory use and network throughput for the system widget: the
// last minute of each, sampled every 2 s while a shown widget asks for it. The counters are read on
// a serial queue; the histories change and publish on the main loop.
class SystemStats {
public:
    static constexpr std::size_t historyLength = 30;
    static constexpr double interval = 2;

    static SystemStats& shared();
    SystemStats(SystemCounters counters, MainLoop& loop);
    ~SystemStats();

    // Fractions 0…1 and bytes per second, oldest first.
    const std::vector<double>& cpu() const { return cpu_; }
    const std::vector<double>& memory() const { return memory_; }
    const std::vector<double>& down() const { return down_; }
    const std::vector<double>& up() const { return up_; }
    int watchers() const { return watchers_; }
    bool sampling() const { return timer_.active(); }

    // A shown widget wants figures / no longer does; the last stop ends sampling.
    void start();
    void stop();
    // Called after a history changed.
    Subscription observe(std::function<void()> observer);

    // "999 B/s", "1 KB/s", "2.3 MB/s".
    static std::string rate(double bytesPerSecond);
    static const std::vector<double>& sampleCPU();
    static const std::vector<double>& sampleMemory();
    static const std::vector<double>& sampleDown();
    static const std::vector<double>& sampleUp();

private:
    struct Reading {
        std::optional<SystemCounters::Ticks> ticks;
        std::optional<double> memory;
        std::optional<SystemCounters::Bytes> bytes;
        SystemTime at;
    };
    void sample();
    void apply(const Reading& reading);

    SystemCounters counters_;
    MainLoop& loop_;
    std::unique_ptr<SerialQueue> queue_;
    std::vector<double> cpu_, memory_, down_, up_;
    int watchers_ = 0;
    Timer timer_;
    // Readings of an earlier sampling run are dropped when they land.
    unsigned run_ = 0;
    std::optional<SystemCounters::Ticks> lastTicks_;
    std::optional<std::pair<SystemCounters::Bytes, SystemTime>> lastBytes_;
    Signal<> changed_;
    Lifetime life_;
};

} // namespace ovra
