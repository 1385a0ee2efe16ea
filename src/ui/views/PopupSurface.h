#pragma once

#include "ui/views/View.h"

#include <optional>
#include <vector>

namespace ovra {

// The theme fields the popup background reads.
struct PopupLook {
    Color text;
    std::vector<Color> palette;
    bool squareButtons = false; // the theme's button shape is square
    bool glass = false; // the theme's menu surface is glass, else solid
};

// The palette's first colour when it contrasts with the text colour, else none.
std::optional<Color> surfaceTint(const Color& text, const std::vector<Color>& palette);

// The themed card behind every popup: used as a background, it takes the popup's size.
View PopupSurface(const PopupLook& look);

} // namespace ovra
