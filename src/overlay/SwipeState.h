#pragma once

#include "platform/Geometry.h"
#include "platform/UnitPoint.h"
#include "themes/SwipeIn.h"
#include "ui/Transform3D.h"

#include <optional>
#include <variant>
#include <vector>

namespace ovra {

// The look of the menu reveal at one progress (0 hidden … 1 fully in). `of` computes it as the
// motion is designed: points with the origin at the bottom-left corner and y up, unit points
// likewise; `flipped` gives the toolkit's form (origin top-left, y down).
struct SwipeState {
    struct Layer {
        float opacity = 1;
        // In the layer's own points, about its origin corner.
        Transform3D transform;
        double blur = 0;  // points; 0 is none
        bool operator==(const Layer&) const = default;
    };
    // A gradient over the whole area: visible up to the first location, hidden from the second.
    // For a radial one `start` is the centre and `end` − `start` the radii.
    struct Gradient {
        bool radial = false;
        Point start;
        Point end;
        std::vector<double> locations;
        bool operator==(const Gradient&) const = default;
    };
    // Nothing (all visible), a gradient, or a path of strips (inside visible; none: all hidden).
    using Mask = std::variant<std::monostate, Gradient, std::vector<Rect>>;

    Layer backdrop;
    Layer content;
    Mask mask;

    static SwipeState of(const SwipeIn& style, double p, Size size, std::optional<UnitPoint> origin);
    // The same state with y pointing down from the top-left corner: transforms become F·M·F with
    // F(x, y) = (x, H − y), unit points (x, 1 − y), strips measured from the top.
    SwipeState flipped(Size size) const;

    // The curve of a style: c(p).
    static double curved(SwipeIn::Curve curve, double p);
    // The perspective a layer of that height turns in: m34 = −1 / max(1.6·H, 800).
    static double perspectiveDistance(double height);
};

// A transform about the layer's top-left corner as the toolkit applies it, about `anchor` (points).
Transform3D aboutPoint(const Transform3D& transform, Point anchor);
// The 2-D part of a transform (scale, shear, turn, move); tilt and perspective dropped.
Transform3D affinePart(const Transform3D& transform);

} // namespace ovra
