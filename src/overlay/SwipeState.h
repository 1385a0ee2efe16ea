#pragma once

#include "platform/Geometry.h"
#include "platform/UnitPoint.h"
#include "themes/SwipeIn.h"
#include "ui/Transform3D.h"

#include <optional>
#include <vector>

namespace ovra {

// The look of the menu reveal at one progress (0 closed … 1 open), in the toolkit's y-down points.
struct SwipeState {
    struct Layer {
        float opacity = 1;
        Transform3D transform;
        double blur = 0;
    };
    // A gradient mask over the whole window, in unit coordinates of the window.
    struct Gradient {
        bool radial = false;
        Point start;
        Point end;
        std::vector<double> locations;
    };
    Layer backdrop;
    Layer content;
    std::optional<Gradient> mask;

    // The state of `style` at progress p for a view of `size`; `origin` is where an iris opens from.
    static SwipeState of(const SwipeIn& style, double p, Size size, std::optional<UnitPoint> origin);
};

} // namespace ovra
