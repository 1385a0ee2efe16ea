/*
 * Maps each font choice to its label through a switch that returns string literals, so the
 * returned view stays valid for the whole run.
 */
#include "themes/FontNames.h"

namespace ovra {

std::string_view fontDisplayName(FontChoice font)
{
    switch (font) {
    case FontChoice::Standard: return "System";
    case FontChoice::Rounded: return "System Rounded";
    case FontChoice::Serif: return "System Serif";
    case FontChoice::Mono: return "System Mono";
    case FontChoice::Instrument: return "Instrument Serif";
    case FontChoice::Fraunces: return "Fraunces";
    case FontChoice::Grotesk: return "Space Grotesk";
    case FontChoice::Jetbrains: return "JetBrains Mono";
    case FontChoice::Terminal: return "VT323 (terminal)";
    case FontChoice::Outfit: return "Outfit";
    case FontChoice::Pingfang: return "PingFang (Chinese)";
    case FontChoice::Hiragino: return "Hiragino Sans (Japanese)";
    case FontChoice::Mincho: return "Hiragino Mincho (Japanese serif)";
    }
    // Reached only by a value outside the cases above, such as one cast from an integer.
    return "";
}

} // namespace ovra
