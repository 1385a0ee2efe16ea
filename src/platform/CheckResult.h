#pragma once

#include <optional>
#include <string>

namespace ovra {

// The verdict of a check (a translation, an effect or a scene script, an asset): whether what was
// checked may be used, and why not in words for its author; an effect's check also gives the GPU
// time its judgement used.
struct CheckResult {
    bool ok = false;
    std::optional<std::string> error;
    std::optional<double> gpuMs;

    bool operator==(const CheckResult&) const = default;
};

} // namespace ovra
