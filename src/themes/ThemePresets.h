#pragma once

#include "themes/ThemeStyle.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

// A built-in theme.
struct ThemePreset {
    std::string id;
    std::string name;
    ThemeStyle style;
    bool operator==(const ThemePreset&) const = default;
};

namespace ThemePresets {
// The twelve designed themes in display order; built once.
const std::vector<ThemePreset>& designed();
// The five minimal themes; only "Your image" depends on the dim. Memoised on the dim.
std::shared_ptr<const std::vector<ThemePreset>> minimal(double dim);
std::vector<ThemePreset> makeMinimal(double dim);
// Lo-fi Rain's scene, nothing when its text doesn't decode.
const std::optional<Scene>& lofiScene();
const ThemeStyle& dashboard();
// Decodes the Lo-fi Rain scene text the way lofiScene() does (for tests of a broken text).
std::optional<Scene> sceneFromText(std::string_view text);
} // namespace ThemePresets

} // namespace ovra
