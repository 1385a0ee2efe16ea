/*
 * Finds a built-in theme by id among the designed presets first and then the minimal ones, so an
 * id in both gives the designed theme.
 */
#include "support/PresetThemes.h"

#include "themes/ThemePresets.h"

#include <stdexcept>

namespace ovra::testing {

OverlayTheme preset(const std::string& id)
{
    for (const ThemePreset& p : ThemePresets::designed())
        if (p.id == id)
            return OverlayTheme::resolve(p.style, p.id, p.name, ThemeTier::Designed);
    for (const ThemePreset& p : ThemePresets::makeMinimal(0.45))
        if (p.id == id)
            return OverlayTheme::resolve(p.style, p.id, p.name, ThemeTier::Minimal);
    // Throwing keeps a mistyped id from drawing some other theme.
    throw std::invalid_argument("no built-in theme " + id);
}

} // namespace ovra::testing
