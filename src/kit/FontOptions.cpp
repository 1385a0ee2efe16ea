#include "kit/FontOptions.h"

#include "themes/FontNames.h"

#include <string>

namespace ovra {

namespace {

constexpr double sampleSize = 13;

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
            out.push_back({.value = choice, .label = std::string(fontDisplayName(choice)), .font = sampleFont(choice)});
        }
        return out;
    }();
    return options;
}

} // namespace ovra
