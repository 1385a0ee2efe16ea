#pragma once

#include "themes/CardGrid.h"
#include "ui/views/ViewValue.h"

#include <optional>
#include <utility>
#include <vector>

namespace ovra {

// Where one child sits on the 24-column by 16-row grid: its anchor point at (col, row), `span`
// columns wide (the whole width without one), scaled by `scale` about its top-leading corner.
struct GridSpot {
    double col = 12;
    double row = 8;
    GridAnchor anchor = GridAnchor::Center;
    std::optional<double> span;
    double scale = 1;
    bool operator==(const GridSpot&) const = default;
};

// Places each child by its spot in the bounds it is given, keeping the scaled child `margin`
// points inside every edge (where it can't fit, its leading or top edge sits at the margin).
// Takes all the space offered.
View GridPlaceLayout(double margin, std::vector<std::pair<GridSpot, View>> children);

} // namespace ovra
