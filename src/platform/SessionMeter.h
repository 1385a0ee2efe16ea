#pragma once

#include "platform/Json.h"
#include "platform/Signal.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ovra {

// Measures how smoothly one overlay showing ran, from its activation to its teardown: the intervals
// between the window's refreshes and, from the shader drawer, between its presented effect frames,
// their GPU times and render scales. The end of a session of at least 2 s with more than 20 samples
// records one "session" event. While diagnostics are off it does nothing at all. The overlay and
// the shader drawer reach it here, without the diagnostics service, which installs the client.
class SessionMeter {
public:
    struct Context {
        std::string kind;   // "meeting", "test", "menu", "onboarding", or "appearance" once noted
        std::string theme;  // the theme's id, "custom" for the user's own
        int displays = 0;
    };

    // Millisecond samples in 401 buckets of `step`; the last also holds every larger sample.
    class Histogram {
    public:
        static constexpr int last = 400;
        explicit Histogram(double step) : step_(step) {}
        void add(double ms);
        // The middle of the bucket where the q-th fraction of the samples is reached.
        std::optional<double> percentile(double q) const;
        // Samples in buckets wholly above the one that holds the threshold.
        std::uint32_t count(double overMs) const;
        std::uint32_t n() const { return n_; }
        double longest() const { return longest_; }
        double step() const { return step_; }
        std::uint32_t bucket(int i) const { return buckets_[std::size_t(i)]; }

    private:
        double step_;
        std::array<std::uint32_t, last + 1> buckets_{};
        std::uint32_t n_ = 0;
        double longest_ = 0;
    };

    struct Live {
        Context context;
        double start = 0;
        double settleUntil = 0;
        double hz = 60;
        Histogram main{0.25};
        double lastVsync = 0;
        Histogram effect{0.25};
        double lastEffect = 0;
        Histogram gpu{0.05};
        std::optional<double> resolution;
        int resolutionSteps = 0;
    };

    // The diagnostics service, as the meter sees it.
    struct Client {
        std::function<bool()> isOn;
        std::function<void(const std::optional<Context>&)> writeMarker;
        std::function<void(json::Value)> record;
        // Seconds on the clock the shader drawer stamps its frames with (steady).
        std::function<double()> now;
    };

    // The window a showing is measured on: its screen's rate and its refreshes (the window's tick
    // observer, which follows the screen without asking for drawn frames). No observe: no samples.
    struct Link {
        double hz = 0;
        std::function<Subscription(std::function<void(double time)>)> observe;
    };

    static SessionMeter& shared();

    void setClient(Client client);

    // Ends a running session first; measures only while diagnostics are on.
    void begin(Context context, std::optional<Link> window);
    void end();
    void note(const std::string& kind);
    bool measuring() const { return measuring_.load(std::memory_order_relaxed); }

    // A refresh of the measured window at time t of its frame clock (intervals only).
    void vsync(double t);
    // The shader drawer: a finished frame's GPU time, a presented frame (its target time and render
    // scale), a change of render scale. Any thread; nothing while no session runs.
    void gpuFrame(double seconds)
    {
        if (measuring())
            addGpu(seconds);
    }
    void effectFrame(double frameTime, double scale)
    {
        if (measuring())
            addEffect(frameTime, scale);
    }
    void resolutionStep()
    {
        if (measuring())
            addStep();
    }

    // The "session" event of a finished record.
    static json::Value summary(const Live& live, double seconds);

    static constexpr double settleSeconds = 0.25, shortestSeconds = 2;
    static constexpr std::uint32_t fewestSamples = 20;

private:
    // Held only for constant-time updates of the live record, by the main thread, the shader render
    // thread and GPU completions: spinning a moment beats sleeping in the kernel.
    class SpinLock {
    public:
        void lock() noexcept
        {
            while (held_.exchange(true, std::memory_order_acquire))
                while (held_.load(std::memory_order_relaxed)) {
                }
        }
        void unlock() noexcept { held_.store(false, std::memory_order_release); }

    private:
        std::atomic<bool> held_ = false;
    };

    void addGpu(double seconds);
    void addEffect(double frameTime, double scale);
    void addStep();
    double now() const;

    Client client_;
    SpinLock lock_;
    std::unique_ptr<Live> live_;
    std::atomic<bool> measuring_ = false;
    Subscription link_;
};

} // namespace ovra
