#include "kit/FontOptions.h"

#include <string>

namespace ovra {

namespace {

constexpr double sampleSize = 13;

std::string labelOf(FontChoice choice)
{
    switch (choice) {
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
    return {};
}

// A named face where the choice has one, else the system font in the choice's design.
Font sampleFont(FontChoice choice)
{
    if (auto named = face(choice))
        return Font::named(std::string(*named), sampleSize);
    return Font::system(sampleSize, FontWeight::Regular, design(choice));
}

} // namespace

const std::vector<OvraOption<FontChoice>>& fontOptions()
{
    static const std::vector<OvraOption<FontChoice>> options = [] {
        std::vector<OvraOption<FontChoice>> out;
        for (std::size_t i = 0; i < rawValues<FontChoice>().size(); ++i) {
            auto choice = FontChoice(i);
            out.push_back({.value = choice, .label = labelOf(choice), .font = sampleFont(choice)});
        }
        return out;
    }();
    return options;
}

} // namespace ovra
