#pragma once

#include "themes/CardGrid.h"
#include "themes/OverlayTheme.h"
#include "ui/views/State.h"

#include <string>

namespace ovra {

// A small 3:2 picture of the screen with the grid, a sketch of the card and a dot on the chosen
// point; a drag in it (a click too) sets the column and the row, snapped to half cells.
struct GridPointPicker {
    OverlayTheme theme;
    Binding<double> col;
    Binding<double> row;
    GridAnchor anchor = GridAnchor::Center;  // only for the card sketch
    double width = 240;                      // its height is two thirds of that

    View body() const;
};

// A 3 × 3 grid of cells and the chosen anchor's name; a click on a cell sets the anchor.
struct AnchorPicker {
    OverlayTheme theme;
    Binding<GridAnchor> anchor;

    View body() const;
    static std::string name(GridAnchor anchor);
};

} // namespace ovra
