/*
 * Counts an effect's consecutive over-budget frames and returns a reason once when the run is long
 * enough.
 */
#include "backgrounds/EffectFrameWatch.h"

#include "backgrounds/ResolutionScaler.h"

#include <cstdio>

namespace ovra {

std::optional<std::string> EffectFrameWatch::frame(const std::string& effect, double gpuSeconds, double hz,
                                                   bool atLowestScale)
{
    // A new hash starts afresh, so an effect that comes back later can be reported again.
    if (effect != effect_) {
        effect_ = effect;
        over_ = 0;
        reported_ = false;
    }
    double budget = ResolutionScaler::frameBudget(hz);
    // One frame within budget, or drawn above the lowest scale, ends the run: 89 slow frames and a
    // quick one count for nothing.
    if (!atLowestScale || gpuSeconds <= budget) {
        over_ = 0;
        return std::nullopt;
    }
    if (++over_ < framesInARow || reported_)
        return std::nullopt;
    reported_ = true;
    char text[160];
    std::snprintf(text, sizeof text, "%d frames in a row took over %.1f ms at the lowest render scale (the last %.1f ms)",
                  framesInARow, budget * 1000, gpuSeconds * 1000);
    return std::string(text);
}

} // namespace ovra
