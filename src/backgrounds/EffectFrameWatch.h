#pragma once

#include <optional>
#include <string>

namespace ovra {

// Watches a custom effect's frames at run time, for effects that pass their check and turn heavy
// later (on a branch the test frames never took). A frame is over budget when it kept the GPU
// longer than the render scale's budget (`ResolutionScaler::frameBudget`) while the render scale could go no lower;
// `framesInARow` such frames in a row make the effect broken. Completion thread only.
class EffectFrameWatch {
public:
    static constexpr int framesInARow = 90;

    // A finished frame of the effect (by its hash): the reason to turn it off, once per effect, on
    // the frame that ends a long enough run.
    std::optional<std::string> frame(const std::string& effect, double gpuSeconds, double hz, bool atLowestScale);

private:
    std::string effect_;
    int over_ = 0;
    bool reported_ = false;
};

} // namespace ovra
