/*
 * Steers a drawer's render scale by its measured GPU times. Finished frames add their times to a
 * locked window of 20, and `adapt`, run before each frame, lowers or raises the scale from them.
 * Each step goes through `commit`, which empties the window, so the next step waits for 20 further
 * times. Steps of the current controller are also kept per key for the whole process, where
 * another scaler with the same key picks them up.
 */
#include "backgrounds/ResolutionScaler.h"

#include "platform/PerfRecorder.h"
#include "platform/SessionMeter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ovra {

namespace {
constexpr std::size_t window = 20;
}

void GPUTimes::add(double seconds)
{
    std::lock_guard guard(lock_);
    times_.push_back(seconds);
    if (times_.size() > window)
        times_.erase(times_.begin(), times_.end() - window);
}

std::optional<double> GPUTimes::recentWorst() const
{
    std::lock_guard guard(lock_);
    if (times_.size() < window)
        return std::nullopt;
    std::vector<double> sorted = times_;
    std::sort(sorted.begin(), sorted.end());
    // Ascending order, so index 18 of 20 is the second largest.
    return sorted[window - 2];
}

std::optional<double> GPUTimes::recentMax() const
{
    std::lock_guard guard(lock_);
    if (times_.size() < window)
        return std::nullopt;
    return *std::max_element(times_.begin(), times_.end());
}

void GPUTimes::clear()
{
    std::lock_guard guard(lock_);
    times_.clear();
}

SettledResolution& SettledResolution::shared()
{
    static SettledResolution* settled = new SettledResolution; // read by the render thread until exit
    return *settled;
}

std::optional<double> SettledResolution::scale(const std::string& key) const
{
    std::lock_guard guard(lock_);
    for (const auto& [k, v] : scales_)
        if (k == key)
            return v;
    return std::nullopt;
}

void SettledResolution::set(const std::string& key, double scale)
{
    std::lock_guard guard(lock_);
    for (auto& [k, v] : scales_)
        if (k == key) {
            v = scale;
            return;
        }
    scales_.emplace_back(key, scale);
}

ResolutionScaler::ResolutionScaler(double startedAt, bool oldScaler) : startedAt_(startedAt), old_(oldScaler) {}

bool ResolutionScaler::fromEnvironment()
{
    static bool on = std::getenv("OVRA_PERF_OLD_SCALER") != nullptr;
    return on;
}

double ResolutionScaler::frameBudget(double hz)
{
    // 4.4 ms at 60 Hz, 2.2 ms at 120 Hz; a rate of zero or less counts as 60.
    return 0.264 / (hz > 0 ? hz : 60);
}

void ResolutionScaler::adapt(double ceiling, const std::string& key, double hz, double now)
{
    ceiling = std::clamp(ceiling, floor, 1.0);
    double previous = resolution_;
    if (old_) {
        resolution_ = std::min(resolution_, ceiling);
        // Taken after the cut to the ceiling, so a lower ceiling alone is not committed as a step.
        previous = resolution_;
        auto worst = times_.recentMax();
        if (!worst)
            return;
        if (*worst > 0.0022 && resolution_ > floor)
            resolution_ = std::max(resolution_ * 0.85, floor);
        else if (*worst < 0.0009 && resolution_ < ceiling)
            resolution_ = std::min(resolution_ / 0.9, ceiling);
        if (resolution_ != previous)
            commit(previous, key, false);
        return;
    }
    // A key without a settled scale keeps the present one.
    if (key != settledKey_) {
        settledKey_ = key;
        if (auto settled = SettledResolution::shared().scale(key))
            resolution_ = *settled;
    }
    resolution_ = std::min(resolution_, ceiling);
    previous = resolution_;
    if (!warmedUp_) {
        // The first half second holds program and texture creation: never judged.
        if (now - startedAt_ <= 0.5)
            return;
        warmedUp_ = true;
        times_.clear();
    }
    auto worst = times_.recentWorst();
    if (!worst)
        return;
    double budget = frameBudget(hz);
    double cheap = 0.41 * budget;
    double next = resolution_;
    if (*worst > budget && resolution_ > floor) {
        // Cost is taken to grow with the pixel count, the square of the scale, hence the root. At
        // 60 Hz a worst time of 6.6 ms gives sqrt(0.8 * 4.4 / 6.6) = 0.73, so 0.5 becomes 0.365.
        double factor = std::clamp(std::sqrt(0.8 * budget / *worst), 0.6, 0.85);
        next = std::max(resolution_ * factor, floor);
        // Once a raise has been tried, a lowering caps later raises at the scale it lands on,
        // which stops swinging between two scales.
        if (raised_)
            limit_ = next;
        loweredAt_ = now;
        cheapSince_.reset();
    } else if (double cap = std::min(limit_, ceiling); *worst < cheap && resolution_ < cap) {
        // Before the first lowering, raises need no wait; afterwards the times must stay cheap for
        // 2 s.
        if (loweredAt_) {
            if (!cheapSince_)
                cheapSince_ = now;
            if (now - *cheapSince_ < 2)
                return;
        }
        next = std::min(resolution_ / 0.9, cap);
        raised_ = true;
        cheapSince_.reset();
    } else {
        // Between cheap and budget the scale holds and the 2 s wait starts over.
        if (*worst >= cheap)
            cheapSince_.reset();
        return;
    }
    if (next != previous) {
        resolution_ = next;
        commit(previous, key, true);
    }
}

void ResolutionScaler::commit(double previous, const std::string& key, bool settled)
{
    // These times were measured at the old scale and would trigger another step at once.
    times_.clear();
    if (settled)
        SettledResolution::shared().set(key, resolution_);
    bool up = previous < resolution_;
    bool reversal = lastStepUp_ && *lastStepUp_ != up;
    ++steps_;
    if (reversal)
        ++reversals_;
    PerfRecorder::shared().step(reversal);
    SessionMeter::shared().resolutionStep();
    lastStepUp_ = up;
}

} // namespace ovra
