/*
 * Parses and prints hexadecimal colours and does the arithmetic for brightness, hue turns and
 * mixing. Parsing trims Unicode spaces at both ends through spaceAt before it counts digits.
 * Components are gamma-encoded doubles throughout, and the byte scale of 0 to 255 appears just
 * when reading or writing text.
 */
#include "platform/Color.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ovra {

namespace {

// Unicode space separators (category Zs) and the horizontal tab, as UTF-8.
std::size_t spaceAt(std::string_view s, std::size_t i)
{
    auto c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || c == '\t')
        return 1;
    // Past the end it yields 0, which is no continuation byte, so a sequence cut short isn't taken
    // for a space.
    auto next = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0; };
    if (c == 0xC2 && next(1) == 0xA0)
        return 2;                                         // U+00A0
    if (c == 0xE1 && next(1) == 0x9A && next(2) == 0x80)
        return 3;                                         // U+1680
    // The lower bound matters at the end of the text: a missing third byte reads as 0 and would
    // pass the test against 0x8A.
    if (c == 0xE2 && next(1) == 0x80 && (next(2) <= 0x8A || next(2) == 0xAF) && next(2) >= 0x80)
        return 3;                                         // U+2000...U+200A, U+202F
    if (c == 0xE2 && next(1) == 0x81 && next(2) == 0x9F)
        return 3;                                         // U+205F
    if (c == 0xE3 && next(1) == 0x80 && next(2) == 0x80)
        return 3;                                         // U+3000
    return 0;
}

bool endsWithSpace(std::string_view s, std::size_t& width)
{
    // The space found must be exactly w bytes wide, so that it ends where the text ends. For C2
    // A0, w = 1 sees a lone A0 and fails, and w = 2 matches.
    for (std::size_t w : {1, 2, 3}) {
        if (s.size() >= w && spaceAt(s, s.size() - w) == w) {
            width = w;
            return true;
        }
    }
    return false;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<Color> Color::fromHex(std::optional<std::string_view> text)
{
    if (!text)
        return std::nullopt;
    std::string_view s = *text;
    while (!s.empty()) {
        std::size_t w = spaceAt(s, 0);
        if (!w)
            break;
        s.remove_prefix(w);
    }
    std::size_t w = 0;
    while (!s.empty() && endsWithSpace(s, w))
        s.remove_suffix(w);
    // After trimming, so a space behind the "#" stays and makes the length wrong, as does a second
    // "#".
    if (!s.empty() && s.front() == '#')
        s.remove_prefix(1);
    // Exactly six hexadecimal digits; a sign is no digit.
    if (s.size() != 6)
        return std::nullopt;
    unsigned value = 0;
    for (char c : s) {
        int d = hexDigit(c);
        if (d < 0)
            return std::nullopt;
        value = value << 4 | unsigned(d);
    }
    // "#336699" gives the bytes 51, 102 and 153, so 0.2, 0.4 and 0.6.
    return Color{double(value >> 16 & 0xFF) / 255, double(value >> 8 & 0xFF) / 255, double(value & 0xFF) / 255, 1};
}

std::string Color::hex() const
{
    auto byte = [](double component) {
        // Written as a negated comparison so that NaN, which compares false with everything, also
        // ends up as 0.
        if (!(component > 0))
            return 0;
        if (component > 1)
            component = 1;
        return int(std::round(component * 255));
    };
    // Room for "#", six digits and the closing zero; byte() stays within 0 to 255, so no component
    // takes more than two digits. 0.5 gives 127.5, rounded to 128 and printed as 80.
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", byte(red), byte(green), byte(blue));
    return buffer;
}

double luminance(const Color& color)
{
    // The weights add up to 1, so a grey yields its own component.
    return 0.2126 * color.red + 0.7152 * color.green + 0.0722 * color.blue;
}

Color Color::hueShifted(double shift, double saturation, double brightness) const
{
    double mx = std::max({red, green, blue}), mn = std::min({red, green, blue}), d = mx - mn;
    // A grey has no hue and counts as red, hue 0.
    double hue = 0;
    if (d > 0) {
        if (mx == red)
            hue = (green - blue) / d / 6;
        else if (mx == green)
            hue = ((blue - red) / d + 2) / 6;
        else
            hue = ((red - green) / d + 4) / 6;
    }
    // fmod keeps the sign, and the hue itself is negative for reds with more blue than green,
    // hence the added turn. Blue has hue 4/6; shifted by 0.5 it wraps to 1/6, which is yellow at
    // full saturation and brightness.
    double h = std::fmod(hue + shift, 1.0);
    if (h < 0)
        h += 1;
    double sector = h * 6, f = sector - std::floor(sector);
    double p = brightness * (1 - saturation), q = brightness * (1 - saturation * f),
           u = brightness * (1 - saturation * (1 - f));
    // The remainder is needed when a tiny negative h plus 1 rounds to exactly 1: that is sector 6,
    // which has to be sector 0 again.
    switch (int(std::floor(sector)) % 6) {
    case 0: return rgb(brightness, u, p);
    case 1: return rgb(q, brightness, p);
    case 2: return rgb(p, brightness, u);
    case 3: return rgb(p, q, brightness);
    case 4: return rgb(u, p, brightness);
    default: return rgb(brightness, p, q);
    }
}

Color Color::mix(const Color& other, double t) const
{
    return rgb(red + t * (other.red - red), green + t * (other.green - green), blue + t * (other.blue - blue));
}

} // namespace ovra
