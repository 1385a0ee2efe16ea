#pragma once

#include "themes/ThemePresets.h"

#include <map>
#include <memory>
#include <string>

namespace ovra {

// The user's edits of the minimal presets (`themeStyles`), merged over the presets.
namespace ThemeStyles {

struct Input {
    std::string data;  // the stored bytes; empty when the key has no value
    double dim = 0.45;  // `customDim`
    bool operator==(const Input&) const = default;

    // `customDim`, 0.45 when unset.
    static double customDim();
    // Both values from the standard settings.
    static Input current();
};

using Map = std::map<std::string, ThemeStyle>;

// The edited styles by preset id, memoised on the input.
std::shared_ptr<const Map> decoded(const Input& input);
// The merge itself: each stored entry over its preset's JSON, then read strictly; an entry that
// doesn't apply is left out.
Map decode(std::string_view bytes, const std::vector<ThemePreset>& presets);
// How many times decoded() has computed (for tests).
int computations();

} // namespace ThemeStyles

} // namespace ovra
