#pragma once

#include "platform/Color.h"
#include "platform/Geometry.h"
#include "platform/MainLoop.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace ovra {

class Image;
struct OverlayTheme;
struct ThemeRenderer;

// What the audit's files share: the renders, their pixels and the clock pin.
namespace ThemeAudit {

// One render's pixels: premultiplied RGBA, rows from the top, packed.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;

    static std::optional<Pixels> of(const Image& image);
    // Red, green and blue of a pixel as 0–1.
    Color rgb(int x, int y) const;
};

double distance(Color a, Color b);

// The theme at 1440 × 900 points drawn at scale 0.5: the whole overlay with the sample meeting, or
// bare (background, overlay props and widgets). A null image when nothing was drawn.
Image render(const ThemeRenderer& renderer, const OverlayTheme& theme, bool withCard, bool animate);

// The pixel rectangle of the sampled pixels (every second row and column) whose colours differ by
// more than 0.08; empty when none does.
std::optional<Rect> changedBox(const Pixels& a, const Pixels& b);

// Puts the application clock's override back as it was when made.
class ClockPin {
public:
    ClockPin();
    ~ClockPin();
    ClockPin(const ClockPin&) = delete;
    ClockPin& operator=(const ClockPin&) = delete;

private:
    std::optional<SystemTime> saved_;
};

// Sorted-ascending order statistic: the element at index ⌊f × n⌋ (at most n − 1).
double statistic(std::vector<double> values, double f);

} // namespace ThemeAudit

} // namespace ovra
