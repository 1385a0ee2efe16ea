#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ovra {

// A straight-alpha sRGB colour, components 0…1.
struct Color {
    double red = 0, green = 0, blue = 0, alpha = 0;

    friend bool operator==(const Color&, const Color&) = default;

    static Color rgb(double r, double g, double b, double a = 1) { return {r, g, b, a}; }
    // 0xRRGGBB with an alpha.
    static Color hex(std::uint32_t rgb, double a = 1)
    {
        return {((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0, a};
    }
    static Color white(double w = 1, double a = 1) { return {w, w, w, a}; }
    static Color black() { return {0, 0, 0, 1}; }
    static Color clear() { return {}; }

    // "#RRGGBB" or "RRGGBB", opaque: exactly six hexadecimal digits after spaces and tabs are trimmed
    // at both ends and one leading "#" is dropped; nothing for any other text.
    static std::optional<Color> fromHex(std::optional<std::string_view> text);
    // "#RRGGBB" in upper-case digits; components are limited to 0…1 and rounded half away from 0.
    std::string hex() const;

    Color opacity(double factor) const { return {red, green, blue, alpha * factor}; }
    bool isClear() const { return alpha <= 0; }
    // Straight-alpha component-wise mix (t = 0 gives this colour).
    Color mixed(const Color& other, double t) const
    {
        return {red + (other.red - red) * t, green + (other.green - green) * t,
                blue + (other.blue - blue) * t, alpha + (other.alpha - alpha) * t};
    }
    // This colour's hue turned by `shift` turns (wrapping into 0…1), with the given HSB saturation
    // and brightness, opaque.
    Color hueShifted(double shift, double saturation, double brightness) const;
    // The opaque colour a share t of the way to `other` (t not clamped; alpha dropped).
    Color mix(const Color& other, double t) const;
};

// Relative luminance on the gamma-encoded sRGB components, 0…1 (alpha ignored); below 0.5 counts as
// dark. Not linearised: mid grey #999999 gives 0.6, a light colour.
double luminance(const Color& color);

} // namespace ovra
