/*
 * Draws short texts such as clocks as slanted seven-segment characters made of paths, without a
 * font. body() takes its frame from size() and its shapes from paths(), which calls segments() per
 * character and moves x along. size() and paths() share advance() and must use the same 0.16·h
 * gap, or the drawing no longer fits its frame. The canvas callback holds finished paths and plain
 * values, so it needs nothing from the struct when it runs.
 */
#include "layouts/SegmentDisplay.h"

#include "ui/Canvas.h"
#include "ui/Paint.h"
#include "ui/views/View.h"

#include <algorithm>

namespace ovra {

namespace {

// Segment letters a … g as bits, per digit.
enum : unsigned { A = 1, B = 2, C = 4, D = 8, E = 16, F = 32, G = 64 };
// Indexed by the digit's value. The 4, for instance, lights F, G, B and C, which is 32 + 64 + 2 +
// 4 = 102.
constexpr unsigned digitSegments[10] = {
    A | B | C | D | E | F, B | C, A | B | G | E | D, A | B | G | C | D, F | G | B | C,
    A | F | G | C | D,     A | F | G | E | D | C, A | B | C, A | B | C | D | E | F | G, A | B | C | D | F | G,
};

// Decodes UTF-8 without validating it. The lead byte gives the number of following bytes, and each
// of those adds six bits: C3 A9 starts as 3 and becomes 3 · 64 + 41 = 233, "é". A sequence cut off
// by the end of the string yields one code point from the bytes present.
std::u32string codePoints(const std::string& utf8)
{
    std::u32string out;
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned char c = utf8[i];
        int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < utf8.size(); ++k)
            cp = (cp << 6) | (utf8[i + k] & 0x3F);
        out.push_back(cp);
        i += extra + 1;
    }
    return out;
}

bool isDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

void addBar(Path& path, Rect r, double radius) { path.addPath(Path::roundedRect(r, radius)); }

} // namespace

double SegmentDisplay::advance(char32_t c, double h) { return isDigit(c) ? 0.54 * h : 0.24 * h; }

Size SegmentDisplay::size(const std::string& text, double h)
{
    std::u32string chars = codePoints(text);
    double sum = 0;
    for (char32_t c : chars)
        sum += advance(c, h);
    double n = double(chars.size());
    // The extra 0.3·h is the 0.1·h start offset in paths(), 0.12·h for the slant and 0.08·h left
    // at the top right. "4:05" at h = 100 is 186 + 48 + 30 = 264 wide. The max() keeps an empty
    // text from subtracting a gap.
    return {sum + 0.16 * h * std::max(n - 1, 0.0) + 0.3 * h, h};
}

std::pair<Path, Path> SegmentDisplay::segments(char32_t c, double x, double h)
{
    Path lit, unlit;
    // The plus sign's bars overlap: filled as one, not cut out where they cross.
    lit.setFillRule(FillRule::NonZero);
    unlit.setFillRule(FillRule::NonZero);
    double t = 0.11 * h;
    double w = advance(c, h);
    if (c == U':') {
        double s = 1.1 * t;
        addBar(lit, {x + (w - s) / 2, 0.3 * h - s / 2, s, s}, 2);
        addBar(lit, {x + (w - s) / 2, 0.7 * h - s / 2, s, s}, 2);
    } else if (c == U'+') {
        lit.addPath(Path::rect({x, h / 2 - t / 2, w, t}));
        lit.addPath(Path::rect({x + w / 2 - t / 2, h / 2 - w / 2, t, w}));
    } else if (isDigit(c)) {
        // At h = 100, t is 11 and o is 7.15, so the upper side bars span 7.15 to 46.7 and the
        // lower ones 53.3 to 92.85, mirrored about the middle.
        double o = 0.65 * t, L = w - 2 * o, v = h / 2 - 0.95 * t, r = 0.35 * t;
        const Rect bars[7] = {
            {x + o, 0, L, t},                    // a
            {x + w - t, o, t, v},                // b
            {x + w - t, h / 2 + 0.3 * t, t, v},  // c
            {x + o, h - t, L, t},                // d
            {x, h / 2 + 0.3 * t, t, v},          // e
            {x, o, t, v},                        // f
            {x + o, h / 2 - t / 2, L, t},        // g
        };
        unsigned on = digitSegments[c - U'0'];
        // Bit k belongs to bars[k], so the order of the bars must match the A to G bits.
        for (int k = 0; k < 7; ++k)
            addBar(on & (1u << k) ? lit : unlit, bars[k], r);
    }
    return {lit, unlit};
}

std::pair<Path, Path> SegmentDisplay::paths(const std::string& text, double h)
{
    Path lit, unlit;
    lit.setFillRule(FillRule::NonZero);
    unlit.setFillRule(FillRule::NonZero);
    double x = 0.1 * h;
    for (char32_t c : codePoints(text)) {
        auto [l, u] = segments(c, x, h);
        lit.addPath(l);
        unlit.addPath(u);
        x += 0.16 * h + advance(c, h);
    }
    // (x, y) → (x − 0.12·y + 0.12·h, y)
    return {lit.transformed(1, 0, -0.12, 1, 0.12 * h, 0), unlit.transformed(1, 0, -0.12, 1, 0.12 * h, 0)};
}

View SegmentDisplay::body() const
{
    Size s = size(text, height);
    auto drawn = paths(text, height);
    Path lit = drawn.first, unlit = drawn.second;
    Color c = color;
    double h = height, flash = hot, strength = glow;
    return CanvasView([lit, unlit, c, h, flash, strength](Canvas& canvas, Size) {
               // Order matters: ghosts first, then the lit segments with their glow, then the
               // white flash on top.
               canvas.fill(unlit, c.opacity(0.07));
               canvas.drawWithShadow(c.opacity(0.9 * strength), 0.14 * h, {0, 0},
                                     [&](Canvas& glowing) { glowing.fill(lit, c); });
               if (flash > 0)
                   canvas.fill(lit, Color::white(1, flash));
           })
        .frame(s.width, s.height);
}

} // namespace ovra
