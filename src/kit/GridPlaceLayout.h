#pragma once

#include "themes/CardGrid.h"
#include "ui/views/Forward.h"

#include <optional>

namespace ovra {

template <class T>
struct LayoutValueKey;

// Where one view sits on the 24-column by 16-row grid: its anchor point at (col, row), `span`
// columns wide (its natural width without one). A view with scale s draws itself scaled by s about
// its top-leading corner before it takes its spot; the layout positions it by its scaled size.
struct GridSpot {
    double col = 12;
    double row = 8;
    GridAnchor anchor = GridAnchor::Center;
    std::optional<double> span;
    double scale = 1;
    bool operator==(const GridSpot&) const = default;
};

// The layout value `GridPlaceLayout` reads; a view without one sits in the centre at scale 1.
extern const LayoutValueKey<GridSpot> gridSpotValue;

// Attaches the spot to the view as its layout value.
View gridSpot(View view, const GridSpot& spot);

// Places each child by its spot in the bounds it is given, keeping the scaled child `margin`
// points inside every edge (where it can't fit, its leading or top edge sits at the margin).
// Takes all the space offered: 1440 × 900 points for a side left unspecified.
View GridPlaceLayout(double margin, Views children);

} // namespace ovra
