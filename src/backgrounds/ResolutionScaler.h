#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

// The last 20 GPU frame times of one drawer (seconds), written on the completion thread.
class GPUTimes {
public:
    void add(double seconds);
    // The second largest of the last 20 (one slow frame alone decides nothing); none with fewer.
    std::optional<double> recentWorst() const;
    // The largest of the last 20; none with fewer (the earlier scaler).
    std::optional<double> recentMax() const;
    void clear();

private:
    mutable std::mutex lock_;
    std::vector<double> times_;
};

// The scale each background settled on, by background and view size, for the life of the process.
class SettledResolution {
public:
    static SettledResolution& shared();
    std::optional<double> scale(const std::string& key) const;
    void set(const std::string& key, double scale);

private:
    mutable std::mutex lock_;
    std::vector<std::pair<std::string, double>> scales_;
};

// A shader drawer's render scale (fraction of the view's pixels per axis, 0.25…1), adapted to its
// GPU times so a frame stays within 26.4 % of the refresh interval. Render thread only, except
// `gpuTimes`. Times are seconds on the render thread's clock, passed in so tests can drive it.
class ResolutionScaler {
public:
    static constexpr double floor = 0.25;
    // `oldScaler`: the earlier controller (OVRA_PERF_OLD_SCALER in the environment, any value).
    explicit ResolutionScaler(double startedAt, bool oldScaler = fromEnvironment());
    static bool fromEnvironment();
    // The GPU time a frame may take: 26.4 % of the refresh interval.
    static double frameBudget(double hz);

    // Run once per encoded frame before the drawable size is chosen.
    void adapt(double ceiling, const std::string& key, double hz, double now);

    double resolution() const { return resolution_; }
    GPUTimes& gpuTimes() { return times_; }
    // Steps committed and steps that reversed the previous one's direction, for the recorder.
    int steps() const { return steps_; }
    int reversals() const { return reversals_; }

private:
    void commit(double previous, const std::string& key, bool settled);

    double resolution_ = 0.5;
    double startedAt_;
    bool old_;
    GPUTimes times_;
    std::optional<std::string> settledKey_;
    bool warmedUp_ = false;
    std::optional<bool> lastStepUp_;
    bool raised_ = false;
    std::optional<double> loweredAt_;
    std::optional<double> cheapSince_;
    double limit_ = 1;
    int steps_ = 0;
    int reversals_ = 0;
};

} // namespace ovra
