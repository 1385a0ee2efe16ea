/*
 * Turns the samples of one scene run into a verdict. judge drops the settling start, measures what
 * is left with gaps, minRate and percentile, and adds a sentence to the result for each limit that
 * is broken. frameWork prepares the per-interval input for it from the main loop's passes. Nothing
 * is kept between calls, times are in seconds until judge converts them, and the time lists must
 * be in increasing order.
 */
#include "perf/PerfMath.h"

#include "platform/Printf.h"

#include <algorithm>
#include <cmath>

namespace ovra::PerfMath {

namespace {

constexpr double settleSeconds = 0.15;
constexpr double rateWindow = 0.25;
constexpr double windowAllowance = 0.001;  // keeps the frame that lands on a window's end
constexpr double frameBudget = 1.0 / 75;
// 13.8 ms, half a millisecond of slack above the 13.3 ms of a 75 fps frame. On a 60 Hz screen each
// regular 16.7 ms interval therefore counts as over.
constexpr double over75 = 1.0 / 75 + 0.0005;
constexpr double hitchIntervals = 2.5;
constexpr int allowedReversals = 4;

} // namespace

std::vector<double> gaps(const std::vector<double>& times)
{
    std::vector<double> out;
    if (times.size() < 2)
        return out;
    out.reserve(times.size() - 1);
    for (std::size_t i = 1; i < times.size(); ++i)
        out.push_back(times[i] - times[i - 1]);
    return out;
}

// Slides the window with two indexes that only move forward, so the cost stays linear. At a steady
// 60 Hz a window of 0.25 s covers 15 intervals, giving 15 / 0.25 = 60; without the allowance,
// rounding could lose the last frame and give 56, below the 57 that targetFPS asks for.
std::optional<double> minRate(const std::vector<double>& times, double window)
{
    if (times.empty() || times.back() - times.front() < window)
        return std::nullopt;
    std::optional<double> lowest;
    std::size_t k = 0;
    for (std::size_t j = 0; j < times.size(); ++j) {
        if (times[j] + window > times.back())
            continue;
        k = std::max(k, j);
        while (k + 1 < times.size() && times[k + 1] <= times[j] + window + windowAllowance)
            ++k;
        double rate = double(k - j) / window;
        if (!lowest || rate < *lowest)
            lowest = rate;
    }
    return lowest;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    // For 10 values and p = 0.99, 8.91 rounds to index 9, the largest, so with few samples the p99
    // is simply the maximum.
    std::size_t index = std::min(std::size_t(std::round(p * double(values.size() - 1))), values.size() - 1);
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(index), values.end());
    return values[index];
}

std::vector<double> frameWork(const std::vector<double>& vsyncs, const std::vector<Pass>& passes)
{
    std::vector<double> out;
    if (vsyncs.size() < 2)
        return out;
    out.reserve(vsyncs.size() - 1);
    std::size_t cursor = 0;
    for (std::size_t i = 1; i < vsyncs.size(); ++i) {
        double a = vsyncs[i - 1], b = vsyncs[i];
        // Only passes that ended before the first vsync are skipped here; later intervals go on
        // where the previous sum stopped. The passes must be ordered by their end.
        while (cursor < passes.size() && passes[cursor].end < a)
            ++cursor;
        double sum = 0;
        while (cursor < passes.size() && passes[cursor].end < b)
            sum += passes[cursor++].duration;
        out.push_back(sum);
    }
    return out;
}

double targetFPS(double refreshHz)
{
    // 60 Hz gives 57 and 120 Hz gives 75; the cap takes over just below 79 Hz.
    return std::min(0.95 * refreshHz, 75.0);
}

