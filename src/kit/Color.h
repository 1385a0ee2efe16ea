#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ovra {

// An sRGB colour with components in 0...1.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double opacity = 1;

    // "#RRGGBB" or "RRGGBB": exactly six hexadecimal digits after spaces and tabs are trimmed at
    // both ends and one leading "#" is dropped; nothing for any other text.
    static std::optional<Color> fromHex(std::optional<std::string_view> text);

    // "#RRGGBB" in upper-case digits; components are limited to 0...1 and rounded half away from 0.
    std::string hex() const;

    bool operator==(const Color&) const = default;
};

// A process-wide memo in front of Color::fromHex for calendar colours; callable from any thread.
namespace CalendarColors {
std::optional<Color> color(std::optional<std::string_view> text);
// How many texts the memo holds now (for tests).
std::size_t memoSize();
} // namespace CalendarColors

} // namespace ovra
