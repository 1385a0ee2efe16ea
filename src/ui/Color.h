/*
 * A colour as a plain value: the makers and the methods that return changed copies clamp nothing,
 * so components can leave 0…1.
 */
#pragma once

#include <cstdint>

namespace ovra {

// A straight-alpha sRGB colour, components 0…1.
struct Color {
    double red = 0, green = 0, blue = 0, alpha = 0;

    friend bool operator==(const Color&, const Color&) = default;

    static Color rgb(double r, double g, double b, double a = 1) { return {r, g, b, a}; }
    // 0xRRGGBB with an alpha.
    static Color hex(std::uint32_t rgb, double a = 1)
    {
        // 0xFF8000 gives red 1, green 128 / 255 ≈ 0.502 and blue 0; bits above the low 24 are
        // ignored.
        return {((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0, a};
    }
    static Color white(double w = 1, double a = 1) { return {w, w, w, a}; }
    static Color black() { return {0, 0, 0, 1}; }
    static Color clear() { return {}; }

    Color opacity(double factor) const { return {red, green, blue, alpha * factor}; }
    bool isClear() const { return alpha <= 0; }
    // Straight-alpha component-wise mix (t = 0 gives this colour).
    Color mixed(const Color& other, double t) const
    {
        // A t outside 0…1 extrapolates: alpha 0.2 towards 0.6 at t = 1.5 gives 0.8.
        return {red + (other.red - red) * t, green + (other.green - green) * t,
                blue + (other.blue - blue) * t, alpha + (other.alpha - alpha) * t};
    }
};

} // namespace ovra
