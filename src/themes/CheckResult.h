#pragma once

#include <optional>
#include <string>

namespace ovra::CustomEffects {

// The verdict of a check run in a helper child: an effect's GPU check or a scene script's dry run.
struct CheckResult {
    bool ok = false;
    std::optional<std::string> error;  // the failure, in a sentence for the author
    std::optional<double> gpuMs;       // effects only

    bool operator==(const CheckResult&) const = default;
};

} // namespace ovra::CustomEffects
