/*
 * Reduces a small square RGB sample to a few colours by k-means clustering and fits a theme's
 * style to them. extract() returns the swatches by falling share, and apply() relies on that order
 * for color1 and color2, while it picks the accent by a score. Channels run from 0 to 1 until
 * hex() writes them.
 */
#include "themes/ThemePalette.h"

#include "platform/PictureDecoder.h"

#include <algorithm>
#include <cstdio>

namespace ovra {

namespace {

double luminanceOf(const std::array<double, 3>& c)
{
    return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
}

// Black is caught first, as it would divide by zero.
double saturationOf(const std::array<double, 3>& c)
{
    double high = std::max({c[0], c[1], c[2]});
    double low = std::min({c[0], c[1], c[2]});
    return high == 0 ? 0 : (high - low) / high;
}

} // namespace

std::vector<ThemePalette::Swatch> ThemePalette::extract(std::string_view rgb, int k)
{
    constexpr std::size_t count = std::size_t(sampleSide) * sampleSide;
    // The sample must be exactly three bytes a pixel, or the indexing below would leave it.
    if (k <= 0 || rgb.size() != count * 3)
        return {};
    std::vector<std::array<double, 3>> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c)
            samples[i][std::size_t(c)] = static_cast<unsigned char>(rgb[i * 3 + std::size_t(c)]) / 255.0;
    std::vector<std::array<double, 3>> centres(static_cast<std::size_t>(k));
    // Evenly spaced starting points, not random ones, give the same palette for the same picture.
    // With k = 4 they lie at 0, 1/4, 1/2 and 3/4 of the samples.
    for (std::size_t i = 0; i < centres.size(); ++i)
        centres[i] = samples[i * count / std::size_t(k)];
    std::vector<std::size_t> members(centres.size());
    for (int round = 0; round < 12; ++round) {
        std::vector<std::array<double, 3>> sums(centres.size());
        std::fill(members.begin(), members.end(), 0);
        for (const auto& s : samples) {
            std::size_t best = 0;
            double bestDistance = 0;
            for (std::size_t c = 0; c < centres.size(); ++c) {
                double d = 0;
                for (int j = 0; j < 3; ++j) {
                    double delta = s[std::size_t(j)] - centres[c][std::size_t(j)];
                    d += delta * delta;
                }
                if (c == 0 || d < bestDistance) {
                    best = c;
                    bestDistance = d;
                }
            }
            ++members[best];
            for (int j = 0; j < 3; ++j)
                sums[best][std::size_t(j)] += s[std::size_t(j)];
        }
        // A cluster without members keeps its centre, which avoids dividing by zero; its final
        // share may be 0.
        for (std::size_t c = 0; c < centres.size(); ++c)
            if (members[c] > 0)
                for (int j = 0; j < 3; ++j)
                    centres[c][std::size_t(j)] = sums[c][std::size_t(j)] / double(members[c]);
    }
    std::vector<Swatch> palette;
    for (std::size_t c = 0; c < centres.size(); ++c)
        palette.push_back({centres[c], double(members[c]) / double(count)});
    std::stable_sort(palette.begin(), palette.end(), [](const Swatch& a, const Swatch& b) { return a.share > b.share; });
    return palette;
}

// A picture that can't be sampled gives an empty palette, which apply() answers with the unchanged
// style.
std::vector<ThemePalette::Swatch> ThemePalette::extractFromFile(const std::string& path, int k)
{
    auto sample = PictureDecoder::rgbSample(path, sampleSide, sampleSide);
    return sample ? extract(*sample, k) : std::vector<Swatch>{};
}

std::string ThemePalette::hex(const std::array<double, 3>& color)
{
    char text[8];
    // Clamping keeps each part to two digits, so the text fits its 8 bytes. Fractions are cut: 0.5
    // gives 127, "7F".
    auto part = [](double v) { return int(std::clamp(v, 0.0, 1.0) * 255); };
    std::snprintf(text, sizeof text, "#%02X%02X%02X", part(color[0]), part(color[1]), part(color[2]));
    return text;
}

ThemeStyle ThemePalette::apply(const std::vector<Swatch>& palette, const ThemeStyle& style)
{
    if (palette.empty())
        return style;
    double brightness = 0;
    for (const Swatch& s : palette)
        brightness += s.share * luminanceOf(s.color);
    // Capping the share lets small vivid colours win: pure red at 5% scores about 0.86, a mid grey
    // at 60% only 0.5.
    auto score = [](const Swatch& s) {
        return std::min(s.share, 0.25) + 0.5 * std::min(luminanceOf(s.color), 0.7) + 0.7 * saturationOf(s.color);
    };
    const Swatch* best = &palette.front();
    for (const Swatch& s : palette)
        if (score(s) > score(*best))
            best = &s;
    std::array<double, 3> accent = best->color;
    // Lifts a dark accent 45% of the way to white: 0.2 becomes 0.56.
    if (luminanceOf(accent) < 0.45)
        for (double& c : accent)
            c += (1 - c) * 0.45;
    ThemeStyle s = style;
    s.accent = hex(accent);
    s.accentText = luminanceOf(accent) > 0.55 ? "#111114" : "#FFFFFF";
    s.color1 = hex(palette[0].color);
    s.tint = s.color1;
    s.color2 = hex(palette.size() > 1 ? palette[1].color : palette[0].color);
    s.tintAmount = std::max(s.tintAmount, 0.12);
    // Judges the picture as dimmed: brightness 0.8 with dim 0.2 gives 0.64 and dark text, with dim
    // 0.3 it gives 0.56 and white text.
    if (brightness * (1 - style.dim) > 0.6) {
        s.text = "#1B1B1F";
        s.cardColor = "#FFFFFF";
    } else {
        s.text = "#FFFFFF";
        s.cardColor = "#000000";
    }
    return s;
}

} // namespace ovra
