#pragma once

#include "themes/ThemeStyle.h"

#include <array>
#include <string>
#include <vector>

namespace ovra {

// The main colours of a picture and how they recolour a theme ("Match colours to picture").
namespace ThemePalette {

struct Swatch {
    std::array<double, 3> color{};  // gamma-encoded sRGB, 0...1
    double share = 0;               // fraction of the samples
    bool operator==(const Swatch&) const = default;
};

constexpr int sampleSide = 48;

// k colours of a 48 × 48 RGB sample (2304 × 3 bytes, row by row) by 12 rounds of k-means, largest
// share first. Empty for k 0 or a sample of another size.
std::vector<Swatch> extract(std::string_view rgbSample, int k);
// The same for a picture file, stretched into the sample; empty when it can't be read.
std::vector<Swatch> extractFromFile(const std::string& path, int k);
// The style recoloured from the palette; an empty palette changes nothing.
ThemeStyle apply(const std::vector<Swatch>& palette, const ThemeStyle& style);
// "#RRGGBB", each component cut (not rounded) to a whole number of 255ths.
std::string hex(const std::array<double, 3>& color);

} // namespace ThemePalette

} // namespace ovra
