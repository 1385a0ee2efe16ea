#pragma once

#include <optional>
#include <string>

namespace ovra {

// The verdict of a check of user-written code (an effect or a scene script): whether it may run,
// why not in words for its author, and the GPU time the judgement used (effects only).
struct CheckResult {
    bool ok = false;
    std::optional<std::string> error;
    std::optional<double> gpuMs;

    bool operator==(const CheckResult&) const = default;
};

namespace CustomEffects {
using CheckResult = ovra::CheckResult;
} // namespace CustomEffects

} // namespace ovra
