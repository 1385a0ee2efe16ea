#pragma once

#include "overlay/CardContext.h"
#include "themes/CardGrid.h"
#include "ui/views/Forward.h"

namespace ovra {

// The free-form card: each block of the theme's grid (the starter grid without one) draws its part
// where the block pins it on the screen's 24 × 16 grid, revealed in the grid's order.
struct GridLayout {
    CardContext ctx;
    CardGrid grid;

    View body() const;

private:
    View content(const CardBlock& block) const;
};

} // namespace ovra
