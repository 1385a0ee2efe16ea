/*
 * Looks note colours up by key in one small table, from which the names, components and card
 * backgrounds are all derived. A key without components, be it "default" or unknown, yields no
 * colour, and plate then falls back to a plain grey chosen by the theme's text.
 */
#include "board-views/BoardPalette.h"

#include "platform/Localized.h"
#include "themes/OverlayTheme.h"

namespace ovra::BoardPalette {

namespace {

struct Entry {
    const char* key;
    const char* name;
    std::optional<std::array<double, 3>> rgb;
};

// The order here is the order names() lists, so a new colour appears where its entry is put.
const std::vector<Entry>& table()
{
    static const std::vector<Entry> entries{
        {"default", "None", std::nullopt},
        {"coral", "Coral", std::array{0.95, 0.55, 0.51}},
        {"sand", "Sand", std::array{0.93, 0.79, 0.43}},
        {"sage", "Sage", std::array{0.59, 0.80, 0.58}},
        {"sky", "Sky", std::array{0.54, 0.71, 0.97}},
        {"lilac", "Lilac", std::array{0.75, 0.62, 0.98}},
        {"rose", "Rose", std::array{0.96, 0.62, 0.77}},
        {"graphite", "Graphite", std::array{0.55, 0.58, 0.62}},
    };
    return entries;
}

constexpr double lightPlate = 0.975, darkPlate = 0.115;
constexpr double lightMix = 0.36, darkMix = 0.28;

} // namespace

const std::vector<std::pair<std::string, std::string>>& names()
{
    // Built once, so the display names stay in the language that localized() gave at the first
    // call.
    static const std::vector<std::pair<std::string, std::string>> list = [] {
        std::vector<std::pair<std::string, std::string>> out;
        for (const Entry& e : table())
            out.emplace_back(e.key, localized(e.name));
        return out;
    }();
    return list;
}

std::optional<std::array<double, 3>> rgb(const std::string& key)
{
    for (const Entry& e : table())
        if (key == e.key)
            return e.rgb;
    return std::nullopt;
}

std::optional<Color> color(const std::string& key)
{
    auto c = rgb(key);
    if (!c)
        return std::nullopt;
    return Color::rgb((*c)[0], (*c)[1], (*c)[2]);
}

Color plate(const std::string& key, const OverlayTheme& theme)
{
    bool darkText = luminance(theme.text) < 0.5;
    double base = darkText ? lightPlate : darkPlate;
    auto c = rgb(key);
    if (!c)
        return Color::white(base);
    double mix = darkText ? lightMix : darkMix;
    // Moves each channel from the base towards the colour by the mix. Coral's green under dark
    // text: 0.975 + (0.55 - 0.975) × 0.36 = 0.822.
    auto channel = [&](double v) { return base + (v - base) * mix; };
    return Color::rgb(channel((*c)[0]), channel((*c)[1]), channel((*c)[2]));
}

std::string label(const std::string& key)
{
    for (const auto& [k, name] : names())
        if (k == key)
            return name;
    return key;
}

} // namespace ovra::BoardPalette