PerfResult judge(const Scene& scene, const PerfRaw& raw)
{
    PerfResult r;
    r.scene = scene.name;
    r.seconds = scene.seconds;
    r.refreshHz = scene.refreshHz;

    double cut = (raw.vsyncs.empty() ? 0 : raw.vsyncs.front()) + settleSeconds;
    auto firstKept = std::lower_bound(raw.vsyncs.begin(), raw.vsyncs.end(), cut);
    std::vector<double> kept(firstKept, raw.vsyncs.end());
    std::size_t dropped = std::size_t(firstKept - raw.vsyncs.begin());
    auto intervals = gaps(kept);
    std::vector<double> work;
    // Entry i of frameWork covers vsyncs i to i + 1, so dropping as many entries as vsyncs keeps
    // the two aligned. At 75 Hz, 12 vsyncs fall before 0.15 s and the work starts at entry 12.
    if (dropped < raw.frameWork.size())
        work.assign(raw.frameWork.begin() + std::ptrdiff_t(dropped), raw.frameWork.end());

    r.minFPS = minRate(kept, rateWindow).value_or(0);
    double span = kept.empty() ? 0 : kept.back() - kept.front();
    r.avgFPS = span > 0 ? double(kept.size() - 1) / span : 0;

    double worst = 0;
    for (std::size_t i = 0; i < intervals.size(); ++i) {
        if (i == 0 || intervals[i] > worst) {
            worst = intervals[i];
            r.worstGapAt = kept[i + 1] - raw.vsyncs.front();
        }
    }
    r.worstGapMs = worst * 1000;

    std::optional<double> layerRate;
    if (scene.animated) {
        for (const auto& [name, times] : raw.ticks) {
            std::vector<double> late(std::lower_bound(times.begin(), times.end(), cut), times.end());
            // A layer whose remaining ticks span less than one window has no rate and is left out
            // of the verdict.
            if (late.empty() || late.back() - late.front() < rateWindow)
                continue;
            auto rate = minRate(late, rateWindow);
            if (rate && (!layerRate || *rate < *layerRate)) {
                layerRate = rate;
                r.slowestLayer = name;
            }
        }
        r.minContentFPS = layerRate;
    }

    double target = targetFPS(scene.refreshHz);
    double mainP99 = percentile(work, 0.99);
    double gpuP99 = percentile(raw.gpu, 0.99);
    if (r.minFPS < target)
        r.failures.push_back(formatted("fell to %.0f fps", r.minFPS));
    // At 60 Hz the limit is 41.7 ms: one missed refresh (33.3 ms) is no hitch, two in a row (50
    // ms) are.
    if (worst > hitchIntervals / scene.refreshHz)
        r.failures.push_back(formatted("%.0f ms hitch", worst * 1000));
    if (layerRate && *layerRate < target)
        r.failures.push_back(formatted("%s drew at %.0f fps", r.slowestLayer->c_str(), *layerRate));
    if (mainP99 > frameBudget)
        r.failures.push_back(formatted("main thread p99 %.1f ms/frame", mainP99 * 1000));
    if (!raw.gpu.empty() && gpuP99 > frameBudget)
        r.failures.push_back(formatted("shader GPU p99 %.1f ms", gpuP99 * 1000));
    if (raw.mismatched > 0)
        r.failures.push_back(std::to_string(raw.mismatched) + " effect frames drawn at the wrong size");
    if (raw.reversals > allowedReversals)
        r.failures.push_back("effect scale went back and forth " + std::to_string(raw.reversals) + " times");

    r.framesOver75 = int(std::count_if(intervals.begin(), intervals.end(), [](double g) { return g > over75; }));
    r.mainP50Ms = percentile(work, 0.5) * 1000;
    r.mainP99Ms = mainP99 * 1000;
    r.mainMaxMs = work.empty() ? 0 : *std::max_element(work.begin(), work.end()) * 1000;
    if (!raw.gpu.empty())
        r.gpuP99Ms = gpuP99 * 1000;
    if (!raw.scales.empty()) {
        r.minEffectScale = *std::min_element(raw.scales.begin(), raw.scales.end());
        r.lastEffectScale = raw.scales.back();
        r.effectSteps = raw.steps;
        r.effectReversals = raw.reversals;
        r.mismatchedFrames = raw.mismatched;
    }
    if (scene.firstFrame)
        r.firstFrameMs = *scene.firstFrame * 1000;
    return r;
}

bool replacesBest(const PerfResult& candidate, const PerfResult& best)
{
    if (candidate.failures.size() != best.failures.size())
        return candidate.failures.size() < best.failures.size();
    return candidate.minFPS > best.minFPS;
}

} // namespace ovra::PerfMath
